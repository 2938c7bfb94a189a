// A chassis root with the stand-ins of the outside programs, for the tests
// that run commands. One root serves the whole test process and is removed
// at its end: the process's log file, opened in the first root that logs,
// stays readable for the tests that come later. ZELV_ROOT points at it
// while a fixture lives and is restored afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "standins.h"

namespace msgtest {

class StandinRootEnv : public ::testing::Environment {
   public:
    // Made at the first test that needs it, so that processes which run no
    // such test (death-test children among them) leave nothing behind.
    const std::string& dir() {
        if (dir_.empty()) {
            char d[] = "/tmp/cmdtest.XXXXXX";
            if (mkdtemp(d)) dir_ = d;
        }
        return dir_;
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

   private:
    std::string dir_;
};

inline StandinRootEnv* const gStandinRoot =
    static_cast<StandinRootEnv*>(::testing::AddGlobalTestEnvironment(new StandinRootEnv));

class StandinRoot : public ::testing::Test {
   protected:
    void SetUp() override {
        const char* old = std::getenv("ZELV_ROOT");
        if (old) oldRoot_ = old;
        root_ = gStandinRoot->dir();
        ASSERT_FALSE(root_.empty());
        ASSERT_TRUE(installStandins(root_, ZELV_STANDIN));
        namespace fs = std::filesystem;
        for (const char* p : {"/etc", "/mnt/user1"}) {
            fs::remove_all(root_ + p);
            fs::create_directories(root_ + p);
        }
        fs::remove(root_ + kStandinJournal);
        setenv("ZELV_ROOT", root_.c_str(), 1);
    }
    void TearDown() override {
        if (oldRoot_)
            setenv("ZELV_ROOT", oldRoot_->c_str(), 1);
        else
            unsetenv("ZELV_ROOT");
    }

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
    std::optional<std::string> oldRoot_;
};

}  // namespace msgtest
