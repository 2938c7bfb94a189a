// typelink on EEPROM images under a test root: the stored type it keeps or
// repairs, the program links and the definition link it makes, and what it
// says when a link cannot be made.
#include "typelink.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "device/eeprom.h"
#include "device/sysdb.h"
#include "eeprom_env.h"
#include "platform/eeprom_window.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kSystemType = kSysDbBase + offsetof(SysInfo, systemType);
constexpr uint32_t kChassisType = kSysDbBase + offsetof(SysInfo, chassisType);
constexpr const char* kOldDef = "old.xml";

std::string at(const char* boardPath) {
    return devtest::root() + boardPath;
}

// A text field as a unit stores it: the same bytes in the EEPROM cells and
// in the shared image. bytes may run past the 20 characters of the field.
void store(uint32_t offset, const std::string& bytes) {
    std::string field = bytes;
    if (field.size() < 20) field.resize(20, '\0');
    devtest::putImage(offset, field.data(), field.size());
    std::fstream w(plat::eepromWindowFile(), std::ios::in | std::ios::out | std::ios::binary);
    w.seekp(offset);
    w.write(field.data(), std::streamsize(field.size()));
}

std::string field(const std::vector<uint8_t>& bytes, uint32_t offset) {
    return std::string(bytes.begin() + offset, bytes.begin() + offset + 20);
}

std::string linkOf(const std::string& name) {
    std::error_code ec;
    return fs::read_symlink(at("/bin/Zelv/") + name, ec).string();
}

std::string defLink() {
    std::error_code ec;
    return fs::read_symlink(at("/bin/Zelv/def/ZelVanta.xml"), ec).string();
}

// A root as the launcher leaves it before typelink: its own links, an
// older definition link.
void freshRoot() {
    std::error_code ec;
    fs::remove_all(at("/bin"), ec);
    fs::create_directories(at("/bin/Zelv/def"));
    fs::create_symlink("clnt-other", at("/bin/Zelv/clnt"));
    fs::create_symlink(kOldDef, at("/bin/Zelv/def/ZelVanta.xml"));
}

struct Outcome {
    int status;
    std::string out;
};

Outcome typelink() {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    int status = typelink_run(out);
    std::fclose(out);
    Outcome r{status, std::string(text, size)};
    std::free(text);
    return r;
}

struct TypeCase {
    const char* name;
    std::string stored;
    std::string chassis;
    const char* suffix;        // of the program links
    const char* def;           // the definition link afterwards
    bool repaired;             // VORN stored and announced
    const char* extraMessage;  // besides the repair's, or ""
};

void PrintTo(const TypeCase& c, std::ostream* os) {
    *os << c.name;
}

class TypelinkTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(TypelinkTest, LinksTheBuildsAndTheDefinitionsOfTheStoredType) {
    const TypeCase& c = GetParam();
    freshRoot();
    store(kSystemType, c.stored);
    store(kChassisType, c.chassis);

    Outcome r = typelink();
    EXPECT_EQ(r.status, 0) << r.out;
    std::string want = c.repaired ? "Set system type to default VORN\n" : "";
    want += c.extraMessage;
    EXPECT_EQ(r.out, want);
    for (const char* name : {"clnt", "lc", "snmpd", "http"})
        EXPECT_EQ(linkOf(name), std::string(name) + "-" + c.suffix) << name;
    EXPECT_EQ(defLink(), c.def);
    // No temporary link is left beside them.
    for (const auto& e : fs::directory_iterator(at("/bin/Zelv")))
        EXPECT_EQ(e.path().string().find(".typelink"), std::string::npos) << e.path();

    // The stored type: as it was, or VORN zero-padded over the whole field
    // in the cells and in the image.
    std::string repaired("VORN", 4);
    repaired.resize(20, '\0');
    std::string before = c.stored.substr(0, 20);
    before.resize(20, '\0');
    std::string cells = field(devtest::windowBytes(), kSystemType);
    std::string image(reinterpret_cast<const char*>(devtest::image()) + kSystemType, 20);
    EXPECT_EQ(cells, c.repaired ? repaired : before);
    EXPECT_EQ(image, c.repaired ? repaired : before);

