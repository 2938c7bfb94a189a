// Sanitizer reports of the programs of one test (see sanitizer.h).
#include "sanitizer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "harness.h"

namespace systest {

namespace fs = std::filesystem;

namespace {

// The options variable of each sanitizer that a build of the project may
// carry; each reads log_path (the report goes to log_path.<pid>).
constexpr const char* kOptionVars[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"};
constexpr const char* kUnset = "\1";

// LeakSanitizer's note that a thread ended while it stopped the process
// for its check at exit ("==P==Unable to get registers from thread T."):
// the check goes on without that thread's registers, and a leak it finds
// is reported in lines of its own, so the note alone reports nothing.
bool threadGoneNote(const std::string& line) {
    const size_t open = line.find("==", 2);
    if (line.rfind("==", 0) != 0 || open == std::string::npos) return false;
    const std::string rest = line.substr(open + 2);
    const std::string note = "Unable to get registers from thread ";
    return rest.rfind(note, 0) == 0 && rest.size() > note.size() + 1 && rest.back() == '.' &&
           rest.find_first_not_of("0123456789", note.size()) == rest.size() - 1;
}

// A report's text without those notes.
std::string withoutThreadGoneNotes(const std::string& text) {
    std::string kept;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (!threadGoneNote(line)) kept += line + "\n";
        at = end + 1;
    }
    return kept.find_first_not_of(" \n") == std::string::npos ? std::string() : kept;
}

}  // namespace

void SanitizerLogs::begin(const std::string& dir) {
    dir_ = dir;
    std::error_code ec;
    fs::create_directories(dir_, ec);
    ASSERT_FALSE(ec) << "mkdir " << dir_ << ": " << ec.message();
    // Sessions run as the operator account and write their reports here too.
    ASSERT_EQ(::chmod(dir_.c_str(), 01777), 0) << "chmod " << dir_ << ": " << std::strerror(errno);
    saved_.clear();
    for (const char* var : kOptionVars) {
        const char* old = std::getenv(var);
        saved_.emplace_back(var, old ? old : kUnset);
        std::string value = old && *old ? std::string(old) + ":" : std::string();
        value += "log_path=" + dir_ + "/report";
        ASSERT_EQ(::setenv(var, value.c_str(), 1), 0) << "setenv " << var;
    }
}

void SanitizerLogs::end() {
    for (auto& [var, value] : saved_) {
        if (value == kUnset)
            ::unsetenv(var.c_str());
        else
            ::setenv(var.c_str(), value.c_str(), 1);
    }
    saved_.clear();
}

std::string SanitizerLogs::reports() const {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_, ec))
        if (e.is_regular_file(ec)) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    std::string all;
    for (const auto& f : files) {
        std::string text = withoutThreadGoneNotes(readFile(f));
        if (!text.empty()) all += f + ":\n" + text + "\n";
    }
    return all;
}

}  // namespace systest
