// The slot pages: the frame page of a slot and its contents page (the
// card's information, status and alarm values and, for a user who may
// write, the provision section), written as a work copy and published by
// a move over the shown page.
#include <unistd.h>

#include <cstring>
#include <string>

#include "device/chassis.h"
#include "httpd.h"
#include "pagegen.h"
#include "pagewriters.h"
#include "platform/file.h"
#include "platform/log.h"

namespace {

constexpr size_t kValueMax = 64;  // at most 63 characters of a value
// Size of the buffer for the CSS class name; it is handed to http_format_alarmOutput together with
// the buffer.
constexpr size_t kClassMax = 30;

std::string slotsPath(const std::string& name) {
    return http_productPath("slots/" + name);
}

// A type without a model name gives an empty string, so callers test empty() and a std::string is
// not built from a null pointer.
std::string modelName(uint32_t type) {
    const char* name = chassis_map_type_to_name(type, system_compat);
    return name ? name : "";
}

// The length limit applies to the raw text and escaping comes after it, so an HTML entity is not
// cut in half, though the result can be longer than the limit.
std::string value(const AttrCli& a, int slot) {
    return esc(http_valueText(&a, slot, int(system_compat), kValueMax));
}

// Copies the banner template into the page, then writes the mark and opens the table div. The
// caller must close that div. When the template cannot be inserted nothing is opened, so the
// caller can stop without closing anything.
bool section(PageOut& out, const char* banner, const char* mark) {
    if (http_insertFile(http_templatePath(banner), out.fd) != out.fd) return false;
    http_put(out, "%s\t<div class=\"rTable\">\n", mark);
    return true;
}

// The information, status and alarm sections; false when a banner
// template is missing (the page ends after the last complete section).
// identityNA: an information row (the card's identity) read as not given.
bool valueSections(PageOut& out, int slot, const AttrCliTable& card, bool* identityNA) {
    if (!section(out, "info-banner.txt", "\t<!-- isInfo -->\n")) return false;
    // Identity rows come from the common table shared by all slots, not from the card's own. Its
    // count is bounded here, while the card's count was already clamped by http_slotTableCopy.
    for (int i = 0; i < arrCommonAttrCli.count && i < kMaxAttrs; i++) {
        const AttrCli& a = arrCommonAttrCli.attr[i];
        if (!a.isInfo || a.hidden == 1) continue;
        http_put(out, "\t\t<div class=\"rTableRow\">\n");
        // The value is read once and kept unescaped: the not-given test sees the raw text, and the
        // page shows the same reading that was tested. The flag is set but not reset here, so a
        // single NA row marks the whole page.
        const std::string plain = http_valueText(&a, slot, int(system_compat), kValueMax);
        if (http_valueNotGiven(plain)) *identityNA = true;
        const std::string v = esc(plain);
        http_put(out,
                 "\t\t\t<div class=\"rTableSubject\">%s</div><div "
                 "class=\"rSlotTableCell\"><pre>%s</pre></div>\n",
                 esc(a.baseLabel).c_str(), v.c_str());
        http_put(out, "\t\t</div>\n");
    }
    http_put(out, "\t</div>\n\t<!-- isInfo -->\n");

    if (!section(out, "status-banner.txt", "\t<!-- isStatus -->\n")) return false;
    for (int i = 0; i < card.count; i++) {
        const AttrCli& a = card.attr[i];
        if (!a.isStatus || a.hidden == 1) continue;
        http_put(out, "\t\t<div class=\"rTableRow\">\n");
        http_put(out, "\t\t\t<div class=\"rTableSubject\">%s</div>\n", esc(a.baseLabel).c_str());
        http_put(out, "\t\t\t<div class=\"rTableCell\" ><pre>%s</pre></div>\n",
                 value(a, slot).c_str());
        http_put(out, "\t\t</div>\n");
    }
    http_put(out, "\t</div>\n\t<!-- isStatus -->\n");

    if (!section(out, "alarm-banner.txt", "\t<!-- isAlarm -->\n")) return false;
    for (int i = 0; i < card.count; i++) {
        const AttrCli& a = card.attr[i];
        if (!a.isAlarm || a.hidden == 1) continue;
        http_put(out, "\t\t<div class=\"rTableRow\">\n");
        // One reading serves both the alarm class and the printed text, so colour and words cannot
        // disagree.
        const std::string plain = http_valueText(&a, slot, int(system_compat), kValueMax);
        char cls[kClassMax] = {};
        const char* icon = http_format_alarmOutput(plain.c_str(), cls, sizeof cls);
        // The returned icon is used just as a yes or no. Null means the text maps to no alarm
        // style, and the row gets the plain subject class instead of cls.
        if (!icon) {
            http_put(out, "\t\t\t<div class=\"rTableSubject\">%s</div>\n",
                     esc(a.baseLabel).c_str());
            http_put(out, "<div class=\"rTableCell\"><pre> %s</pre></div>\n", esc(plain).c_str());
        } else {
            http_put(out, "\t\t\t<div class=\"%s\">%s</div>\n", cls, esc(a.baseLabel).c_str());
            http_put(out, "\t\t\t<div class=\"rSlotTableCell\"><pre> %s</pre></div>\n",
                     esc(plain).c_str());
        }
        http_put(out, "\t\t</div>\n");
    }
    http_put(out, "\t</div>\n\t<!-- isAlarm -->\n\n");
    return true;
}

// Fallback input for a settable attribute that has no channel rows. The reply to the post loads
// into iframe_contents, the frame http_genSlotPage puts in the slot's page, so the surrounding
// page stays in place.
void freeTextForm(PageOut& out, const AttrCli& a, int slot) {
    const std::string label = esc(a.baseLabel);
    http_put(out, "\t\t<div class=\"rTableRow\">\n");
    http_put(out,
             "\t\t\t<form name=\"%s\" action=\"/cgi-bin/http-server\" method=\"post\" "
             "target=\"iframe_contents\" >\n",
             label.c_str());
    http_put(out, "\t\t\t<div class=\"rTableCell\">\n");
    http_put(out, "\t\t\t\t<input type=\"hidden\" name=\"slot-id\" value=\"%d\"/>\n", slot);
    http_put(out, "\t\t\t\t<input type=\"hidden\" name=\"source\" value=\"slot-command\"/>\n");
    // Posted as a one-channel form posts: channel 1, the value in cvalue.
    http_put(out, "\t\t\t\t<input type=\"hidden\" name=\"ifIndex\" value=\"1\"/>\n");
    // The label doubles as the command name. It is escaped for the attribute, and the browser
    // turns it back into the raw label before posting.
    http_put(out, "\t\t\t\t<input type=\"hidden\" name=\"command-name\" value=\"%s\"/></td>\n",
             label.c_str());
    http_put(out, "\t\t\t</div>\n");
    http_put(out, "\t\t\t<div class=\"rTableCell\">%s</div>\n", label.c_str());
    http_put(out,
             "\t\t\t<div class=\"rTableCell\"><input type=\"text\" name=\"cvalue\" size=\"20\" "
             "maxlength=\"30\" /></div>\n");
    http_slotSubmitCell(out);
    http_put(out, "\t\t\t</form>\n");
    http_put(out, "\t\t</div>\n");
}

}  // namespace

