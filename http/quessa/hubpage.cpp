// The hub pages: the hub page and its contents page (the hub's own
// information, status and alarm values and its ten slots), the hub-slot
// page and its contents page (the card's values), and the add-on banner
// that the carrier card's slot contents page carries. Hub values are read
// through the server with the hub address, never from the card cache.
#include <unistd.h>

#include <string>

#include "device/chassis.h"
#include "httpd.h"
#include "hub/address.h"
#include "pagegen.h"
#include "pagewriters.h"
#include "platform/file.h"

namespace {

// The size of the buffer passed to http_format_alarmOutput, so the terminating zero counts towards
// it.
constexpr size_t kClassMax = 30;
// With one-digit slot, hub and hub slot numbers the line built in http_genVORNSlotPage is exactly
// 79 characters. Hub slot 10 makes it 80, and the cut then drops the last newline.
constexpr size_t kSlotInlineMax = 79;  // the hidden field line of a hub-slot page

// Hub numbers count from 1. The page writers test them here before they build a path or read a
// record.
bool validHub(int hub) {
    return hub >= 1 && hub <= kHubRecords;
}

// Must hold before hubSlot - 1 is used as an index into the card arrays of a HubView.
bool validHubSlot(int hubSlot) {
    return hubSlot >= 1 && hubSlot <= kHubSlots;
}

// The links and iframe sources below spell this directory out as /product/slots/vorn/, so a change
// here has to be made there too.
std::string vornPath(const std::string& name) {
    return http_productPath("slots/vorn/" + name);
}

// Hub 2, hub slot 7 gives "vorn2slot7". The name serves the two file names, the iframe source and
// the hidden form field; the link in hubSlotRows spells the same pattern by hand and must stay
// equal to it.
std::string hubSlotName(int hub, int hubSlot) {
    return "vorn" + std::to_string(hub) + "slot" + std::to_string(hubSlot);
}

// hubSlotRows tests whether this file exists to decide how much of a hub slot it has to write.
std::string hubSlotPage(int hub, int hubSlot) {
    return vornPath(hubSlotName(hub, hubSlot) + ".html");
}

std::string hubSlotContentsPage(int hub, int hubSlot) {
    return vornPath(hubSlotName(hub, hubSlot) + "-contents.html");
}

// Opens a section and leaves its div open: the caller writes the rows and then the closing tag.
// http_insertFile gives back the descriptor on success, so another value means failure, and then
// no div has been opened.
bool section(PageOut& out, const char* banner, const char* mark) {
    if (http_insertFile(http_templatePath(banner), out.fd) != out.fd) return false;
    http_put(out, "%s\t<div class=\"rTable\">\n", mark);
    return true;
}

// The kinds do not exclude each other: a row with several of the flags set appears in each
// matching section.
enum class Rows { Info, Status, Alarm };

bool selected(const AttrCli& a, Rows kind) {
    // Only the value 1 hides a row, and it does so whatever the row's other flags say.
    if (a.hidden == 1) return false;
    return kind == Rows::Info ? a.isInfo : kind == Rows::Status ? a.isStatus : a.isAlarm;
}

// The plain value rows of a table (information and status), with the
// subject's indent of the section.
void valueRows(PageOut& out, const AttrCliTable* table, Rows kind, const char* indent, int slot,
               int system) {
    // Without a table the section stays on the page, with its banner and no rows.
    if (!table) return;
    // kMaxAttrs bounds the loop even if count is larger.
    for (int i = 0; i < table->count && i < kMaxAttrs; i++) {
        const AttrCli& a = table->attr[i];
        if (!selected(a, kind)) continue;
        // The value is read anew for each row and escaped before it goes into the markup.
        const std::string v = esc(http_hubValue(&a, slot, system));
        http_put(out, "\t\t<div class=\"rTableRow\">\n");
        http_put(out,
                 "%s<div class=\"rTableSubject\">%s</div><div class=\"rTableCell\"><pre>%s</pre>"
                 "</div>\n",
                 indent, esc(a.baseLabel).c_str(), v.c_str());
        http_put(out, "\t\t</div>\n");
    }
}

// The alarm rows of a table, the subject coloured by the value's alarm word.
void alarmRows(PageOut& out, const AttrCliTable* table, int slot, int system) {
    if (!table) return;
    for (int i = 0; i < table->count && i < kMaxAttrs; i++) {
        const AttrCli& a = table->attr[i];
        if (!selected(a, Rows::Alarm)) continue;
        // The unescaped text is kept for the alarm word test; escaping is applied only to what is
        // written to the page.
        const std::string plain = http_hubValue(&a, slot, system);
        char cls[kClassMax] = {};
        const char* icon = http_format_alarmOutput(plain.c_str(), cls, sizeof cls);
        const std::string label = esc(a.baseLabel), v = esc(plain);
        http_put(out, "\t\t<div class=\"rTableRow\">\n");
        // The icon is used only as a yes or no: null keeps the plain subject class, otherwise the
        // class name filled into cls is written.
        if (!icon) {
            http_put(out,
                     "\t\t\t<div class=\"rTableSubject\">%s</div><div class=\"rTableCell\"><pre>%s"
                     "</pre></div>\n",
                     label.c_str(), v.c_str());
        } else {
            http_put(out, "\t\t\t<div class=\"%s\">%s</div>\n", cls, label.c_str());
            http_put(out, "\t\t\t<div class=\"rTableCell\"><pre>%s</pre></div>\n", v.c_str());
        }
        http_put(out, "\t\t</div>\n");
    }
}

// The mask is a set of bits, 1 minor and 2 major. Both together give 3, which shows as major; 0
// and the -1 of a slot that could not be evaluated show as plain.
const char* slotSubjectClass(int32_t mask) {
    if (mask == 1) return "rTableSubject_minor_alarm";
    if (mask == 2 || mask == 3) return "rTableSubject_major_alarm";
    return "rTableSubject";
}

// The ten hub slot rows; the hub-slot pages of present cards written too.
void hubSlotRows(PageOut& out, const HubView& view, int slot, int hub, UserEntry* user) {
    for (int k = 1; k <= kHubSlots; k++) {
        http_put(out, "\t\t<div class=\"rTableRow\">\n");
        http_put(out, "\t\t\t<div class=\"%s\">Slot %d:</div>\n",
                 slotSubjectClass(http_evalVornSlotAlarm(slot, hub, k)), k);
        // Hub slots count from 1 and the view's arrays from 0, so slot 10 is entry 9.
        const uint32_t type = view.cardType[k - 1];
        const std::string name = esc(http_hubCardName(type));
        // An absent or empty slot gets its name without a link, and no page is written for it.
        if (!view.present[k - 1] || type == kCardTypeEmpty) {
            http_put(out, "\t\t\t<div class=\"rTableCell\"><pre>%s</pre></div>\n", name.c_str());
        } else {
            http_put(out,
                     "\t\t\t<div class=\"rTableCell\"><a target=\"_parent\" "
                     "href=\"/product/slots/vorn/vorn%dslot%d.html\" ><pre>%s</pre></a></div>\n",
                     hub, k, name.c_str());
            // The frame page holds only fixed text for its slot, so once it exists just the
            // contents are renewed. http_genVORNSlotPage writes both. Their results are not used:
            // a failed card page does not fail the hub page.
            if (!http_fileExists(hubSlotPage(hub, k)))
                http_genVORNSlotPage(slot, hub, k, user);
            else
                http_genVORNSlotiFramePage(slot, hub, k, user);
        }
        http_put(out, "\t\t</div>\n");
    }
}

// The sections of a present hub; false when a banner template is missing.
bool hubSections(PageOut& out, const HubView& view, int slot, int hub, UserEntry* user) {
    // The reference is held until the function returns, so the table stays usable while the rows
    // are read. Hub slot 0 stands for the hub itself, here and in the address word.
    HubTableRef t(hubTableAcquire(vorn_ui, hub, 0));
    const AttrCliTable* table = t.get();
    const int system = hubAddressWord(hub, 0);
    if (!section(out, "info-banner.txt", "\t<!-- isInfo -->\n")) return false;
    valueRows(out, table, Rows::Info, "\t\t\t", slot, system);
    http_put(out, "\t</div>\n\t<!-- isInfo -->\n");
    // This counts as success: the information section has been written, without rows.
    if (!table) return true;  // without its table a hub shows no more

    if (!section(out, "status-banner.txt", "\t<!-- isStatus -->\n")) return false;
    valueRows(out, table, Rows::Status, "\t\t", slot, system);
    http_put(out, "\t</div>\n\t<!-- isStatus -->\n");

    if (!section(out, "alarm-banner.txt", "\t<!-- isAlarm -->\n")) return false;
    alarmRows(out, table, slot, system);
    http_put(out, "\t</div>\n\t<!-- isAlarm -->\n");

    if (!section(out, "slot-banner.txt", "\t<!-- slot -->\n")) return false;
    // Runs while http_genVORNiFramePage holds the hub contents lock; the hub slot lock and then
    // the hub slot contents lock are taken inside it. Keep that order when adding locks.
    hubSlotRows(out, view, slot, hub, user);
    http_put(out, "\t</div>\n\t<!-- slot -->\n");
    return true;
}

// Ends a contents page; its result, -1 when a write failed.
int endContents(PageOut& out, int result) {
    http_put(out, "</body>\n</html>\n");
    if (http_endPage(out.fd) != 0) out.failed = true;
    plat::syncFileSystems();
    return out.failed ? -1 : result;
}

// A frame page written whole; 0 or -1.
int writeFrame(const HttpPage& p) {
    const int fd = http_prepPage(p);
    int result = http_closePage(p, fd);
    // http_closePage is called even when the page could not be opened, so its result is replaced
    // by -1 in that case.
    if (fd < 0) result = -1;
    if (fd >= 0 && http_endPage(fd) != 0) result = -1;
    plat::syncFileSystems();
    return result;
}

}  // namespace

