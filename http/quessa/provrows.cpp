// The per-channel setting forms of one settable attribute of a slot's
// card: a range (slider and text box) or radio buttons, as its provision
// spec says. An unusable spec writes nothing: the caller then writes the
// free-text form.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "httpd.h"
#include "msg/replies.h"
#include "pagegen.h"
#include "pagewriters.h"
#include "provspec.h"

namespace {

constexpr size_t kValueMax = 160;
constexpr size_t kChannelValueMax = 20;  // 19 characters and the end

// The current value of the first `channels` channels of a row, as the page
// shows it (empty past the row's own channels). The formatting fills one
// entry for each of the row's own channels, so the buffer holds the larger
// of the two counts.
std::vector<std::string> channelValues(const AttrCli& a, int slot, int channels) {
    const int filled = std::max(1, a.numIndex);
    std::vector<char> values(size_t(std::max(channels, filled)) * kChannelValueMax, '\0');
    char out[kValueMax];
    http_format_outputInterface(&a, out, sizeof out, slot, int(system_compat), values.data(),
                                kChannelValueMax);
    std::vector<std::string> v;
    for (int k = 0; k < channels; k++) v.emplace_back(values.data() + size_t(k) * kChannelValueMax);
    return v;
}

// Groups the spec really holds (a larger group count leaves the rest out).
int heldGroups(const ProvSpec& spec) {
    // A spec that announces 3 groups but has two opening brackets gives 2 here, so the caller
    // draws no blank cells for a group that is not there.
    return int(std::min<size_t>(size_t(kProvGroupsMax),
                                size_t(std::count(spec.rest.begin(), spec.rest.end(), '['))));
}

// The slider is named cvalue plus the id, and the text box the caller writes is amount plus the
// same id; each copies its value to the other through those names. A bound missing from the group
// becomes an empty attribute.
void rangeGroup(PageOut& out, const ProvGroup& g, const std::string& id, const std::string& shown) {
    const std::string min = esc(http_rangeWord(g, 0)), max = esc(http_rangeWord(g, 1)),
                      step = esc(http_rangeWord(g, 2));
    if (g.label != "NULL")
        http_put(out, "\t\t\t<div class=\"rTableCell\"><pre>%s</pre></div>\n",
                 esc(g.label).c_str());
    http_put(out, "\t\t\t<div class=\"rTableCell\"><pre>%s</pre></div>\n", min.c_str());
    http_put(
        out,
        "\t\t\t<div class=\"rTableCell\"><input type=\"range\" name=\"cvalue%s\" id=\"cvalue%s\" "
        "min=\"%s\" max=\"%s\" step=\"%s\" oninput=\"amount%s.value=cvalue%s.value\" "
        "value=\"%s\" /></div>\n",
        id.c_str(), id.c_str(), min.c_str(), max.c_str(), step.c_str(), id.c_str(), id.c_str(),
        shown.c_str());
    http_put(out, "\t\t\t<div class=\"rTableCell\"><pre>%s</pre></div>\n", max.c_str());
}

}  // namespace

void http_slotSubmitCell(PageOut& out) {
    http_put(
        out,
        "\t\t\t<div class=\"rTableCell\"><input type=\"submit\" value=\"Submit\" name=\"Submit\" "
        "onclick=\"document.body.style.cursor='wait';return true;\" /></div>\n");
}