// Writes the settable attributes of a slot. User rights are not tested here, so the caller must
// check http_mayWrite first. Returns 0 also for a slot with no card or an unmapped type, and -1
// for bad arguments or a missing banner template; *banner tells whether the section was begun.
int http_genProvisionSlotiFramePage(PageOut& out, SysInfo* info, int slot, int* banner,
                                    UserEntry* user) {
    if (out.fd < 1 || !info || !banner || !user) return -1;
    *banner = 0;
    if (slot < 1 || slot > max_num_slots) return -1;
    const std::string model = modelName(http_slotCardType(slot));
    if (model.empty() || model == kEmptySlotName) return 0;
    // Working from a copy leaves the slot's guard free while rows are written, so the slot monitor
    // can replace the table meanwhile.
    const std::unique_ptr<AttrCliTable> card = http_slotTableCopy(slot);
    int result = 0;
    for (int i = 0; i < card->count; i++) {
        const AttrCli& a = card->attr[i];
        if (a.hidden == 1 || !a.set) continue;
        // The banner waits for the first settable attribute. With three rows of which the second
        // and third are settable, it is written at i = 1 and skipped at i = 2; a card with none
        // gets no section at all.
        if (!*banner) {
            if (http_insertFile(http_templatePath("provision-banner.txt"), out.fd) != out.fd) {
                result = -1;
                break;
            }
            http_put(out, "\t<!-- Provision -->\n");
            *banner = 1;
        }
        http_put(out, "\t<div class=\"rTable\">\n");
        http_put(out, "\t\t<div class=\"rTableRow\">\n");
        http_put(out, "\t\t\t<div class=\"rTableSubject\">%s</div>\n", esc(a.baseLabel).c_str());
        // Help text becomes a hover hint when it describes a syntax; other help is left out.
        if (a.help && std::strstr(a.help, "Syntax:")) {
            http_put(out,
                     "\t\t\t<div class=\"rTableCell\"><span  class=\"glyph_static\" title=\"%s\">",
                     esc(a.help).c_str());
            http_put(out, "&#x2753;</span></div>\n");
        }
        http_put(out, "\t\t</div>\n");
        // A return of -1 means no channel rows for this attribute, so it gets the single text
        // field instead.
        if (http_genProvisionChannelRows(out, &a, slot, card.get()) == -1)
            freeTextForm(out, a, slot);
        http_put(out, "\t</div>\n");
    }
    plat::logMsg(LOG_INFO, "%s:%d slot %d %s\n", "http_genProvisionSlotiFramePage", __LINE__, slot,
                 result == 0 ? "successful" : "failed");
    return result;
}