// Writes into a page that belongs to the caller: the descriptor is neither ended nor synced here.
int http_genVORNLink(int fd, int hub) {
    if (fd < 0 || !validHub(hub)) return -1;
    PageOut out{fd};
    if (http_insertFile(http_templatePath("addon-banner.txt"), fd) != fd) return -1;
    http_put(out,
             "\t<!-- AddOn -->\n\t<div class=\"div_h2_table\">\n\t\t<table "
             "class=\"halfwidth_table\" >\n");
    // Comes before the alarm and the view are read, so that both see the reconciled records. Its
    // result is not used, so the banner is written in either case.
    http_vornSanityCheck();
    // The carrier's slot is looked up because the alarm values are read with slot and hub address
    // together. The mask joins the hub's current alarms with the stored masks of its ten slots.
    const int32_t mask = http_getVornAlarm(http_hubChassisSlot(&http_sysinfo, hub), hub);
    const char* cls = mask == 1                ? "td_subject_minor_alarm"
                      : mask == 2 || mask == 3 ? "td_subject_major_alarm"
                                               : "td_subject";
    http_put(out, "\t\t\t<tr><td class=\"%s\">VORN %d</td>\n", cls, hub);
    const HubView view = http_hubView(hub);
    const std::string name = esc(view.name);
    if (view.type == kCardTypeEmpty) {
        http_put(out, "\t\t\t<td class=\"td_small_font\">%s</td></tr>\n", name.c_str());
    } else {
        http_put(out, "\t\t\t<td class=\"td_small_font\">\n");
        http_put(out, "\t\t\t<div class=\"rTableCell\">\n");
        // The hub number is appended to the name so that two hubs of the same name get different
        // form ids. The target _parent makes the answer replace the whole page, not just the
        // iframe that shows this banner.
        http_put(out,
                 "\t\t\t<form id=\"%s%d\" name=\"%s%d\" action=\"/cgi-bin/http-server\" "
                 "method=\"post\" target=\"_parent\">\n",
                 name.c_str(), hub, name.c_str(), hub);
        http_put(out, "\t\t\t<input type=\"hidden\" name=\"source\" value=\"get-vorn-page\"/>\n");
        http_put(out, "\t\t\t<input type=\"hidden\" name=\"vorn-id\" value=\"%d\"/>\n", hub);
        http_put(out,
                 "\t\t\t<input class=\"bt_link\" type=\"submit\" value=\"%s\" "
                 "onclick=\"document.body.style.cursor='wait';return true;\" >\n",
                 name.c_str());
        http_put(out, "\t\t\t</form></div>\n");
        http_put(out, "\t\t\t</td></tr>\n");
    }
    http_put(out, "\t\t</table>\n\t</div>\n\t<!-- Addon -->\n");
    return out.failed ? -1 : 0;
}

