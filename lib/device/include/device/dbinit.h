// Start-up of the system database (run once by the server) and the
// password backup on persistent storage with its checksum file.
//
// The backup "/mnt/user1/passwd" and its checksum "/mnt/user1/passwd.sum"
// (32 hexadecimal digits of the backup's MD5, no line end) are written by
// root only: each is made under a temporary name and renamed into place,
// and neither is ever writable by anyone else. A backup or checksum file
// that others could have written is not trusted.
#pragma once

#include <string>

constexpr const char* kPasswdFile = "/etc/passwd";
constexpr const char* kPasswdBackupDir = "/mnt/user1";

// The administrator password, used only when db_init has to create the
// "admin" account: the first line of this root-only settings file, which
// the system's installation (or the launcher of a simulated chassis)
// provides. It is never built into the programs and never logged.
constexpr const char* kAdminPasswordSetting = "/etc/zelv/admin-password";

// The rule an administrator password must meet: that of every account's
// password (suprocPasswordAcceptable, msg/suproc.h).
bool usableAdminPassword(const std::string& password);

// "%s/passwd" and "%s/passwd.sum" of the backup folder.
const char* passwdBackupPath();
const char* passwdSumPath();

// Loads the mirror _sysinfo from the EEPROM with every field validated,
// rewrites the fixed user rows, keeps the password file and its backup in
// step, creates the "admin" account when missing and writes default network
// settings over invalid ones. 0; -1 for a negative handle.
int db_init();

// Writes the MD5 of file into sumFile (atomically). 0 or -1.
int set_md5_file(const char* file, const char* sumFile);

// 0 when the first word of sumFile is exactly the 32-digit MD5 of file, else
// -1 (logged). With out (at least 50 bytes), out gets md5sum's line for the
// file, "<digest>  <file>", cut to 49 characters.
int get_md5_file(const char* file, const char* sumFile, char* out);

// Copies /etc/passwd to the backup and stores the backup's checksum, each
// under a temporary name then renamed; 0, or -1 (logged) on failure.
int passwd_backup();

// True when a row of the user table in the EEPROM carries this name.
bool user_table_has(const char* name);
// Of the first row of the user table in the EEPROM that carries this name:
// 1 when its permission word has the administration right, 0 when not;
// -1 when no row carries it or the table cannot be read.
int user_table_admin(const char* name);