    // A second run makes the same links and says nothing new.
    Outcome again = typelink();
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, c.extraMessage);
    for (const char* name : {"clnt", "lc", "snmpd", "http"})
        EXPECT_EQ(linkOf(name), std::string(name) + "-" + c.suffix) << name;
    EXPECT_EQ(defLink(), c.def);
}

INSTANTIATE_TEST_SUITE_P(
    Types, TypelinkTest,
    ::testing::Values(
        TypeCase{"LowerCaseMorvessa", "morvessa", "Morvessa", "morv", "Morvessa.xml", false, ""},
        TypeCase{"Ondessa", "Ondessa", "Ondessa", "morv", "Ondix.xml", false, ""},
        TypeCase{"Vorn", "VORN", "VORN", "morv", "Vorn.xml", false, ""},
        TypeCase{"SoloListedModel", "SOLO", "SR-PIN", "solo", "srpin.xml", false, ""},
        TypeCase{"SoloModelWithoutFile", "SOLO", "Unknown", "solo", kOldDef, false,
                 "No chassis name found\n"},
        TypeCase{"SoloUnlistedModel", "SOLO", "XR-9000", "solo", kOldDef, false, ""},
        TypeCase{"SoloInvalidModel", "Solo", "SR/PIN", "solo", kOldDef, false, ""},
        TypeCase{"Rack", "Rack", "VORN", "morv", "Vorn.xml", true, ""},
        TypeCase{"Empty", "", "VORN", "morv", "Vorn.xml", true, ""},
        TypeCase{"TwentyOneCharacters", "Morvessa-and-so-on-21", "VORN", "morv", "Vorn.xml", true,
                 ""},
        TypeCase{"InvalidCharacter", "Morv/ssa", "VORN", "morv", "Vorn.xml", true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A read-only /bin/Zelv: every link that cannot be made is named with its
// error, the old links stay, and the status says so.
TEST(Typelink, ReadOnlyProgramFolderIsReported) {
    freshRoot();
    store(kSystemType, "Morvessa");
    store(kChassisType, "Morvessa");
    std::string outFile = at("/typelink.out");
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Root writes through permissions: a read-only bind mount in a mount
        // namespace of this child alone holds it back.
        std::string bin = at("/bin");
        if (::geteuid() == 0) {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(bin.c_str(), bin.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
                ::mount(nullptr, bin.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) !=
                    0)
                ::_exit(100);
        } else if (::chmod((bin + "/Zelv").c_str(), 0555) != 0 ||
                   ::chmod((bin + "/Zelv/def").c_str(), 0555) != 0) {
            ::_exit(100);
        }
        FILE* out = std::fopen(outFile.c_str(), "w");
        if (!out) ::_exit(101);
        int rc = typelink_run(out);
        std::fclose(out);
        ::_exit(rc & 0xff);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_LT(WEXITSTATUS(status), 100) << "could not make /bin read-only";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream in(outFile);
    std::string out((std::istreambuf_iterator<char>(in)), {});
    for (const char* path : {"/bin/Zelv/clnt", "/bin/Zelv/lc", "/bin/Zelv/snmpd", "/bin/Zelv/http",
                             "/bin/Zelv/def/ZelVanta.xml"})
        EXPECT_NE(out.find(std::string("typelink: cannot link ") + path), std::string::npos)
            << path << "\n"
            << out;
    EXPECT_NE(out.find(std::strerror(::geteuid() == 0 ? EROFS : EACCES)), std::string::npos) << out;
    ::chmod(at("/bin/Zelv").c_str(), 0755);
    ::chmod(at("/bin/Zelv/def").c_str(), 0755);
    EXPECT_EQ(linkOf("clnt"), "clnt-other");
    EXPECT_EQ(defLink(), kOldDef);
}

// A missing program folder is no better than a read-only one.
TEST(Typelink, MissingProgramFolderIsReported) {
    std::error_code ec;
    fs::remove_all(at("/bin"), ec);
    store(kSystemType, "VORN");
    store(kChassisType, "VORN");
    Outcome r = typelink();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("typelink: cannot link /bin/Zelv/lc to lc-morv: No such file"),
              std::string::npos)
        << r.out;
}

}  // namespace
