// What the checks of the definition files share: where a file of sim/def
// is, the words of a value text, and the rule of one row per label.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "msg/defload.h"

namespace deftest {

inline std::string defPath(const char* file) {
    return std::string(ZELV_SOURCE_DIR) + "/sim/def/" + file;
}

// The blank-separated words of a value text.
inline std::vector<std::string> tokensOf(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

// No label stands twice in one table (compared without regard to case).
inline void noLabelTwice(const AttrCli* rows, int n) {
    std::set<std::string> seen;
    for (int r = 0; r < n; ++r) {
        std::string l = rows[r].baseLabel;
        for (char& c : l) c = char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(seen.insert(l).second) << "label twice: " << rows[r].baseLabel;
    }
}

// A row that a listing (information, status, alarm) shows.
inline bool shown(const AttrCli& a) {
    return a.hidden != 1 && (a.isStatus || a.isInfo || a.isAlarm);
}

}  // namespace deftest