// Writes the contents page to the slot's work path and leaves the shown page alone;
// http_genSlotPage does the move. A return of -1 means the work copy must not be published.
int http_genSlotiFramePage(SysInfo* info, int slot, UserEntry* user) {
    // A page request already holds the contents lock: no second wait.
    PageLockHold lock(LOCK_SLOT_CONTENTS, true);
    if (!lock.held()) return -1;
    if (!info || !user || slot < 1 || slot > max_num_slots) return -1;
    HttpPage p;
    p.outPath = http_slotWorkPage(slot);
    p.headFile = http_templatePath("html-blank-header.txt");
    PageOut out{http_prepPage(p)};
    if (out.fd < 0) return -1;
    http_baseInformation(out.fd);
    // One look at the entry for the banner, the sections and the hub.
    const uint32_t type = http_slotCardType(slot);
    const std::string model = esc(modelName(type));
    http_put(out, "\t<!-- START SLOT INFO -->\n\t<table >\n");
    http_put(out, "\t\t<tr><td class=\"td_banner\">Slot %d&nbsp;&nbsp;|&nbsp;&nbsp;%s</td></tr>\n",
             slot, model.c_str());
    http_put(out, "\t</table>\n\t<!-- END SLOT INFO -->\n");

    int result = 0;
    bool identityNA = false;
    if (type == kCardTypeEmpty || type == kCardTypeUnknown) {
        http_emptySlotTable(slot);
        http_put(
            out,
            "\t\t<tr><td class=\"td_banner\">Slot %d&nbsp;&nbsp;|&nbsp;&nbsp;Empty</td></tr>\n",
            slot);
        http_put(out, "\t</table>\n\t<!-- END SLOT INFO -->\n");
    } else {
        const std::unique_ptr<AttrCliTable> card = http_slotTableCopy(slot);
        // A missing banner ends the sections early and skips the provision and hub parts, but the
        // closing tags below are still written and the page is still ended.
        if (!valueSections(out, slot, *card, &identityNA)) {
            result = -1;
        } else {
            if (http_mayWrite(user)) {
                int banner = 0;
                // The result is ignored on purpose of the flow: without its provision banner the
                // page remains complete in its other sections.
                http_genProvisionSlotiFramePage(out, info, slot, &banner, user);
            }
            // Every hub the card serves gets its pages; the banner shows the
            // first always and another hub while it is present.
            const int first = http_carrierHubOf(type, slot);
            const int last = http_carrierLastHubOf(type, slot);
            // A first hub below 1 means no hub, and the loop does not run. With first 3 and last
            // 4, hub 3 is linked whatever its type, hub 4 when its type is not empty, and both get
            // a page.
            for (int hub = first; hub >= 1 && hub <= last; hub++) {
                const bool shown = hub == first || http_hubView(hub).type != kCardTypeEmpty;
                // A failed link skips that hub's page, but the loop goes on to the next hub; the
                // failure is kept in result.
                if ((shown && http_genVORNLink(out.fd, hub) < 0) ||
                    http_genVORNPage(info, hub, user) < 0)
                    result = -1;
            }
        }
    }
    http_put(out, "</body>\n</html>\n");
    // An error reported when the page is ended counts like a failed write. Ending and syncing come
    // before the return, so the caller moves a finished file.
    if (http_endPage(out.fd) != 0) out.failed = true;
    plat::syncFileSystems();
    if (out.failed) return -1;
    // The slot monitor writes a page with its identity NA again.
    if (result == 0 && type != kCardTypeEmpty && type != kCardTypeUnknown)
        http_noteSlotPageIdentity(slot, type, identityNA);
    return result;
}

