// What a module's settings take: read at plug-in from the card's definition
// file, the choices of a radio spec, the bounds of a range spec (its group
// chosen by the linked setting's value) or, without a spec, a number. A
// written value outside them is refused and the module keeps its value.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "boardsim.h"
#include "device/chassis.h"
#include "msg/defload.h"
#include "provspec.h"

namespace boardsim {

namespace {

struct SettingLabel {
    const char* label;
    int opcode;
};

// The module's settings by the labels that the definition files give them
// (the rows the line-card daemon's "Modify" form writes).
constexpr SettingLabel kSettingLabels[] = {
    {"GainOffset", 15},  {"Gain", 15},         {"GainControl", 16}, {"OPoutPower", 18},
    {"Attenuation", 44}, {"ThresholddBm", 49}, {"Mode", 50},        {"FiberLength", 53},
    {"ChannelMode", 54}, {"GainSet", 56},      {"TestPoint", 57},
};

// A decimal number: a sign, digits, and a fraction after a point.
std::optional<double> numberOf(const std::string& w) {
    size_t i = (!w.empty() && (w[0] == '-' || w[0] == '+')) ? 1 : 0;
    size_t digits = 0;
    bool point = false;
    for (; i < w.size(); ++i) {
        if (w[i] >= '0' && w[i] <= '9')
            ++digits;
        else if (w[i] == '.' && !point)
            point = true;
        else
            return std::nullopt;
    }
    if (digits == 0) return std::nullopt;
    return std::strtod(w.c_str(), nullptr);
}

const AttrCli* rowOfCode(const AttrCli* rows, int n, int code) {
    for (int r = 0; r < n; ++r)
        if (rows[r].baseCode == code) return &rows[r];
    return nullptr;
}

SettingRule ruleOf(const AttrCli& row, const AttrCli* rows, int n) {
    SettingRule rule;
    ProvSpec spec;
    ProvGroup groups[kProvGroupsMax];
    if (!row.http[0] || !http_readProvSpec(row.http, &spec) || spec.type != "input" ||
        !http_provGroups(spec, groups))
        return rule;  // a free-text form: a number
    for (int g = 0; g < spec.groups; ++g) {
        if (spec.kind == "radio") {
            for (const std::string& o : groups[g].options) rule.choices.push_back(o);
        } else if (spec.kind == "range") {
            std::optional<double> lo = numberOf(http_rangeWord(groups[g], 0));
            std::optional<double> hi = numberOf(http_rangeWord(groups[g], 1));
            if (lo && hi) rule.ranges.push_back({groups[g].label, *lo, *hi});
        }
    }
    if (spec.kind == "range" && spec.link > 0)
        if (const AttrCli* linked = rowOfCode(rows, n, spec.link))
            rule.linkOpcode = settingOpcode(linked->baseLabel);
    return rule;
}

}  // namespace

int settingOpcode(const char* label) {
    for (const SettingLabel& s : kSettingLabels)
        if (strcasecmp(s.label, label) == 0) return s.opcode;
    return -1;
}

void loadSettingRules(Module& m, const std::string& defDir, uint32_t compat) {
    m.rules.clear();
    m.ruled = false;
    const char* file = chassis_map_name_to_file(m.model.c_str(), compat);
    if (defDir.empty() || !file) return;
    static AttrCli rows[kMaxAttrs];
    helpOffset = 0;  // the help texts are not kept
    const int n = loadCliDefByParts((defDir + "/" + file).c_str(), rows, DEF_MODE_SLOT, nullptr);
    if (n <= 0) return;
    m.ruled = true;
    for (int r = 0; r < n; ++r) {
        const int op = settingOpcode(rows[r].baseLabel);
        if (rows[r].set && op >= 0) m.rules[op] = ruleOf(rows[r], rows, n);
    }
}

std::optional<std::string> settingTaken(const Module& m, int opcode, size_t channel,
                                        const std::string& value) {
    if (!m.ruled) return value;
    auto r = m.rules.find(opcode);
    if (r == m.rules.end()) return std::nullopt;  // the card offers no such setting
    const SettingRule& rule = r->second;
    const std::optional<double> v = numberOf(value);
    if (!rule.choices.empty()) {
        // A module reads a number, whatever its spelling, and reports it as
        // the card lists it.
        for (const std::string& c : rule.choices) {
            const std::optional<double> cv = numberOf(c);
            if (c == value || (cv && v && *cv == *v)) return c;
        }
        return std::nullopt;
    }
    if (!v) return std::nullopt;
    if (rule.ranges.empty()) return value;
    // A linked range: the group labelled with the linked setting's value on
    // this channel (its first when it has one only); any group when none is.
    std::string linked;
    if (rule.linkOpcode >= 0) {
        auto lv = m.values.find(rule.linkOpcode);
        const std::vector<std::string> t =
            lv == m.values.end() ? std::vector<std::string>{} : tokensOf(lv->second);
        if (!t.empty()) linked = t[std::min(channel, t.size() - 1)];
    }
    bool labelled = false;
    for (const SettingRule::Range& g : rule.ranges) labelled |= g.label == linked;
    for (const SettingRule::Range& g : rule.ranges)
        if ((!labelled || g.label == linked) && *v >= g.min && *v <= g.max) return value;
    return std::nullopt;
}

}  // namespace boardsim
