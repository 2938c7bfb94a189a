// A chassis root with the stand-ins of the outside programs, for the tests
// that run commands. One root serves the whole test process and is removed
// at its end: the process's log file, opened in the first root that logs,
// stays readable for the tests that come later. ZELV_ROOT points at it
// while a fixture lives and is restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "standins.h"
#include "testsupport/temp_root.h"

namespace msgtest {

class StandinRootEnv : public ::testing::Environment {
   public:
    // Made at the first test that needs it, so that processes which run no
    // such test (death-test children among them) leave nothing behind.
    const std::string& dir() {
        if (!dir_) dir_ = std::make_unique<testsupport::TempDir>("cmdtest");
        return dir_->path();
    }
    void TearDown() override { dir_.reset(); }

   private:
    std::unique_ptr<testsupport::TempDir> dir_;
};

inline StandinRootEnv* const gStandinRoot =
    static_cast<StandinRootEnv*>(::testing::AddGlobalTestEnvironment(new StandinRootEnv));

class StandinRoot : public ::testing::Test {
   protected:
    void SetUp() override {
        root_ = gStandinRoot->dir();
        ASSERT_FALSE(root_.empty());
        ASSERT_TRUE(installStandins(root_, ZELV_STANDIN));
        namespace fs = std::filesystem;
        for (const char* p : {"/etc", "/mnt/user1"}) {
            fs::remove_all(root_ + p);
            fs::create_directories(root_ + p);
        }
        fs::remove(root_ + kStandinJournal);
        env_.emplace(root_);
    }
    void TearDown() override { env_.reset(); }

    std::string host(const std::string& boardPath) const { return root_ + boardPath; }
    void put(const std::string& boardPath, const std::string& text) const {
        std::ofstream(host(boardPath)) << text;
    }
    std::string readFile(const std::string& boardPath) const {
        std::ifstream in(host(boardPath));
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string journal() const { return readFile(kStandinJournal); }

    std::string root_;
    std::optional<testsupport::RootEnv> env_;
};

}  // namespace msgtest