int http_genProvisionChannelRows(PageOut& out, const AttrCli* row, int slot,
                                 const AttrCliTable* table) {
    if (!row || !row->http[0] || !table) return -1;
    ProvSpec spec;
    if (!http_readProvSpec(row->http, &spec)) return -1;
    // A type other than input passes the check below, and each channel then gets a form with no
    // value control, just the hidden fields and Submit.
    const bool input = spec.type == "input";
    ProvGroup groups[kProvGroupsMax];
    const bool range = spec.kind == "range", radio = spec.kind == "radio";
    // The spec is the same for every channel: an unusable one is known
    // before anything is written.
    if (input && (!http_provGroups(spec, groups) || (!range && !radio))) return -1;

    const int channels = std::max(1, row->numIndex);
    const std::vector<std::string> current = channelValues(*row, slot, channels);
    const int held = std::min(spec.groups, heldGroups(spec));
    int link = spec.link;
    const std::string label = esc(row->baseLabel);

    // Each channel has a form of its own, so a Submit posts the value and ifIndex of that channel
    // alone.
    for (int k = 1; k <= channels; k++) {
        http_put(out, "\t\t<div class=\"rTableRow\">\n");
        http_put(out,
                 "\t\t<form name=\"%s\" action=\"/cgi-bin/http-server\" method=\"post\" "
                 "target=\"iframe_contents\" >\n",
                 label.c_str());
        http_put(out, "\t\t\t<div class=\"rTableCell\">\n");
        http_put(out, "\t\t\t\t<input type=\"hidden\" name=\"slot-id\" value=\"%d\"/>\n", slot);
        // The request server's source table matches this value to pick serveCommand; changed here
        // alone, the post would be answered as an unknown request.
        http_put(out, "\t\t\t\t<input type=\"hidden\" name=\"source\" value=\"slot-command\"/>\n");
        http_put(out, "\t\t\t\t<input type=\"hidden\" name=\"command-name\" value=\"%s\"/>\n",
                 label.c_str());
        http_put(out, "\t\t\t</div>\n");
        // The cell opened in either branch is closed by the write of the hidden ifIndex field
        // below, so these writes must stay together.
        if (row->numIndex >= 2)
            http_put(out, "\t\t\t<div class=\"rTableCell\"><pre>Channel %d</pre>", k);
        else
            http_put(out, "\t\t\t<div class=\"rTableCell\">");
        http_put(out,
                 "<input type=\"hidden\" id=\"td_indexList%s%d\" name=\"ifIndex\" value=\"%d\" "
                 "/></div>\n",
                 label.c_str(), k, k);

        std::string linked;
        // The linked row's value for this same channel picks the range group to draw. The first
        // row with that code decides; without such a row linked stays empty and a range form gets
        // no slider.
        if (link > 0) {
            for (int i = 0; i < table->count && i < kMaxAttrs; i++) {
                if (table->attr[i].baseCode != link) continue;
                const std::vector<std::string> v = channelValues(table->attr[i], slot, channels);
                linked = v[size_t(k) - 1];
                if (linked == kAnsNA) link = -1;  // off for this and the later channels
                break;
            }
        }

        if (input && range) {
            char id[16];
            // Row code and channel together make the id that ties the text box to its slider: code
            // 12, channel 3 gives 123.
            std::snprintf(id, sizeof id, "%d%d", row->baseCode, k);
            std::string shown = current[size_t(k) - 1];
            if (shown == kAnsNA) shown = "-99";
            // An HTML number may not begin with a plus sign, so +3.5 goes into both controls as
            // 3.5.
            if (!shown.empty() && shown[0] == '+') shown.erase(0, 1);
            shown = esc(shown);
            http_put(out,
                     "\t\t\t<div class=\"rTableCell\"><input type=\"text\" id=\"amount%s\" "
                     "name=\"amount%s\" size=\"5\" onchange=\"cvalue%s.value=amount%s.value\" "
                     "value=\"%s\" ></div>\n",
                     id, id, id, id, shown.c_str());
            for (int g = 0; g < held; g++) {
                // With a link of -1, from the spec or switched off above, the first group applies
                // whatever its label is.
                if (link == -1) {
                    rangeGroup(out, groups[g], id, shown);
                    break;
                }
                // With groups [A 0|10|1] and [B 0|20|1] and a linked value of B, only the second
                // is drawn: a slider from 0 to 20 in steps of 1. Both sides of the comparison are
                // unescaped.
                if (!linked.empty() && groups[g].label == linked)
                    rangeGroup(out, groups[g], id, shown);
            }
        } else if (input && radio) {
            // Radio forms do not use the link: the options of every held group are written under
            // the one name cvalue, so a single choice is made across all the groups.
            for (int g = 0; g < held; g++) {
                if (groups[g].label != "NULL")
                    http_put(out, "\t\t\t<div class=\"rTableCell\">%s</div>\n",
                             esc(groups[g].label).c_str());
                for (const std::string& o : groups[g].options) {
                    const std::string v = esc(o);
                    // A channel value keeps up to 19 characters, the longest option
                    // http_parse_input_range accepts, so any option can be compared whole.
                    http_put(
                        out,
                        "\t\t\t<div class=\"rTableCell\"><input type=\"radio\" name=\"cvalue\" "
                        "value=\"%s\"%s/><pre>%s</pre></div>\n",
                        v.c_str(), o == current[size_t(k) - 1] ? " checked" : "", v.c_str());
                }
            }
        }
        http_slotSubmitCell(out);
        http_put(out, "\t\t</form>\n");
        http_put(out, "\t\t</div>\n");
    }
    return 0;
}
