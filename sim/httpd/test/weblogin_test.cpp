// The HTTP server's login file under a root of its own.
#include "weblogin.h"

#include <crypt.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "testsupport/temp_root.h"

namespace {

// Runs the weblogin functions against a login file in a temporary root and judges them by reading
// that file back. Each test gets a fresh fixture and so starts without logins. The path built here
// from the root's directory must be the one weblogin reaches through plat::rootPath, or the checks
// would look at another file.
class WebLoginTest : public ::testing::Test {
   protected:
    void SetUp() override { ASSERT_TRUE(tmp_.ok()); }
    std::string file() const { return root_ + weblogin::kLoginFile; }
    // A missing file and an empty one both give "".
    std::string text() const {
        std::ifstream in(file());
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::map<std::string, std::string> hashes() const {
        std::map<std::string, std::string> m;
        std::istringstream in(text());
        for (std::string l; std::getline(in, l);)
            m[l.substr(0, l.find(':'))] = l.substr(l.find(':') + 1);
        return m;
    }
    // The stored hash serves as the setting: crypt_r takes the method and salt from its start, so
    // the right password yields the same text again.
    static bool checks(const std::string& hash, const std::string& password) {
        crypt_data d{};
        const char* h = crypt_r(password.c_str(), hash.c_str(), &d);
        return h && hash == h;
    }
    // Must stay ahead of root_, which is initialized from it.
    testsupport::TempRoot tmp_{"weblogin", {"/etc/zelv"}};
    const std::string root_ = tmp_.dir();
};

TEST_F(WebLoginTest, StoresSaltedHashesOnlyAndReplacesOrRemovesOneLine) {
    std::string why;
    ASSERT_TRUE(weblogin::ensureFile(why)) << why;
    EXPECT_EQ(text(), "");
    ASSERT_TRUE(weblogin::setPassword("admin", "s3cret", why)) << why;
    ASSERT_TRUE(weblogin::setPassword("viewer", "s3cret", why)) << why;
    auto h = hashes();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_TRUE(checks(h["admin"], "s3cret"));
    EXPECT_FALSE(checks(h["admin"], "other"));
    // rfind with position 0 tests the start only: "$6$" marks SHA-512 crypt.
    EXPECT_EQ(h["admin"].rfind("$6$", 0), 0u);
    EXPECT_NE(h["admin"], h["viewer"]) << "same password, same salt";
    EXPECT_EQ(text().find("s3cret"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_TRUE(weblogin::setPassword("admin", "new-one", why)) << why;
    // h is a copy taken from the file, so it is read anew after the change.
    h = hashes();
    EXPECT_EQ(h.size(), 2u);
    EXPECT_TRUE(checks(h["admin"], "new-one"));
    EXPECT_TRUE(checks(h["viewer"], "s3cret"));

    ASSERT_TRUE(weblogin::removeUser("viewer", why)) << why;
    EXPECT_EQ(hashes().count("viewer"), 0u);
    // The line is already gone, so a second removal has to fail.
    EXPECT_FALSE(weblogin::removeUser("viewer", why));
    ASSERT_TRUE(weblogin::ensureFile(why));
    EXPECT_EQ(hashes().size(), 1u) << "an existing file is kept";
}

TEST_F(WebLoginTest, RefusesNamesAndPasswordsThatWouldBreakTheFile) {
    std::string why;
    // The last name has 21 characters, one over the limit.
    for (const char* name : {"", "a:b", "a b", "line\nend", "abcdefghijklmnopqrstu"})
        EXPECT_FALSE(weblogin::setPassword(name, "pw", why)) << name;
    EXPECT_FALSE(weblogin::setPassword("admin", "", why));
    EXPECT_FALSE(weblogin::setPassword("admin", "two\nlines", why));
    // Refusals come before any write, so not even an empty file appears.
    EXPECT_FALSE(std::filesystem::exists(file()));
}

}  // namespace