int http_genVORNPage(SysInfo* info, int hub, UserEntry* user) {
    int result;
    {
        // The inner block releases this lock before the contents page is written, so it is not
        // held while that page waits for its own lock and reads the hub.
        PageLockHold lock(LOCK_VORN);
        if (!lock.held()) return -1;
        // http_hubChassisSlot returns the hub number itself when no slot has a kCardTypeHubProxy8
        // card. With max_num_slots at 4, hub 5 is then refused.
        if (!info || !validHub(hub) || http_hubChassisSlot(info, hub) > max_num_slots) return -1;
        const std::string id = std::to_string(hub);
        HttpPage p;
        p.outPath = vornPath("vorn" + id + ".html");
        p.headFile = http_templatePath("html-header.txt");
        p.headerFile = http_templatePath("system-header.txt");
        p.bodyId = "vorn";
        p.formFile = http_templatePath("vorn-form.txt");
        // The text also closes the form, so the hub number is posted with it.
        p.inlineText =
            "\t\t<input type=\"hidden\" name=\"vorn-id\" value=\"" + id + "\"/>\n\t</form>\n\n";
        p.extraText =
            "\t<iframe class=\"iframe_contents\" name=\"iframe_contents\" "
            "src=\"/product/slots/vorn/vorn" +
            id + "-contents.html\" >\n\t</iframe>\n";
        p.footerFile = http_templatePath("system-footer.txt");
        result = writeFrame(p);
    }
    // Written even when the frame page failed. Its result is dropped: the caller learns only about
    // the frame.
    http_genVORNiFramePage(info, hub, user);
    return result;
}