// Writes the frame page first, then the contents page it embeds. The result speaks for the frame
// page alone once that step is past.
int http_genSlotPage(SysInfo* info, int slot, UserEntry* user) {
    int result;
    {
        // Held for this block alone, so the wait for the contents lock below does not keep other
        // slot page writers out.
        PageLockHold lock(LOCK_SLOT);
        if (!lock.held()) return -1;
        if (!info || !user || slot < 1 || slot > max_num_slots) return -1;
        HttpPage p;
        p.outPath = slotsPath("slot" + std::to_string(slot) + ".html");
        p.headFile = http_templatePath("html-header.txt");
        p.bodyId = "slot";
        p.headerFile = http_templatePath("system-header.txt");
        p.formFile = http_templatePath("slot-form.txt");
        // The hidden slot-id must sit inside the form, so the closing form tag follows it here.
        p.inlineText = "\t\t<input type=\"hidden\" name=\"slot-id\" value=\"" +
                       std::to_string(slot) + "\"/></form>\n";
        // The frame's name is the target of the provision forms. Slot 3 loads
        // /product/slots/slot3-contents.html.
        p.extraText =
            "\t<iframe class=\"iframe_contents\" name=\"iframe_contents\" "
            "src=\"/product/slots/slot" +
            std::to_string(slot) + "-contents.html\" >\n\t</iframe>\n";
        p.footerFile = http_templatePath("system-footer.txt");
        const int fd = http_prepPage(p);
        result = http_closePage(p, fd);
        // A page that did not open has nothing to end; for one that did, a failure here overrides
        // the result of http_closePage.
        if (fd >= 0 && http_endPage(fd) != 0) result = -1;
        plat::syncFileSystems();
    }
    // Written and moved under the contents lock: the page moved is this one.
    PageLockHold contents(LOCK_SLOT_CONTENTS, true);
    // On failure the move is skipped, so the earlier contents page stays on show.
    if (!contents.held() || http_genSlotiFramePage(info, slot, user) == -1) return result;
    http_movePage(http_slotWorkPage(slot), http_slotPage(slot));
    return result;
}
