// download and reboot on the stand-ins of wget, mv and reboot: the state
// texts, what is installed, what is left behind, what wget was given.
#include <sys/stat.h>

#include <cctype>
#include <filesystem>

#include "cmd_fixture.h"
#include "device/md5.h"
#include "server.h"
#include "standins.h"

namespace {

using namespace cmdtest;
namespace fs = std::filesystem;

// Differs from kOldImage, so reading the installed file tells which of the two is in place.
const std::string kImage = std::string(3000, 'I') + "boot image";
const std::string kOldImage = "the image that runs";

std::string md5(const std::string& text) {
    Md5 m;
    m.update(text.data(), text.size());
    return m.hex();
}

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

class DownloadCmds : public CmdTest {
   protected:
    // The base SetUp() must run first: it deletes /mnt and /tmp, and would take the old image with
    // it. dnld_status is a server global and would otherwise carry over from the previous test.
    // The account line holds the user name and the MD5 of "user:password", not the password.
    void SetUp() override {
        CmdTest::SetUp();
        dnld_status = 0;
        put(std::string(kFtpAccounts) + "/ftp.test", "zelv:" + md5("zelv:s3cret!") + "\n");
        tree("images/rel5.img", kImage);
        tree("images/rel5.sum", md5(kImage) + "\n");
        put("/mnt/images/vmlinux-initrd.img", kOldImage);
    }
    void tree(const std::string& path, const std::string& content) {
        put(std::string(kFtpTree) + "/ftp.test/" + path, content);
    }
    // The fault stays until its file is removed, so a loop over cases has to clear it.
    void fault(const std::string& word) { put(std::string(kStandinFaults) + "/wget", word + "\n"); }
    // Nothing of a download is left in /tmp but the state file.
    void expectTmpClean() {
        for (const auto& e : fs::directory_iterator(host("/tmp")))
            EXPECT_EQ(e.path().filename(), "download") << e.path();
        // A partly copied image under another extension in the target folder would show up here.
        for (const auto& e : fs::directory_iterator(host("/mnt/images")))
            EXPECT_EQ(e.path().extension(), ".img") << e.path();
    }
};

TEST_F(DownloadCmds, BootAndRescueImagesInstalled) {
    // An empty argument asks for the state. With no state file and dnld_status at 0 there has been
    // no download; the failure test ends with the file missing and the status at 2, and gets
    // another text.
    EXPECT_EQ(run("download", ""), "No download");
    EXPECT_EQ(run("download", "zelv s3cret! ftp.test images/rel5.img\n"), "Successful");
    EXPECT_EQ(read("/mnt/images/vmlinux-initrd.img"), kImage);
    EXPECT_EQ(read("/tmp/download"), "Successful");
    EXPECT_EQ(dnld_status, 0);
    EXPECT_EQ(run("download", ""), "Successful");
    expectTmpClean();
    // The password must not reach a command line, where other processes could read it: wget is
    // started with --ask-password, and the journal may not contain the word.
    std::string j = journal();
    EXPECT_EQ(j.find("s3cret"), std::string::npos) << j;
    EXPECT_NE(j.find("wget --timeout=30 --tries=1 --user=zelv --ask-password -O "
                     "/tmp/vmlinux-initrd.img.bak ftp://ftp.test/images/rel5.img\n"),
              std::string::npos)
        << j;
    // The checksum address is made from the image's: images/rel5.img leads to images/rel5.sum on
    // the same host.
    EXPECT_NE(j.find("-O /tmp/vmlinux-initrd.sum ftp://ftp.test/images/rel5.sum\n"),
              std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(host("/tmp/download").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions, which must let other users
    // read the state but not write it.
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // The optional fifth word selects the target. "Rescue-2" sends the image to rescue.img, and
    // the temporary name follows the target.
    EXPECT_EQ(run("download", "zelv s3cret! ftp.test images/rel5.img Rescue-2"), "Successful");
    EXPECT_EQ(read("/mnt/images/rescue.img"), kImage);
    EXPECT_NE(journal().find("-O /tmp/rescue.img.bak ftp://"), std::string::npos);
    expectTmpClean();
}

TEST_F(DownloadCmds, EachFailureHasItsTextAndLeavesTheImage) {
    // "Failed" covers a bad argument or a transfer that did not complete; "Checksum failed" needs
    // both files fetched and a digest that does not match. The sum file must hold the bare digest:
    // a file name after it is refused, and so are 31 digits, made by dropping the first of the 32.
    const struct {
        const char* name;
        const char* arg;
        const char* fault;
        std::string sum;  // "-": no checksum file
        const char* reply;
    } cases[] = {
        {"three words", "zelv s3cret! ftp.test", "", md5(kImage), "Failed"},
        {"wrong password", "zelv guess ftp.test images/rel5.img", "", md5(kImage), "Failed"},
        {"unknown user", "root s3cret! ftp.test images/rel5.img", "", md5(kImage), "Failed"},
        {"missing image", "zelv s3cret! ftp.test images/rel6.img", "", md5(kImage), "Failed"},
        {"missing sum", "zelv s3cret! ftp.test images/rel5.img", "", "-", "Failed"},
        {"truncated", "zelv s3cret! ftp.test images/rel5.img", "truncate", md5(kImage), "Failed"},
        {"bad digest", "zelv s3cret! ftp.test images/rel5.img", "", md5("other"),
         "Checksum failed"},
        {"digest and name", "zelv s3cret! ftp.test images/rel5.img", "", md5(kImage) + "  rel5.img",
         "Checksum failed"},
        {"31 digits", "zelv s3cret! ftp.test images/rel5.img", "", md5(kImage).substr(1),
         "Checksum failed"},
        {"empty sum", "zelv s3cret! ftp.test images/rel5.img", "", "", "Checksum failed"},
        {"control character", "zelv s3cr\x01t ftp.test images/rel5.img", "", md5(kImage), "Failed"},
        {"user part in the host", "zelv s3cret! x@ftp.test images/rel5.img", "", md5(kImage),
         "Failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the fault and the sum file of the previous case, so that a case depends on its
        // own row alone.
        fs::remove(host(std::string(kStandinFaults) + "/wget"));
        if (*c.fault) fault(c.fault);
        fs::remove(host(std::string(kFtpTree) + "/ftp.test/images/rel5.sum"));
        // An empty sum still writes a file with just a line feed, which is a checksum failure; "-"
        // writes none, which is a failed download.
        if (c.sum != "-") tree("images/rel5.sum", c.sum + "\n");
        EXPECT_EQ(run("download", c.arg), c.reply);
        EXPECT_EQ(read("/tmp/download"), c.reply);
        EXPECT_EQ(dnld_status, 2);
        // A failed download must leave the running image as it was, or the board could not start
        // again.
        EXPECT_EQ(read("/mnt/images/vmlinux-initrd.img"), kOldImage);
        expectTmpClean();
        EXPECT_EQ(run("download", ""), c.reply);
    }
    // Without the state file the answer comes from dnld_status, left at 2 by the last case.
    fs::remove(host("/tmp/download"));
    EXPECT_EQ(run("download", ""), "Download failed");
}

// Hex digits compare without regard to case.
TEST_F(DownloadCmds, DigestInCapitalsIsAccepted) {
    tree("images/rel5.sum", upper(md5(kImage)) + "\n");
    EXPECT_EQ(run("download", "zelv s3cret! ftp.test images/rel5.img"), "Successful");
}

// The temporary names are predictable and /tmp is open to other users. A write through one of
// these links would change the victim file, so its unchanged text shows that the links were
// replaced or removed.
TEST_F(DownloadCmds, LinksPlantedInTmpAreNotFollowed) {
    put("/tmp/victim", "keep");
    fs::create_symlink(host("/tmp/victim"), host("/tmp/vmlinux-initrd.img.bak"));
    fs::create_symlink(host("/tmp/victim"), host("/tmp/download.new"));
    EXPECT_EQ(run("download", "zelv s3cret! ftp.test images/rel5.img"), "Successful");
    EXPECT_EQ(read("/tmp/victim"), "keep");
    EXPECT_EQ(read("/mnt/images/vmlinux-initrd.img"), kImage);
}

// A download cannot outlive the server that ran it, so an "in progress" text found at start is
// turned into a failure. Texts of finished downloads stay.
TEST_F(DownloadCmds, StaleStateAtStart) {
    const struct {
        const char* before;
        const char* after;
    } cases[] = {{"Download in progress", "Download failed"},
                 {"Successful", "Successful"},
                 {"Checksum failed", "Checksum failed"}};
    for (const auto& c : cases) {
        put("/tmp/download", c.before);
        downloadStartup();
        EXPECT_EQ(read("/tmp/download"), c.after);
    }
}

TEST_F(DownloadCmds, Reboot) {
    // The words match without regard to case and a trailing line feed is dropped. "softnow" counts
    // as a soft reboot, which replies with an empty text.
    const struct {
        const char* arg;
        const char* reply;
        bool reboots;
    } cases[] = {
        {"", "No reboot", false}, {"later", "Invalid input", false}, {"SOFT", "", true},
        {"softnow", "", true},    {"now\n", "Rebooting...", true},   {"NOW", "Rebooting...", true},
    };
    for (const auto& c : cases) {
        // Removing the marker first makes its presence prove that this case started the program.
        fs::remove(host(kRebootMarker));
        EXPECT_EQ(run("reboot", c.arg), c.reply) << c.arg;
        EXPECT_EQ(fs::exists(host(kRebootMarker)), c.reboots) << c.arg;
    }
    EXPECT_EQ(read(kRebootMarker), "reboot\n");
    // Without the reboot program nothing reaches the host: the run fails.
    fs::remove(host(kRebootMarker));
    fs::remove(host("/sbin/reboot"));
    EXPECT_EQ(run("reboot", "soft"), "");
    EXPECT_FALSE(fs::exists(host(kRebootMarker)));
}

}  // namespace
