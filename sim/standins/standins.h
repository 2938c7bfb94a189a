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

// Installs the stand-in program (a host path) into the root (a host path)
// at every path the system runs it by. False, with a message on standard
// error, when a link cannot be made.
bool installStandins(const std::string& root, const std::string& program);
