// Small text helpers of the tests: a whole file as text, and how often a
// text holds another.
#pragma once

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>

namespace msgtest {

// The file's contents; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// How many times `what` starts in `text` (overlaps counted).
inline size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace msgtest