int http_genVORNiFramePage(SysInfo* info, int hub, UserEntry* user) {
    // A page request already holds the contents lock: no second wait.
    PageLockHold lock(LOCK_VORN_CONTENTS, true);
    if (!lock.held()) return -1;
    // The record check comes last, so it does not run for a bad hub number. No page is open yet,
    // and a plain return is enough.
    if (!info || !validHub(hub) || http_hubChassisSlot(info, hub) > max_num_slots ||
        http_vornSanityCheck() < 0)
        return -1;
    HttpPage p;
    p.outPath = http_vornWorkPage(hub);
    p.headFile = http_templatePath("html-blank-header.txt");
    PageOut out{http_prepPage(p)};
    if (out.fd < 0) return -1;
    http_baseInformation(out.fd);
    // One copy serves the whole page, so name, type and card list agree even if another thread
    // changes the records meanwhile.
    const HubView view = http_hubView(hub);
    http_put(out, "\t<!-- START VORN INFO -->\n\t<table >\n");
    http_put(out, "\t\t<tr><td class=\"td_banner\">VORN %d&nbsp;&nbsp;|&nbsp;&nbsp;%s</td></tr>\n",
             hub, esc(view.name).c_str());
    http_put(out, "\t</table>\n\t<!-- END VORN INFO -->\n");
    int result = 0;
    if (view.type == kCardTypeEmpty) {
        // Without this the add-on banner would go on adding the alarms of cards that are gone.
        for (int k = 1; k <= kHubSlots; k++) http_setVornMask(hub, k, 0);
        http_put(
            out,
            "\t\t<tr><td class=\"td_banner\">VORN %d&nbsp;&nbsp;|&nbsp;&nbsp;Empty</td></tr>\n",
            hub);
        http_put(out, "\t</table>\n\t<!-- END VORN INFO -->\n");
    } else if (!hubSections(out, view, http_hubChassisSlot(info, hub), hub, user)) {
        // A missing banner template cuts the page short, but it is still ended below.
        result = -1;
    }
    return endContents(out, result);
}

