// The controls of the system command page's form of a row, chosen by its
// provision spec.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "httpd.h"
#include "provspec.h"

namespace {

// The current value's first character when the row's link names itself.
std::string linkedFirstChar(const AttrCli* row, const ProvSpec& spec) {
    // A row linked to its own code gets its present value as the checked option. Any other link,
    // or none, gives an empty string, which no option equals because parsed options are never
    // empty.
    if (spec.link <= 0 || spec.link != row->baseCode) return "";
    // One entry per channel: the formatting fills every channel's entry.
    constexpr size_t kEntry = 20;
    std::vector<char> values(size_t(std::max(1, row->numIndex)) * kEntry, '\0');
    char out[160];
    http_format_outputInterface(row, out, sizeof out, 0, int(system_compat), values.data(), kEntry);
    // Just the first character of the first channel's entry is kept: a value starting with 3
    // selects the option written as 3.
    return std::string(values.data(), values[0] ? 1 : 0);
}

void labelCell(PageOut& out, const ProvGroup& g) {
    if (g.label != "NULL")
        http_put(out, "\t\t\t<td class=\"td_listname\"><pre>%s</pre></td>\n", esc(g.label).c_str());
}

}  // namespace

int http_createProvisionOptions(PageOut& out, const AttrCli* row) {
    if (!row || !row->http[0]) return -1;
    ProvSpec spec;
    if (!http_readProvSpec(row->http, &spec)) return -1;
    const std::string current = linkedFirstChar(row, spec);
    // A spec of another type has no value control. It returns 0 before its groups are parsed, so
    // bad groups do not make it fail.
    if (spec.type != "input") return 0;
    ProvGroup groups[kProvGroupsMax];
    if (!http_provGroups(spec, groups)) return -1;
    const bool radio = spec.kind == "radio", text = spec.kind == "text",
               hidden = spec.kind == "hidden-text", index = spec.kind == "radio-index";
    // A kind not handled below, range among them, is refused here, while nothing has been written
    // yet.
    if (!radio && !text && !hidden && !index) return -1;

    // The hidden-text branch leaves this count alone, so a spec that holds nothing but hidden
    // values returns 0.
    int visible = 0;
    if (index)
        http_put(out,
                 "\t\t\t<td><input type=\"hidden\" id=\"td_indexList%s%d\" name=\"ifIndex\" "
                 "value=\"%d\" /></td>\n",
                 esc(row->baseLabel).c_str(), row->numIndex, row->numIndex);
    // http_provGroups has held the count to 1..4, so the index stays inside groups. A count above
    // the groups actually present meets empty records, which have no options.
    for (int g = 0; g < spec.groups; g++) {
        const ProvGroup& grp = groups[g];
        if (radio || index) labelCell(out, grp);
        for (const std::string& o : grp.options) {
            const std::string v = esc(o);
            if (radio) {
                http_put(out,
                         "\t\t\t<td class=\"td_listname\"><input type=\"radio\" name=\"cvalue\" "
                         "value=\"%s\"/><pre>%s</pre></td>\n",
                         v.c_str(), v.c_str());
                visible++;
            } else if (text) {
                http_put(out,
                         "\t\t\t<td><input type=\"text\" name=\"cvalue\" "
                         "value=\"%s\"/><pre>%s</pre></td>\n",
                         v.c_str(), v.c_str());
                visible++;
            } else if (hidden) {
                http_put(out,
                         "\t\t\t<td><input type=\"hidden\" name=\"cvalue\" value=\"%s\" /></td>\n",
                         v.c_str());
            } else {
                // The raw option is compared, not its escaped form v, because current is raw as
                // well.
                http_put(out,
                         o == current
                             ? "\t\t\t<td class=\"td_listname\"><input type=\"radio\" "
                               "name=\"cvalue\" value=\"%s\" checked /><pre>%s</pre></td>\n"
                             : "\t\t\t<td class=\"td_listname\"><input type=\"radio\" "
                               "name=\"cvalue\" value=\"%s\"  /><pre>%s</pre></td>\n",
                         v.c_str(), v.c_str());
            }
        }
    }
    return visible;
}
