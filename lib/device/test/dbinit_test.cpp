// Start-up of the system database: the mirror and the EEPROM after
// db_init, the password file and its checked backup, the administrator
// account, and the checksum files.
#include "device/dbinit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "device/eeprom.h"
#include "device/md5.h"
#include "device/sysdb.h"
#include "eeprom_env.h"
#include "platform/bigendian.h"
#include "platform/eeprom_window.h"
#include "standins.h"
#include "testsupport/passwd_hash.h"

namespace {

using devtest::host;
using devtest::md5;
using devtest::put;
using devtest::read;

namespace fs = std::filesystem;

// The administrator is already in this text, so db_init has no account to create when it starts
// from it.
const std::string kPasswd =
    "root:x:0:0:root:/root:/bin/sh\nadmin:!:100:0::/home/zelv:/bin/Zelv/clnt\n";
// The same accounts plus bob. The difference shows which of the two files, /etc/passwd or the
// backup, won.
const std::string kOther =
    "root:x:0:0:root:/root:/bin/sh\nadmin:!:100:0::/home/zelv:/bin/Zelv/clnt\n"
    "bob:!:1001:1001::/home/bob:/bin/sh\n";

bool present(const std::string& boardPath) {
    return fs::exists(host(boardPath));
}
// Returns the permission bits without the file type. The zeroed struct makes a file that cannot be
// examined read as mode 0.
mode_t modeOf(const std::string& boardPath) {
    struct stat st {};
    stat(host(boardPath).c_str(), &st);
    return st.st_mode & 07777;
}

class DbInit : public ::testing::Test {
   protected:
    // The table-driven tests also call this by hand before each case, so it must clear whatever an
    // earlier case left: password files, journal, password setting, log and image.
    void SetUp() override {
        ASSERT_TRUE(installStandins(devtest::root(), ZELV_STANDIN));
        for (const char* p : {"/etc/passwd", "/mnt/user1/passwd", "/mnt/user1/passwd.sum",
                              kStandinJournal, kAdminPasswordSetting})
            fs::remove(host(p));
        fs::create_directories(host("/mnt/user1"));
        std::error_code ec;
        fs::resize_file(host("/var/log/zelv.log"), 0, ec);  // each case reads its own lines
        devtest::clearImage();
        max_num_slots = 10;
    }
    // The EEPROM as the other tests expect it: zero cells and image.
    void TearDown() override {
        // Opening with in as well as out keeps the existing file from being truncated, so the
        // zeros overwrite the cells in place.
        std::ofstream(plat::eepromWindowFile(), std::ios::binary | std::ios::in)
            << std::string(kEepromSize, '\0');
        devtest::clearImage();
    }
    std::string journal() { return read(kStandinJournal); }
};

// A backup that matches its checksum, or has no checksum yet, replaces /etc/passwd. A backup that
// fails its checksum is ignored and left as it is, and one that others can write to is replaced
// from /etc/passwd. If /etc/passwd is missing, it is restored from the backup.
TEST_F(DbInit, PasswordFileCases) {
    struct Case {
        const char* name;
        bool passwd, backup;
        const char* sum;  // "" none, "good", "bad"
        mode_t backupMode;
        std::string wantPasswd, wantBackup;
        const char* wantLog;
    } cases[] = {
        {"backup missing", true, false, "", 0644, kPasswd, kPasswd, nullptr},
        {"checksum missing", true, true, "", 0644, kOther, kOther, nullptr},
        {"both present and matching", true, true, "good", 0644, kOther, kOther, nullptr},
        {"digests differ", true, true, "bad", 0644, kPasswd, kOther, "passwd.sum failed"},
        {"backup writable by others", true, true, "good", 0666, kPasswd, kPasswd,
         "writable by others"},
        {"password file missing", false, true, "good", 0644, kOther, kOther, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework runs SetUp once per test, not once per table row.
        SetUp();
        if (c.passwd) put("/etc/passwd", kPasswd);
        if (c.backup) put("/mnt/user1/passwd", kOther, c.backupMode);
        if (std::string(c.sum) == "good") put("/mnt/user1/passwd.sum", md5(kOther));
        // The wrong sum is a well-formed digest of another text, so it is refused for its value
        // and not for its form.
        if (std::string(c.sum) == "bad") put("/mnt/user1/passwd.sum", md5(kPasswd));
        ASSERT_EQ(db_init(), 0);
        EXPECT_EQ(read("/etc/passwd"), c.wantPasswd);
        EXPECT_EQ(read("/mnt/user1/passwd"), c.wantBackup);
        // In the case with differing digests the backup keeps its text, so its sum file is not
        // expected to match.
        if (std::string(c.sum) != "bad") {
            EXPECT_EQ(read("/mnt/user1/passwd.sum"), md5(c.wantBackup));
        }
        if (c.wantLog) {
            EXPECT_TRUE(devtest::logHas(c.wantLog));
        }
        // Neither file is left writable by anyone but root, and the files
        // of hashes are read by root and the group root only (an earlier
        // file readable by everyone included).
        EXPECT_EQ(modeOf("/etc/passwd"), 0640u);
        EXPECT_EQ(modeOf("/mnt/user1/passwd"), 0640u);
        EXPECT_EQ(modeOf("/mnt/user1/passwd.sum"), 0644u);
        EXPECT_FALSE(present("/mnt/user1/passwd.new"));
        EXPECT_FALSE(present("/etc/passwd.new"));
        // The administrator account exists: no account command ran.
        EXPECT_EQ(journal().find("adduser"), std::string::npos);
    }
}

// With nothing to restore from, start-up still returns 0 and the log is the only sign.
TEST_F(DbInit, NoPasswordFilesAtAll) {
    ASSERT_EQ(db_init(), 0);
    EXPECT_TRUE(devtest::logHas("Missing passwd files"));
}

TEST_F(DbInit, MissingAdministratorIsCreatedWithThePasswordSetting) {
    const std::string secret = "Kq8vLw2p";
    put("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n");
    put(kAdminPasswordSetting, secret + "\n", 0600);
    ASSERT_EQ(db_init(), 0);
    // The order matters: the backup is made first, then the account and its password, and then the
    // backup is made again so that it holds the new account. Both copies go to passwd.new, so a
    // copy cut short does not damage the existing backup. The journal shows the password as an
    // asterisk.
    EXPECT_EQ(journal(),
              "cp -fp /etc/passwd /mnt/user1/passwd.new\n"
              "adduser -S -G root -s /bin/Zelv/clnt -h /home/zelv -D admin\n"
              "chpasswd -m MD5 <<< admin:*\\n\n"
              "cp -fp /etc/passwd /mnt/user1/passwd.new\n");
    std::string passwd = read("/etc/passwd");
    // An MD5-crypt hash contains a salt, so the password is checked against the stored hash
    // instead of comparing with a fixed text.
    EXPECT_TRUE(testsupport::md5CryptOf(secret, testsupport::passwdField(passwd, "admin")))
        << passwd;
    EXPECT_EQ(read("/mnt/user1/passwd"), passwd);
    EXPECT_EQ(read("/mnt/user1/passwd.sum"), md5(passwd));
    EXPECT_FALSE(devtest::logHas(secret));
}

// Without the setting the account is still created, but with "!" in its password field, which no
// password can match. No default password is put in its place.
TEST_F(DbInit, WithoutThePasswordSettingTheAdministratorGetsNone) {
    put("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n");
    ASSERT_EQ(db_init(), 0);
    EXPECT_NE(read("/etc/passwd").find("admin:!:"), std::string::npos);
    EXPECT_EQ(journal().find("chpasswd"), std::string::npos);
    EXPECT_TRUE(devtest::logHas("admin password setting"));
}

TEST_F(DbInit, BlankEepromGetsDefaultsAndFixedRows) {
    // These are the first four bytes of the database, where the bootloader field starts. db_init
    // clears the first two in the EEPROM image and leaves the third, so AA and BB become 0 while
    // CC stays.
    uint8_t boot[4] = {0xAA, 0xBB, 0xCC, 0xDD};
    devtest::putImage(kSysDbBase, boot, sizeof boot);
    ASSERT_EQ(db_init(), 0);
    SysInfo stored;
    // Takes the stored bytes straight from the image, so that they can be compared with what the
    // mirror _sysinfo holds.
    std::memcpy(&stored, devtest::image() + kSysDbBase, sizeof stored);
    EXPECT_EQ(stored.bootloader[0], 0);
    EXPECT_EQ(stored.bootloader[1], 0);
    EXPECT_EQ(stored.bootloader[2], 0xCC);
    EXPECT_EQ(_sysinfo.bootloader[0], 0xAA);  // the mirror keeps what was read
    EXPECT_STREQ(stored.interface, "eth0");
    EXPECT_STREQ(stored.ipAddress, "192.168.1.200");
    EXPECT_STREQ(stored.netmask, "255.255.255.0");
    EXPECT_STREQ(stored.gateway, "192.168.1.1");
    EXPECT_STREQ(_sysinfo.hostname, "Zelv");
    EXPECT_STREQ(stored.hostname, "");  // getter defaults stay in the mirror
    EXPECT_STREQ(_sysinfo.oemVendor, "ZelVanta");
    EXPECT_STREQ(_sysinfo.systemType, "");
    const struct {
        const char* name;
        uint32_t permission, used;
    } rows[] = {{"root", 14, 0}, {"zelv", 6, 0}, {"admin", 14, 1}};
    // Rows 0 to 2 are fixed and filled at start-up, so a test that needs rows of its own has to
    // begin at row 3. The two words are stored big-endian, hence be32.
    for (int i = 0; i < 3; i++) {
        EXPECT_STREQ(stored.user[i].name, rows[i].name);
        EXPECT_EQ(be32(stored.user[i].permission), rows[i].permission);
        EXPECT_EQ(be32(stored.user[i].used), rows[i].used);
        EXPECT_STREQ(_sysinfo.user[i].name, rows[i].name);
    }
}

TEST_F(DbInit, NetworkFieldsAreKeptOrAllReplaced) {
    auto putField = [](size_t at, const char* text) {
        char field[50] = {};
        // Copying one byte less than the field leaves the last byte zero, so the text is
        // terminated.
        std::strncpy(field, text, sizeof field - 1);
        devtest::putImage(kSysDbBase + at, field, sizeof field);
    };
    struct Case {
        const char* address;
        const char* wantInterface;
        const char* wantAddress;
    } cases[] = {
        {"10.0.0.7", "ETH0", "10.0.0.7"},
        {"192.168.1.300", "eth0", "192.168.1.200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        SetUp();
        // The upper-case name tells a kept value from the default "eth0". The fields lie 50 bytes
        // apart: interface at 32, address at 82, netmask at 132 and gateway at 182.
        putField(32, "ETH0");
        putField(82, c.address);
        putField(132, "255.0.0.0");
        putField(182, "10.0.0.1");
        ASSERT_EQ(db_init(), 0);
        SysInfo stored;
        std::memcpy(&stored, devtest::image() + kSysDbBase, sizeof stored);
        EXPECT_STREQ(stored.interface, c.wantInterface);
        EXPECT_STREQ(stored.ipAddress, c.wantAddress);
        EXPECT_STREQ(_sysinfo.interface, c.wantInterface);
        EXPECT_STREQ(_sysinfo.ipAddress, c.wantAddress);
    }
}

// The stored file may hold the bare digest or the digest followed by a path. The first word must
// equal the whole digest: 31 characters, one character, 33 characters and an empty file are all
// refused, so a shortened sum cannot pass as a prefix.
TEST_F(DbInit, ChecksumFileComparesTheWholeFirstWord) {
    put("/mnt/user1/passwd", kPasswd);
    const std::string digest = md5(kPasswd);
    const std::pair<std::string, int> cases[] = {
        {digest, 0},
        {digest + "  /mnt/user1/passwd\n", 0},
        {digest.substr(0, 31), -1},
        {digest.substr(0, 1), -1},
        {digest + "0", -1},
        {"", -1},
    };
    for (const auto& [stored, want] : cases) {
        put("/mnt/user1/passwd.sum", stored);
        char out[50] = {};
        EXPECT_EQ(get_md5_file("/mnt/user1/passwd", "/mnt/user1/passwd.sum", out), want) << stored;
        // The computed line is filled in even when the comparison fails. It has 32 digits, two
        // spaces and a 17-character path, 51 in total, so the 50-byte buffer holds the first 49
        // and a terminator.
        EXPECT_EQ(std::string(out), (digest + "  /mnt/user1/passwd").substr(0, 49));
    }
    // The output buffer is optional. A missing file or a null path gives -1, as a mismatch does,
    // so the result does not tell the caller which it was.
    EXPECT_EQ(get_md5_file("/mnt/user1/passwd", "/mnt/user1/none", nullptr), -1);
    EXPECT_EQ(get_md5_file(nullptr, "/mnt/user1/passwd.sum", nullptr), -1);
    EXPECT_EQ(set_md5_file("/mnt/user1/none", "/mnt/user1/passwd.sum"), -1);
    EXPECT_EQ(set_md5_file("/mnt/user1/passwd", "/mnt/user1/passwd.sum"), 0);
    // Only the digest is written, without a path or newline.
    EXPECT_EQ(read("/mnt/user1/passwd.sum"), digest);
}

// A backup and its checksum file as an earlier release stored them still
// verify.
TEST_F(DbInit, StoredChecksumFileStillVerifies) {
    for (const char* name : {"passwd", "passwd.sum"})
        fs::copy_file(std::string(ZELV_DEVICE_TEST_DATA) + "/" + name, host("/mnt/user1/") + name,
                      fs::copy_options::overwrite_existing);
    EXPECT_EQ(get_md5_file("/mnt/user1/passwd", "/mnt/user1/passwd.sum", nullptr), 0);
    // One more byte in the backup is enough to fail the unchanged sum.
    put("/mnt/user1/passwd", read("/mnt/user1/passwd") + "x");
    EXPECT_EQ(get_md5_file("/mnt/user1/passwd", "/mnt/user1/passwd.sum", nullptr), -1);
}

// A user table row and a craft account that lost each other between two
// starts are both gone after the next; a pair that agrees, and the
// system's other accounts, stay.
TEST_F(DbInit, AccountsWithoutTheirOtherCopyAreRemoved) {
    // These accounts must survive. Unlike the craft accounts added below, daemon has /bin/sh as
    // its shell, so having no table row does not get it removed.
    const std::string system =
        "root:x:0:0:root:/root:/bin/sh\nadmin:!:100:0::/home/zelv:/bin/Zelv/clnt\n"
        "daemon:!:2:2::/:/bin/sh\n";
    put("/etc/passwd", system +
                           "kept:!:1001:0::/home/zelv:/bin/Zelv/clnt\n"
                           "orphan:!:1002:0::/home/zelv:/bin/Zelv/clnt\n");
    // Writes the row into the image before db_init runs, so start-up finds it as a row left from
    // an earlier run.
    auto putRow = [](int i, const char* name) {
        UserEntry row{};
        std::strncpy(row.name, name, sizeof row.name - 1);
        setBe32(row.permission, kPermRead);
        setBe32(row.used, 1);
        devtest::putImage(kSysDbBase + offsetof(SysInfo, user) + i * sizeof row, &row, sizeof row);
    };
    putRow(3, "kept");
    putRow(4, "ghost");
    // This name has an account, but not a craft account. The row is therefore dropped while the
    // account itself stays.
    putRow(5, "daemon");
    ASSERT_EQ(db_init(), 0);
    const std::string want = system + "kept:!:1001:0::/home/zelv:/bin/Zelv/clnt\n";
    EXPECT_EQ(read("/etc/passwd"), want);
    // The backup and its sum must follow the removal. Otherwise the next start would bring the
    // removed account back from the backup.
    EXPECT_EQ(read("/mnt/user1/passwd"), want);
    EXPECT_EQ(read("/mnt/user1/passwd.sum"), md5(want));
    EXPECT_NE(journal().find("deluser orphan\n"), std::string::npos) << journal();
    EXPECT_TRUE(user_table_has("kept"));
    EXPECT_FALSE(user_table_has("ghost"));
    EXPECT_FALSE(user_table_has("daemon"));
    EXPECT_TRUE(devtest::logHas("user table row ghost had no account"));
}

TEST_F(DbInit, UserTableLookUp) {
    ASSERT_EQ(db_init(), 0);
    // These names come from the fixed rows that db_init writes, since the image was cleared
    // beforehand.
    EXPECT_TRUE(user_table_has("admin"));
    EXPECT_TRUE(user_table_has("root"));
    EXPECT_FALSE(user_table_has("bob"));
}

}  // namespace