int http_genVORNSlotPage(int slot, int hub, int hubSlot, UserEntry* user) {
    PageLockHold lock(LOCK_VORN_SLOT);
    if (!lock.held()) return -1;
    if (slot < 1 || slot > max_num_slots || !validHub(hub) || !validHubSlot(hubSlot)) return -1;
    // The contents come first: the frame is not written when they fail, so a new frame does not
    // point to contents that could not be made. This lock stays held while the contents lock is
    // taken.
    if (http_genVORNSlotiFramePage(slot, hub, hubSlot, user) < 0) return -1;
    HttpPage p;
    p.outPath = hubSlotPage(hub, hubSlot);
    p.headFile = http_templatePath("html-header.txt");
    p.headerFile = http_templatePath("system-header.txt");
    p.bodyId = "vorn-slot";
    p.formFile = http_templatePath("vorn-slot-form.txt");
    // Chassis slot 3, hub 2, hub slot 7 gives the value "slot3vorn2slot7".
    p.inlineText = "\t\t<input type=\"hidden\" name=\"vorn-slot-id\" value=\"slot" +
                   std::to_string(slot) + hubSlotName(hub, hubSlot) + "\"/>\n\t</form>\n\n";
    if (p.inlineText.size() > kSlotInlineMax) p.inlineText.resize(kSlotInlineMax);
    p.extraText =
        "\t<iframe class=\"iframe_contents\" name=\"iframe_contents\" "
        "src=\"/product/slots/vorn/" +
        hubSlotName(hub, hubSlot) + "-contents.html\" >\n\t</iframe>\n";
    p.footerFile = http_templatePath("system-footer.txt");
    return writeFrame(p);
}

int http_genVORNSlotiFramePage(int slot, int hub, int hubSlot, UserEntry* user) {
    (void)user;
    PageLockHold lock(LOCK_VORN_SLOT_CONTENTS);
    if (!lock.held()) return -1;
    if (slot < 1 || slot > max_num_slots || !validHub(hub) || !validHubSlot(hubSlot) ||
        http_vornSanityCheck() < 0)
        return -1;
    HttpPage p;
    p.outPath = hubSlotContentsPage(hub, hubSlot);
    p.headFile = http_templatePath("html-blank-header.txt");
    PageOut out{http_prepPage(p)};
    if (out.fd < 0) return -1;
    http_baseInformation(out.fd);
    const HubView view = http_hubView(hub);
    const uint32_t type = view.cardType[hubSlot - 1];
    http_put(out, "\t<!-- START VORN SLOT INFO -->\n\t<table >\n");
    http_put(
        out,
        "\t\t<tr><td class=\"td_banner\">VORN %d SLOT %d&nbsp;&nbsp;|&nbsp;&nbsp;%s</td></tr>\n",
        hub, hubSlot, esc(http_hubCardName(type)).c_str());
    http_put(out, "\t</table>\n\t<!-- END VORN SLOT INFO -->\n");
    // An unknown card type is treated like an empty slot, and so is any card of an empty hub. Only
    // this slot's stored mask is cleared, and the page counts as a success.
    if (view.type == kCardTypeEmpty || type == kCardTypeEmpty || type == kCardTypeUnknown) {
        http_setVornMask(hub, hubSlot, 0);
        http_put(out,
                 "\t\t<tr><td class=\"td_banner\">VORN %d SLOT "
                 "%d&nbsp;&nbsp;|&nbsp;&nbsp;Empty</td></tr>\n",
                 hub, hubSlot);
        http_put(out, "\t</table>\n\t<!-- END VORN SLOT INFO -->\n");
        return endContents(out, 0);
    }
    HubTableRef hubEntry(hubTableAcquire(vorn_ui, hub, 0));
    // The hub's entry is required, since the information rows come from its table. The card's own
    // table may be missing: its sections then have no rows and the result is still 0.
    if (!hubEntry.entry()) return endContents(out, -1);
    HubTableRef card(hubTableAcquire(vorn_ui, hub, hubSlot));
    const int system = hubAddressWord(hub, hubSlot);
    int result = -1;
    // The loop runs once. A break on a missing banner leaves result at -1 and still reaches
    // endContents.
    do {
        if (!section(out, "info-banner.txt", "\t<!-- isInfo -->\n")) break;
        // These rows are the hub's, but they are read with the card's address; the status and
        // alarm rows use the card's own table.
        valueRows(out, hubEntry.get(), Rows::Info, "\t\t\t", slot, system);
        http_put(out, "\t</div>\n\t<!-- isInfo -->\n");
        if (!section(out, "status-banner.txt", "\t<!-- isStatus -->\n")) break;
        valueRows(out, card.get(), Rows::Status, "\t\t\t", slot, system);
        http_put(out, "\t</div>\n\t<!-- isStatus -->\n");
        if (!section(out, "alarm-banner.txt", "\t<!-- isAlarm -->\n")) break;
        alarmRows(out, card.get(), slot, system);
        http_put(out, "\t</div>\n\t<!-- isAlarm -->\n");
        result = 0;
    } while (false);
    return endContents(out, result);
}
