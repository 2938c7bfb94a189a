// Command core of the craft line interface, shared with the web servers:
// forwarding of typed attribute commands to the server, the login and its
// rights, the user table and the account commands that go through the
// privileged command service.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/eeprom.h"
#include "device/sysdb.h"
#include "msg/defload.h"

// Buffers of the core: a typed line and a reply (159 characters and the
// terminator), the work buffers of the account command.
constexpr size_t kCmdLineSize = 160;
constexpr size_t kSuBufSize = 500;
constexpr int kLoginNameMax = 20;
constexpr int kPasswordMax = 20;
constexpr int kPasswordMin = 2;

// The interface's copy of the system database (user table, slots, vendor).
extern SysInfo clnt_sysinfo;

// --- forwarding -----------------------------------------------------------

// Every typed command is sent with this system word: a chassis bit that
// is not the hub bit, so the request never goes to hub support.
constexpr int kCraftSystemWord = 2;
// Shown when a line cannot be forwarded at all (bad slot, no user).
constexpr const char* kCommandFailed = "Command failed";

// What became of one typed line.
enum class ForwardOutcome {
    Unusable,  // the slot is out of range or there is no user: nothing sent
    Empty,     // no word at all
    NoRow,     // the first word names no row of the table
    Handled,   // the reply, or the refusal, is in reply
};
// The core of every caller: one typed line checked against the table
// (syntax, write right, index range), sent to the slot, and the reply
// rewritten as it is shown ("timeout" as "NA", the unit, the download and
// reboot rows). reply holds kCmdLineSize bytes. Prints nothing.
ForwardOutcome forwardCommand(const char* line, const AttrCli* table, int rows, int slot,
                              const UserEntry* user, char* reply);
// What every caller makes of an outcome other than Handled: -1 with
// "Command failed" printed for an unusable slot or user, -1 for no row, 0
// for an empty line.
int forwardNotHandled(ForwardOutcome outcome);
// The multi-slot caller: -1 when the first word names no row of the table
// (nothing printed) or the slot or user is unusable ("Command failed"
// printed); else 0, the reply or error text copied into line (at least 160
// bytes) and, unless quiet, printed (control bytes as "?").
int processCmdToServer(char* line, const AttrCli* table, int rows, int slot, const UserEntry* user,
                       int quiet);
// 0 when the text is acceptable, -1 when null, longer than 160 characters
// or holding a byte below 32 other than tab, line feed and carriage return.
int checkForControlChars(const char* text);
// Prints every instance of one attribute of the slot, each asked with the
// system word (control bytes of the values shown as "?").
void sendComposit(const AttrCli* row, int slot, int system);
// The first line of the download status file, or "No download".
void getDownloadStatus(char* buf, size_t size);

// --- login ----------------------------------------------------------------

// 1 when standard input is a terminal and the console device
// (plat::onConsole); under a root, the board's console that the launcher's
// `login --console` opens.
int isConsole();
// Permission word of the row named exactly as the login (stored into the
// login too), or -1.
int getUserLogin(const SysInfo* info, UserEntry* login);
// Name of the process's user in the password database (at most size - 1
// characters); 0, or -1 with errno set when there is none.
int processLoginName(char* out, size_t size);
// True when the password database holds an account of this name.
bool accountExists(const char* name);

// --- terminal input -------------------------------------------------------

// One line of standard input without its line end, cut to size - 1
// characters (the rest of a longer line is discarded). The length, -1 at
// the end of input or on a read error, -2 when a signal interrupted the
// wait.
int readInputLine(char* buf, size_t size);
// Signals that may interrupt the wait for input: the wait runs with this
// mask (the caller keeps those signals blocked otherwise); null: none.
void setInputWaitMask(const void* sigmask);
// Functions run as every wait for operator input starts and ends (the
// session's idle limit covers each wait: the prompt, a password and its
// confirmation); nullptr for none.
void setInputWaitHooks(void (*starts)(), void (*ends)());
// Discards what has been typed ahead on the terminal and not read yet.
void discardPendingInput();
int turnOffTerminalEcho(int fd);
int turnOnTerminalEcho(int fd);
// 0 with the password (at least 21 bytes), or -1 and the message.
int promptForPassword(char* password, char* message, size_t size);

// --- accounts -------------------------------------------------------------

// One exchange with the privileged command service: 0 when the service
// answered that the command succeeded, else -1 with the reason in message.
int send_SuProc(char* command, char* message, size_t commandSize, size_t messageSize);

int locate_an_entry(UserEntry* first, int rowSize, int rows, const char* name);
int locate_a_blank_entry(UserEntry* first, int rowSize, int rows);
int add_an_entry(UserEntry* first, int rowSize, int rows, const char* name, const char* perm,
                 char* message, size_t size);
int del_an_entry(UserEntry* first, int rowSize, int rows, const char* name, char* message,
                 size_t size);
int get_number_used_entries(UserEntry* first, int rowSize, int rows, char* message, size_t size);
// The EEPROM request of user row i (offset and length set).
EepromReq userRowRequest(int i);
// Writes the row through the request (offset and length set), reads it
// back and compares; 0 or -1 with the message.
int write_UserPassword_EEPROM(const UserEntry* row, EepromReq* request, char* message, size_t size);
int read_Username_EEPROM(char* message, size_t size);

// --- local commands every session build has ----------------------------

// The session's login: its name and permission word (set at start-up).
extern UserEntry loginRecord;
// True when the login may run the maintenance commands (!shell, resetUc,
// resetEE, factoryEE): the administration right, or the console.
bool maySupervise();
// The same rule for a given login and terminal.
bool maySupervise(const UserEntry& login, bool console);
// "%ld seconds (%ld days %ld hours %ld min %ld sec)\n" of seconds since boot.
void formatUptime(long seconds, char* out, size_t size);
void doUptime(char* line);
void doDownloadStatus(char* line);
// Maintenance commands: "Permission denied" without the right.
void doShell(char* line);
void doResetUc(char* line);
void doResetEeprom(char* line);

// Command handlers.
void doWhoami(char* line);
void doUserPassword(char* line);
