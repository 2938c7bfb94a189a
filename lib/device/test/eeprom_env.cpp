/*
 * Gives one test process its own board: a temporary directory, a file that stands for the EEPROM
 * cells, a shared memory image and a named semaphore. A googletest environment, registered before
 * main runs, builds these ahead of the first test and removes them after the last. The helpers
 * then work on two separate stores, the shared image and the files under the root, and turn board
 * paths into host paths by putting the root in front. The root's path is shared state: it is empty
 * before set-up and after removal, so paths must not be built at those times.
 */
#include "eeprom_env.h"

#include <fcntl.h>
#include <pinctl/segment.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "device/eeprom.h"
#include "device/md5.h"
#include "device/sysdb.h"
#include "platform/eeprom_window.h"
#include "testsupport/ipc_cleanup.h"
#include "testsupport/temp_root.h"

namespace devtest {

namespace {

// Owns the directory; resetting it is what removes the files.
std::unique_ptr<testsupport::TempRoot> gTemp;
std::string gRoot;
std::string gSem;

class EepromEnv : public ::testing::Environment {
   public:
    void SetUp() override {
        gTemp.reset(
            new testsupport::TempRoot("devtest", {"/usr/lib", "/dev", "/etc/zelv", "/var/log"}));
        ASSERT_TRUE(gTemp->ok());
        gRoot = gTemp->dir();
        // The segment is identified by this file and a project id, so the file has to exist before
        // the image is first used.
        std::ofstream(gRoot + pinctl::kShmKeyPath).put('\0');
        std::ofstream(plat::eepromWindowFile(), std::ios::binary) << std::string(kEepromSize, '\0');
        // The process id keeps test programs that run at the same time from sharing one semaphore.
        gSem = "/devtest-" + std::to_string(getpid());
        eepromSemNameForTest(gSem.c_str());
    }
    void TearDown() override { removeRoot(); }
};

// Initialised before main, so the environment is known by the time the tests start.
const bool gRegistered = [] {
    registerEnvironment();
    return true;
}();

}  // namespace

const std::string& root() {
    return gRoot;
}
std::string semName() {
    return gSem;
}

void removeRoot() {
    // An empty root means there is nothing to remove, which makes a second call harmless, for
    // example tear-down after a direct call.
    if (gRoot.empty()) return;
    // Must come before the directory goes, because the segment is looked up through the key file
    // inside it.
    testsupport::removeSegment(gRoot + pinctl::kShmKeyPath, pinctl::kShmProjectId);
    sem_unlink(gSem.c_str());
    gTemp.reset();
    gRoot.clear();
}

void registerEnvironment() {
    // A static inside the function registers once however many callers there are, and also works
    // when another file's initialiser calls it first. The framework takes ownership of the object
    // and sets environments up in the order they were added.
    static const bool registered = [] {
        ::testing::AddGlobalTestEnvironment(new EepromEnv);
        return true;
    }();
    (void)registered;
}

unsigned char* image() {
    return get_shm_eepromp();
}

// Reads the cells from the file and not from the shared image, so a test can tell what was really
// written through.
std::vector<uint8_t> windowBytes() {
    std::ifstream in(plat::eepromWindowFile(), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Changes the shared image alone; the window file keeps its bytes. The range is not checked, so
// offset + n must stay within kEepromSize.
void putImage(uint32_t offset, const void* bytes, size_t n) {
    std::memcpy(image() + offset, bytes, n);
}

void putUser(int row, const std::string& name, uint32_t perm) {
    UserEntry e{};
    // A longer name is cut to leave room for the terminator, which the zeroed entry supplies.
    std::memcpy(e.name, name.data(), std::min(name.size(), sizeof e.name - 1));
    setBe32(e.permission, perm);
    setBe32(e.used, 1);
    putImage(kSysDbBase + offsetof(SysInfo, user) + sizeof e * row, &e, sizeof e);
}

void clearImage() {
    std::memset(image(), 0, kEepromSize);
}

std::string host(const std::string& boardPath) {
    return root() + boardPath;
}

std::string read(const std::string& boardPath) {
    std::ifstream in(host(boardPath));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void put(const std::string& boardPath, const std::string& text, mode_t mode) {
    std::filesystem::create_directories(std::filesystem::path(host(boardPath)).parent_path());
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // mode changes. Setting the mode separately makes it exact, whatever the umask.
    std::ofstream(host(boardPath), std::ios::trunc) << text;
    ::chmod(host(boardPath).c_str(), mode);
}

std::string md5(const std::string& text) {
    Md5 m;
    m.update(text.data(), text.size());
    return m.hex();
}

bool logHas(const std::string& text) {
    std::ifstream in(gRoot + "/var/log/zelv.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str().find(text) != std::string::npos;
}

}  // namespace devtest
