// Provision specs: the spec's fields and its option groups.
#include "provspec.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kSpecWordMax = 19;

// A run of blanks counts as one separator, so no returned word is empty, and a blank text gives no
// words.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = text.find_first_not_of(" \t", at)) != std::string::npos) {
        size_t end = text.find_first_of(" \t", at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

bool parseInt(const std::string& w, int* v) {
    char* end = nullptr;
    long n = std::strtol(w.c_str(), &end, 10);
    // strtol clamps a number too large for long, which these limits then reject, and the check
    // comes before the narrowing to int. On failure *v keeps its old value.
    if (end == w.c_str() || n < -1000000 || n > 1000000) return false;
    *v = int(n);
    return true;
}

}  // namespace

bool http_readProvSpec(const char* http, ProvSpec* spec) {
    if (!http || !spec || !*http) return false;
    // The length is capped at the field's size, so a field filled to its last byte without a
    // terminator is not read past its end.
    const std::string text(http, strnlen(http, sizeof(AttrCli::http)));
    const size_t bracket = text.find('[');
    const std::vector<std::string> w = words(text.substr(0, bracket));
    *spec = ProvSpec{};
    // For example, 2 input range 57 [A 0|10|1] gives groups 2, type input, kind range, link 57 and
    // the rest from the bracket on. The spec has already been reset, so a false return can leave
    // it partly filled.
    if (w.size() < 3 || !parseInt(w[0], &spec->groups) || w[1].size() > kSpecWordMax ||
        w[2].size() > kSpecWordMax)
        return false;
    spec->type = w[1];
    spec->kind = w[2];
    spec->haveLink = w.size() >= 4 && parseInt(w[3], &spec->link);
    if (!spec->haveLink) spec->link = -1;
    if (bracket != std::string::npos) spec->rest = text.substr(bracket);
    return true;
}

int http_parse_input_range(const char* text, ProvGroup* groups) {
    if (!text || !groups) return -1;
    for (int g = 0; g < kProvGroupsMax; g++) groups[g] = ProvGroup{};
    const std::string all(text);
    int g = 0;
    size_t at = all.find('[');
    while (at != std::string::npos && g < kProvGroupsMax) {
        size_t next = all.find('[', at + 1);
        const std::string piece =
            all.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        // Only the first two words are used, the label and the option list, so an option cannot
        // hold blanks.
        const std::vector<std::string> w = words(piece);
        ProvGroup& grp = groups[g++];
        if (!w.empty()) grp.label = w[0];
        // In a group without options the closing bracket hangs on the label itself: [NULL] gives
        // the label NULL.
        if (w.size() == 1 && !grp.label.empty() && grp.label.back() == ']') grp.label.pop_back();
        std::string list = w.size() > 1 ? w[1] : "";
        if (!list.empty() && list.back() == ']') list.pop_back();
        if (grp.label.size() > kProvTextMax) return -1;
        size_t from = 0;
        while (!list.empty()) {
            // A list of 0|10|1 yields 0, 10 and 1, while a||b yields just a.
            size_t bar = list.find('|', from);
            std::string opt =
                list.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
            if (opt.empty()) break;  // the options end at the first empty one
            // Tested before adding, so a tenth option fits and an eleventh fails the whole text;
            // groups parsed earlier stay filled.
            if (opt.size() > kProvTextMax || grp.options.size() == kProvOptionsMax) return -1;
            grp.options.push_back(opt);
            if (bar == std::string::npos) break;
            from = bar + 1;
        }
        at = next;
    }
    return 0;
}

bool http_provGroups(const ProvSpec& spec, ProvGroup (&groups)[kProvGroupsMax]) {
    // Callers index groups by this count, so it is checked against the array's size before they
    // do.
    if (spec.rest.empty() || spec.groups < 1 || spec.groups > kProvGroupsMax) return false;
    return http_parse_input_range(spec.rest.c_str(), groups) == 0;
}

std::string http_rangeWord(const ProvGroup& g, size_t option) {
    if (option >= g.options.size()) return "";
    const std::vector<std::string> w = words(g.options[option]);
    return w.empty() ? "" : w[0].substr(0, kProvRangeMax);
}
