// db_init: the system database mirror from the EEPROM, the fixed user rows,
// the password file and its checked backup, the administrator account and
// the network defaults.
#include "device/dbinit.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <pinctl/segment.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/eeprom.h"
#include "device/md5.h"
#include "device/network.h"
#include "device/settings.h"
#include "device/sysdb.h"
#include "device/usertable_lock.h"
#include "msg/cmdrun.h"
#include "msg/fixed_accounts.h"
#include "msg/suproc.h"
#include "platform/bigendian.h"
#include "platform/eeprom_window.h"
#include "platform/fd.h"
#include "platform/log.h"
#include "platform/root.h"

namespace {

constexpr int kCmdBuf = 100;       // each command line fits 100 bytes
constexpr mode_t kSumMode = 0644;  // the checksum holds no hash
constexpr const char* kTempSuffix = ".new";
constexpr const char* kAddAdmin =
    "/usr/sbin/adduser adduser -S -G root -s /bin/Zelv/clnt -h /home/zelv -D admin";
constexpr const char* kChpasswd = "/usr/sbin/chpasswd chpasswd -m MD5";
constexpr size_t kDigestLen = 32;
constexpr size_t kMd5LineMax = 49;

// Never destroyed: any thread may reach the database while exit handlers run.
const std::string& gBackup = *new std::string(std::string(kPasswdBackupDir) + "/passwd");
const std::string& gSum = *new std::string(std::string(kPasswdBackupDir) + "/passwd.sum");

// On the board the EEPROM is always there. A simulated chassis without one
// (no segment key file or window file under the root) would end the process
// at the first access: say so and leave the database alone instead.
bool eepromReachable() {
    if (!plat::simulated()) return true;
    if (::access(plat::rootPath(pinctl::kShmKeyPath).c_str(), F_OK) == 0 &&
        ::access(plat::eepromWindowFile().c_str(), F_OK) == 0)
        return true;
    plat::logMsg(LOG_ERR, "no simulated EEPROM under the root %s", plat::rootDir());
    return false;
}

bool exists(const std::string& boardPath) {
    struct stat st;
    return ::lstat(plat::rootPath(boardPath).c_str(), &st) == 0;
}

// Written by this user only: a regular file of ours that nobody else may
// write. Anything else may hold a planted line.
bool trusted(const std::string& boardPath) {
    struct stat st;
    if (::lstat(plat::rootPath(boardPath).c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

// Renames the finished temporary file over the target, root-only writable.
bool install(const std::string& hostTemp, const std::string& hostTarget, mode_t mode) {
    if (::chmod(hostTemp.c_str(), mode) != 0 ||
        ::rename(hostTemp.c_str(), hostTarget.c_str()) != 0) {
        plat::logMsg(LOG_INFO, "install %s failed, errno %d\n", hostTarget.c_str(), errno);
        ::unlink(hostTemp.c_str());
        return false;
    }
    return true;
}

// "/bin/cp cp -fp FROM TO" into a temporary name beside TO, then renamed:
// a reader never sees half a file. Both are password files: the copy is
// read by no other uid either.
bool copyFile(const std::string& from, const std::string& to) {
    std::string temp = to + kTempSuffix;
    std::string hostTemp = plat::rootPath(temp);
    ::unlink(hostTemp.c_str());
    char cmd[kCmdBuf];
    int n = std::snprintf(cmd, sizeof cmd, "/bin/cp cp -fp %s %s", from.c_str(), temp.c_str());
    if (n < 0 || size_t(n) >= sizeof cmd) return false;
    if (exec_sh_command(cmd, int(sizeof cmd), 1) != 0) {
        plat::logMsg(LOG_INFO, "%s failed\n", cmd);
        ::unlink(hostTemp.c_str());
        return false;
    }
    return install(hostTemp, plat::rootPath(to), kPasswdFileMode);
}

bool writeFileAtomically(const std::string& boardPath, const std::string& text) {
    std::string hostTarget = plat::rootPath(boardPath);
    std::string hostTemp = hostTarget + kTempSuffix;
    ::unlink(hostTemp.c_str());
    plat::Fd fd(
        ::open(hostTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kSumMode));
    if (!fd) return false;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t w = ::write(fd.get(), text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            ::unlink(hostTemp.c_str());
            return false;
        }
        done += size_t(w);
    }
    if (::fsync(fd.get()) != 0) {
        ::unlink(hostTemp.c_str());
        return false;
    }
    fd.reset();
    return install(hostTemp, hostTarget, kSumMode);
}

void restoreAndSum() {
    if (copyFile(gBackup, kPasswdFile) && set_md5_file(gBackup.c_str(), gSum.c_str()) != 0)
        plat::logMsg(LOG_INFO, "set_md5_file passwd failed");
}

// The password file and its backup in step.
void syncPasswordFiles() {
    bool backup = exists(gBackup), sum = exists(gSum);
    if (backup && !(trusted(gBackup) && (!sum || trusted(gSum)))) {
        plat::logMsg(LOG_INFO, "%s or its checksum is writable by others: not used\n",
                     gBackup.c_str());
        backup = false;
    }
    if (!backup) {
        if (exists(kPasswdFile))
            passwd_backup();
        else
            plat::logMsg(LOG_INFO, "Missing passwd files");
    } else if (!sum) {
        restoreAndSum();
    } else if (get_md5_file(gBackup.c_str(), gSum.c_str(), nullptr) == 0) {
        copyFile(gBackup, kPasswdFile);
    }
}

void createAdmin() {
    if (pwdbFind("admin")) return;
    if (exec_sh_command(kAddAdmin, kCmdBuf, 1) != 0) {
        plat::logMsg(LOG_INFO, "%s failed", kAddAdmin);
        return;
    }
    std::string pw = deviceSetting(kAdminPasswordSetting);
    if (!usableAdminPassword(pw)) {
        plat::logMsg(LOG_INFO,
                     "admin password setting %s missing or unusable: admin has no "
                     "password",
                     kAdminPasswordSetting);
    } else {
        std::string input = "admin:" + pw + "\n";
        if (exec_sh_input(kChpasswd, kCmdBuf, input) != 0)
            plat::logMsg(LOG_INFO, "%s failed", kChpasswd);
        explicit_bzero(input.data(), input.size());
    }
    explicit_bzero(pw.data(), pw.size());
    passwd_backup();
}

bool rowNamed(const std::string& name) {
    for (const UserEntry& row : _sysinfo.user)
        if (row.name[0] && name == std::string(row.name, strnlen(row.name, sizeof row.name)))
            return true;
    return false;
}

// Each operator account exists twice, as a row of the user table and as a
// craft account of the password database; the EEPROM and the password
// files can come apart between two starts (a reset or fresh EEPROM under
// kept password files, a backup put back). Both copies are made to agree:
// a craft account without a row is deleted (with its web login), a row
// without its account cleared. Nothing is done unless the password
// database could be read (it holds admin).
void reconcileAccounts(int h) {
    const std::vector<PwdbEntry> accounts = pwdbCraftAccounts();
    auto hasAccount = [&](const std::string& name) {
        for (const PwdbEntry& e : accounts)
            if (e.name == name) return true;
        return false;
    };
    if (!hasAccount(kFixedAccountNames[2])) return;
    bool deleted = false;
    for (const PwdbEntry& e : accounts) {
        if (fixedAccountName(e.name) || rowNamed(e.name)) continue;
        if (e.name.empty() || e.name[0] == '-' || e.name.find(' ') != std::string::npos) continue;
        char cmd[kSuprocBufSize];
        suprocDelUserLine(cmd, sizeof cmd, e.name.c_str());
        if (exec_sh_command(cmd, int(sizeof cmd), 1) != 0) {
            plat::logMsg(LOG_INFO, "%s failed", cmd);
            continue;
        }
        plat::logMsg(LOG_INFO, "account %s had no user table row: deleted", e.name.c_str());
        deleted = true;
    }
    for (int i = kFixedUserRows; i < kSysUsers; i++) {
        UserEntry& row = _sysinfo.user[i];
        if (!row.name[0]) continue;
        const std::string name(row.name, strnlen(row.name, sizeof row.name));
        if (hasAccount(name)) continue;
        std::memset(&row, 0, sizeof row);
        EepromReq r{uint32_t(offsetof(SysInfo, user) + i * sizeof(UserEntry)), sizeof row, {}};
        std::memcpy(r.data, &row, sizeof row);
        dsSetEeprom(h, &r);
        plat::logMsg(LOG_INFO, "user table row %s had no account: cleared", name.c_str());
    }
    if (deleted) passwd_backup();
}

// Password files readable by everyone and a checksum writable by others
// (earlier releases left them so) get their modes again; the account
// programs keep the mode a file has.
void restrictPasswordFiles() {
    const struct {
        std::string path;
        mode_t mode;
    } files[] = {{kPasswdFile, kPasswdFileMode}, {gBackup, kPasswdFileMode}, {gSum, kSumMode}};
    for (const auto& f : files) {
        std::string host = plat::rootPath(f.path);
        if (::access(host.c_str(), F_OK) == 0 && ::chmod(host.c_str(), f.mode) != 0)
            plat::logMsg(LOG_INFO, "chmod %s failed, errno %d\n", f.path.c_str(), errno);
    }
}

void loadBootloader(int h) {
    EepromReq r{0, 32, {}};
    dsGetEeprom(h, &r);
    std::memcpy(_sysinfo.bootloader, r.data, 32);
    r.data[0] = r.data[1] = 0;
    dsSetBootloaderInfo(h, &r);
}

// The four network fields; false when any is invalid.
bool loadNetwork(int h) {
    struct {
        size_t offset;
        char* field;
        bool interface;
    } fields[] = {
        {offsetof(SysInfo, interface), _sysinfo.interface, true},
        {offsetof(SysInfo, ipAddress), _sysinfo.ipAddress, false},
        {offsetof(SysInfo, netmask), _sysinfo.netmask, false},
        {offsetof(SysInfo, gateway), _sysinfo.gateway, false},
    };
    bool valid = true;
    for (auto& f : fields) {
        EepromReq r{uint32_t(f.offset), 50, {}};
        dsGetEeprom(h, &r);
        const char* text = reinterpret_cast<const char*>(r.data);
        bool ok = strnlen(text, 50) <= 49 &&
                  (f.interface ? strcasecmp(text, "eth0") == 0 : ipv4Canonical(text));
        if (ok)
            std::memcpy(f.field, r.data, 50);
        else
            valid = false;
    }
    return valid;
}

void loadFields(int h) {
    db_GetHostname(h, nullptr, sizeof _sysinfo.hostname);
    db_GetCommunityStrings(h, nullptr);
    db_GetTrapAddress(h, nullptr);
    db_GetOemVendor(h, nullptr, sizeof _sysinfo.oemVendor);
    db_GetChassisType(h, nullptr, sizeof _sysinfo.chassisType);
    db_GetSystemType(h, nullptr, sizeof _sysinfo.systemType);
    db_GetSysContact(h, nullptr, sizeof _sysinfo.sysContact);
    db_GetSysLocation(h, nullptr, sizeof _sysinfo.sysLocation);
}

void writeFixedRows(int h) {
    for (size_t i = 0; i < std::size(kFixedUserTable); i++) {
        UserEntry& row = _sysinfo.user[i];
        std::memset(&row, 0, sizeof row);
        std::strncpy(row.name, kFixedUserTable[i].name, sizeof row.name);
        setBe32(row.permission, kFixedUserTable[i].permission);
        setBe32(row.used, kFixedUserTable[i].used);
        EepromReq r{uint32_t(offsetof(SysInfo, user) + i * sizeof(UserEntry)), sizeof row, {}};
        std::memcpy(r.data, &row, sizeof row);
        dsSetEeprom(h, &r);
    }
}

void writeNetworkDefaults(int h) {
    char* fields[] = {_sysinfo.interface, _sysinfo.ipAddress, _sysinfo.netmask, _sysinfo.gateway};
    for (int i = 0; i < 4; i++) std::memcpy(fields[i], network[i], 50);
    db_SetNetwork(h, &_sysinfo);
}

}  // namespace

const char* passwdBackupPath() {
    return gBackup.c_str();
}
const char* passwdSumPath() {
    return gSum.c_str();
}

int set_md5_file(const char* file, const char* sumFile) {
    if (!file || !sumFile) return -1;
    auto digest = md5OfFile(plat::rootPath(file));
    if (!digest) {
        plat::logMsg(LOG_INFO, "cmd md5sum %s failed, errno %d\n", file, errno);
        return -1;
    }
    if (!writeFileAtomically(sumFile, *digest)) {
        plat::logMsg(LOG_INFO, "fopen %s failed, errno %d\n", sumFile, errno);
        return -1;
    }
    return 0;
}

int get_md5_file(const char* file, const char* sumFile, char* out) {
    if (!file || !sumFile) return -1;
    auto digest = md5OfFile(plat::rootPath(file));
    if (!digest) {
        plat::logMsg(LOG_INFO, "cmd md5sum %s failed, errno %d\n", file, errno);
        return -1;
    }
    if (out) {
        std::string line = (*digest + "  " + file).substr(0, kMd5LineMax);
        std::memcpy(out, line.c_str(), line.size() + 1);
    }
    FILE* f = std::fopen(plat::rootPath(sumFile).c_str(), "re");
    if (!f) {
        plat::logMsg(LOG_INFO, "fopen %s failed, errno %d\n", sumFile, errno);
        return -1;
    }
    char stored[kDigestLen + 2] = {};
    int got = std::fscanf(f, "%33s", stored);
    std::fclose(f);
    // The whole word must be the digest: a shorter word that merely occurs
    // in md5sum's line (an empty file, one digit) proves nothing.
    if (got == 1 && *digest == stored) return 0;
    plat::logMsg(LOG_INFO, "passwd.sum failed, %s  %s vs %s\n", digest->c_str(), file, stored);
    return -1;
}

int passwd_backup() {
    if (!copyFile(kPasswdFile, gBackup)) return -1;
    if (set_md5_file(gBackup.c_str(), gSum.c_str()) != 0) {
        plat::logMsg(LOG_INFO, "set_md5_file passwd failed");
        return -1;
    }
    return 0;
}

bool user_table_has(const char* name) {
    int h = rtcInit();
    SysInfo rows{};
    if (!name || h < 0 || !eepromReachable() || db_GetUsername(h, &rows) != 0)
        return true;  // unknown: taken
    for (const UserEntry& row : rows.user)
        if (std::strncmp(row.name, name, sizeof row.name) == 0) return true;
    return false;
}

int user_table_admin(const char* name) {
    int h = rtcInit();
    SysInfo rows{};
    if (!name || !*name || h < 0 || !eepromReachable() || db_GetUsername(h, &rows) != 0) return -1;
    for (const UserEntry& row : rows.user)
        if (std::strncmp(row.name, name, sizeof row.name) == 0)
            return (be32(row.permission) & kPermAdmin) != 0 ? 1 : 0;
    return -1;
}

bool usableAdminPassword(const std::string& pw) {
    return suprocPasswordAcceptable(pw);
}

int db_init() {
    std::memset(&_sysinfo, 0, sizeof _sysinfo);
    int h = rtcInit();
    if (h < 0 || !eepromReachable()) return -1;
    loadBootloader(h);
    bool networkValid = loadNetwork(h);
    loadFields(h);
    {
        // The user table and the password files are changed under the
        // accounts' lock, as the craft's account changes are.
        device::UserTableLock accounts;
        if (device::makeUserTableLock() && !accounts.take())
            plat::logMsg(LOG_ERR, "user table lock: errno %d", errno);
        writeFixedRows(h);
        db_GetUsername(h, &_sysinfo);
        syncPasswordFiles();
        createAdmin();
        reconcileAccounts(h);
        restrictPasswordFiles();
    }
    if (!networkValid) writeNetworkDefaults(h);
    rtcClose(h);
    return 0;
}
