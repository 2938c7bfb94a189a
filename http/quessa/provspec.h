// Provision specs: the `http` text of a definition element that chooses
// the controls of a setting form ("%d %s %s %d" then option groups in
// square brackets).
#pragma once

#include <string>
#include <vector>

#include "msg/defload.h"
#include "pagegen.h"

constexpr int kProvGroupsMax = 4;
constexpr size_t kProvOptionsMax = 10;
constexpr size_t kProvTextMax = 19;   // a label or an option
constexpr size_t kProvRangeMax = 11;  // a minimum, maximum or step

struct ProvGroup {
    std::string label;                 // "NULL": no label cell
    std::vector<std::string> options;  // up to the first empty one
};

struct ProvSpec {
    int groups = 0;
    std::string type;  // "input" gives a value control
    std::string kind;
    int link = -1;  // -1 also when the spec ends before it
    bool haveLink = false;
    std::string rest;  // from the first "[" on, empty when there is none
};

// The four leading fields; false when the group count, type and kind
// cannot be read.
bool http_readProvSpec(const char* http, ProvSpec* spec);
// Splits the groups of text (from its first "[") into groups[0..3]; 0, or
// -1 for a missing argument or a group that does not fit its record (a
// label or option over 19 characters, more than 10 options).
int http_parse_input_range(const char* text, ProvGroup* groups);
// The groups of a usable "input" spec: the count 1..4 and the groups
// parsed; false otherwise.
bool http_provGroups(const ProvSpec& spec, ProvGroup (&groups)[kProvGroupsMax]);
// The first word of an option, at most 11 characters (range bounds).
std::string http_rangeWord(const ProvGroup& g, size_t option);

// The controls of the system command page's form of a row; the number of
// visible controls, or -1 for a missing row or an unusable spec.
int http_createProvisionOptions(PageOut& out, const AttrCli* row);
