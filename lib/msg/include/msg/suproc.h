// The privileged command service: a thread of the server (root) that takes
// one command line per TCP connection on 127.0.0.1 port 4001 and runs it
// when it is one of the account command lines of the craft line interface:
//
//   /usr/sbin/adduser adduser -G root -s /bin/Zelv/clnt -D -h /home/zelv NAME
//   /usr/sbin/deluser deluser NAME
//   /bin/echo echo NAME:PASSWORD |/usr/sbin/chpasswd chpasswd -m MD5
//   /bin/echo echo admin:PASSWORD |/usr/sbin/chpasswd chpasswd -m MD5
//   /bin/cp cp -f /etc/passwd /mnt/user1/passwd
//
// The reply is "<path> succeeded", "<path> failed" or "Empty command", with
// the line's first word as path; it never repeats the arguments. Only
// local peers of uid 0 or of a craft account are served (their uid is read
// from the kernel's socket table before anything is read, and only a live
// socket counts); any other is closed on without a reply. Connections are
// served side by side, each with its own deadline: one that sends nothing
// delays no other's line, and the lines run one at a time.
// A craft account has the lines of its rights in the user table: every
// line with the administration right (or from a session on the console),
// else only its own password and the backup, and none without a row.
//
// What each line carries is checked before anything runs: a name follows
// the user-name rule, starts with no '-' and holds no ':'; an added name is
// in neither the user table nor the password database; only accounts of
// the craft line interface (login shell /bin/Zelv/clnt, not uid 0) are
// deleted or get a password, and the fixed accounts are never deleted. The
// password is never put in an argument list: the service writes
// "NAME:PASSWORD" to chpasswd's standard input itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr int kSuprocPort = 4001;
constexpr int kSuprocBacklog = 500;
constexpr size_t kSuprocBufSize = 500;  // a line is at most 499 bytes
// A connection has this long to send its line, and then to close after
// the reply; the service holds at most kSuprocConnections at once, each
// with its own deadline, and lets further ones wait in the backlog.
constexpr int kSuprocRecvTimeoutMs = 2000;
constexpr size_t kSuprocConnections = 16;
// Of those, what one account other than the superuser may hold: its idle
// connections leave the rest to the others' lines.
constexpr size_t kSuprocAccountConnections = 4;

// What the service needs of the system database, installed by the server
// before the thread starts (the device library lies above this one).
struct SuprocAccounts {
    // True when a row of the user table carries this name.
    bool (*inUserTable)(const char* name);
    // Copies /etc/passwd to the backup and stores the backup's checksum,
    // each atomically; 0 on success.
    int (*backupPasswd)();
    // Of the user table's row of this name: 1 when it has the
    // administration right, 0 when not, -1 when no row has the name or the
    // table cannot be read.
    int (*adminRight)(const char* name);
};
void suproc_set_accounts(const SuprocAccounts& accounts);

// One account of the password database (/etc/passwd, inside the root under
// ZELV_ROOT).
struct PwdbEntry {
    std::string name;
    long uid = -1;
    std::string shell;
};
std::optional<PwdbEntry> pwdbFind(const char* name);
std::optional<PwdbEntry> pwdbFindUid(long uid);
// The accounts of the craft line interface (login shell /bin/Zelv/clnt,
// not uid 0), in the order of the file.
std::vector<PwdbEntry> pwdbCraftAccounts();

// Peers of the service: only the superuser (uid 0) and the accounts of the
// craft line interface (login shell /bin/Zelv/clnt) are served.
bool suprocPeerAllowed(long uid);

// What a peer may have run: every line, its own password line and the
// backup line, or nothing.
enum class SuprocRight { All, Own, None };
struct SuprocPeer {
    SuprocRight right = SuprocRight::All;
    std::string account;  // the craft account's name (Own)
};
// The rights of the peer of uid whose socket has this inode: the
// superuser every line; a craft account with a row in the user table
// every line with the administration right or when its session is on the
// console (socketOnConsole, platform/tcp_peer.h), else Own; anything else None.
SuprocPeer suprocPeerOf(long uid, unsigned long inode);

