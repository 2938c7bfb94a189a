// Stand-ins for the outside programs that the system runs by path (adduser,
// deluser, chpasswd, echo, cp): one small program of ours, installed into a
// simulated chassis root at each program's path. Each run appends one line
// to the journal under the root and acts only on files of the root (its
// etc/passwd above all), never on the host's accounts.
//
// Journal line: the argument vector joined by blanks, then, for a program
// that reads its standard input, " <<< " and what it read, with line ends
// shown as "\n". chpasswd records only the user name of each line: a
// password never reaches the journal.
#pragma once

#include <string>

// Board path of the journal.
constexpr const char* kStandinJournal = "/var/log/standins.journal";

// Faults on demand: "<kStandinFaults>/<program>" holds one word per line
// that makes a run of the program fail (busybox: the applet "ifconfig",
// "ip" or "route"; wget: "stall" or "truncate"; reboot: "fail").
constexpr const char* kStandinFaults = "/sim/faults";

// The FTP servers wget reaches: ftp://HOST/PATH is the file
// "<kFtpTree>/HOST/PATH"; "<kFtpAccounts>/HOST" holds one "user:md5"
// line per account, md5 being the MD5 of "user:password" in hexadecimal.
constexpr const char* kFtpTree = "/sim/ftp";
constexpr const char* kFtpAccounts = "/sim/ftp-accounts";
// How long a stalled FTP server keeps a fetch waiting at most.
constexpr int kFtpStallMaxSec = 600;

// What the SNMP agent's stand-in (snmpd-morv, snmpd-solo) journals:
// "notify TEXT" for each relayed notification, "settings ..." at each
// database-change notice.
constexpr const char* kSnmpdJournal = "/var/log/snmpd.journal";

// The reboot stand-in leaves this marker; the launcher takes it for a
// power cycle of the chassis. Its one line is the reboot's argument line.
constexpr const char* kRebootMarker = "/sim/reboot";

// Installs the stand-in program (a host path) into the root (a host path)
// at every path the system runs it by. False, with a message on standard
// error, when a link cannot be made.
bool installStandins(const std::string& root, const std::string& program);