// --- the account lines ------------------------------------------------------
// Each line is one of these heads followed by its one argument (a name, or
// for a password NAME:PASSWORD and then the password tail). The craft line
// interface builds them with the builders below; the service reads them
// with suprocParseLine.
inline constexpr const char* kSuprocAddUserHead =
    "/usr/sbin/adduser adduser -G root -s /bin/Zelv/clnt -D -h /home/zelv ";
inline constexpr const char* kSuprocDelUserHead = "/usr/sbin/deluser deluser ";
inline constexpr const char* kSuprocPasswordHead = "/bin/echo echo ";
inline constexpr const char* kSuprocPasswordTail = " |/usr/sbin/chpasswd chpasswd -m MD5";
inline constexpr const char* kSuprocBackupHead = "/bin/cp cp -f /etc/passwd ";
// The one backup the service makes.
inline constexpr const char* kSuprocBackupPath = "/mnt/user1/passwd";
// The mode of the files that hold the password hashes (the password
// database and its backup): written by root, read by root and the group
// root, which the craft accounts are in (adduser -G root: their sessions
// look their names up in it); no other uid reads a hash.
constexpr unsigned kPasswdFileMode = 0640;

// The one password rule of the accounts: 2 to 20 bytes, each a printable
// ASCII character other than the blank and the service's pipe separator
// '|'. The craft line interface checks it before it changes anything, the
// service before it runs a password line.
inline constexpr size_t kSuprocPasswordMin = 2;
inline constexpr size_t kSuprocPasswordMax = 20;
bool suprocPasswordAcceptable(const std::string& password);

// Each writes its line into out (size bytes, always terminated) and returns
// what snprintf returns: a result of size or more means it was cut.
int suprocAddUserLine(char* out, size_t size, const char* name);
int suprocDelUserLine(char* out, size_t size, const char* name);
int suprocPasswordLine(char* out, size_t size, const char* name, const char* password);
int suprocBackupLine(char* out, size_t size, const char* path);

enum class SuprocOp { AddUser, DelUser, SetPassword, Backup };
// What a line says, before any check of what it carries: its operation and
// its argument (the name, or the backup path), and for a password line the
// password.
struct SuprocLine {
    SuprocOp op;
    std::string arg;
    std::string password;
};
// The line's reading; nothing when it is none of the account lines. Words
// are split at blanks (runs of blanks count as one) except in a password
// line, which must stand exactly as built.
std::optional<SuprocLine> suprocParseLine(const char* line);

// A line the service accepts, ready to run: the command line to run, and
// the text for its standard input (empty for none).
struct SuprocPlan {
    SuprocOp op;
    std::string program;  // the line's first word, for the reply
    std::string command;  // what runs (for a password: chpasswd alone)
    std::string input;    // "NAME:PASSWORD\n" for a password
};

// The plan of an accepted line; nothing for a refused one, or one the
// peer has no right to.
std::optional<SuprocPlan> suprocCheck(const char* line, const SuprocPeer& peer = {});

// Runs one received line of the peer and returns the reply text.
std::string suprocRun(const char* line, const SuprocPeer& peer = {});

// Serves one accepted connection of the peer as the service does: reads
// the line (up to a zero byte, 499 bytes, the end of the stream or the
// time-out), replies, waits for the client to close (at most the time-out
// again), closes it.
void suprocServe(int connFd, const SuprocPeer& peer = {});

// Binds the service's port 127.0.0.1:4001 (a failure aborts the server:
// the port is held), before the server says it started; the loop then
// serves that listener.
void suproc_listen();
// The service loop; never returns. Socket set-up failures abort the server.
[[noreturn]] void suproc_thread();
