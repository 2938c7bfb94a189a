// The status and alarm pages: their frame pages and their contents pages,
// which show the controller's and the system's values and, on a chassis
// of several slots, the slots with their cards and alarm state.
#include <unistd.h>

#include <string>

#include "device/chassis.h"
#include "httpd.h"
#include "pagegen.h"
#include "pagewriters.h"

namespace {

constexpr size_t kValueMax = 160;
// Room for the CSS class name that http_format_alarmOutput writes, with its terminator.
constexpr size_t kClassMax = 30;
// The card's width sits in the low three bits of a slot entry's info; the other bits are masked
// off before comparing.
constexpr uint8_t kWidthBits = 0x7;

// Bit 1 outranks bit 0: a mask of 3, with both set, shows as major. Any other value, 0 included,
// gets the plain class.
const char* slotClass(int32_t mask) {
    if (mask == 1) return "rTableSubject_minor_alarm";
    if (mask == 2 || mask == 3) return "rTableSubject_major_alarm";
    return "rTableSubject";
}

// One attribute can give two rows. A label with an internal getter gets the first whether or not
// isStatus is set, and isStatus then adds the second. An attribute with neither writes nothing.
void statusRows(PageOut& out, const AttrCli& a) {
    const std::string shown = esc(http_shownLabel(a));
    std::string text;
    int result = 0;
    if (http_internalValue(a.baseLabel, 0, &text, &result)) {
        // A failed getter leaves the text empty, so the word is put in here to keep the row from
        // showing a blank cell.
        if (result == -1) text = "failed";
        http_put(out, "\t\t<div class=\"rTableRow\" >\n");
        http_put(out,
                 "\t\t\t<div class=\"rTableSubject\">%s</div><div "
                 "class=\"rTableCell\"><pre>%s</pre></div>\n",
                 shown.c_str(), esc(text).c_str());
        http_put(out, "\t\t</div>\n");
    }
    if (!a.isStatus) return;
    // Internal values come first again, now with the page's common limit. Only a label without an
    // internal getter goes to http_valueText for its value.
    if (!http_internalValue(a.baseLabel, kValueMax, &text, &result))
        text = http_valueText(&a, 0, int(system_compat), kValueMax);
    http_put(out, "\t\t<div class=\"rTableRow\" >\n");
    http_put(out, "\t\t\t<div class=\"rTableSubject\">%s</div>\n", shown.c_str());
    http_put(out, "\t\t\t<div class=\"rTableCell\"><pre>%s</pre></div>\n", esc(text).c_str());
    http_put(out, "\t\t\t</div>\n");
}

void alarmRow(PageOut& out, const AttrCli& a) {
    if (!a.isAlarm) return;
    const std::string shown = esc(http_shownLabel(a));
    const std::string text = http_valueText(&a, 0, int(system_compat), kValueMax);
    char cls[kClassMax] = {};
    // A null result means the text isn't shown as an alarm, and the row takes the plain class.
    // Otherwise cls has been filled and colours the label. The icon itself isn't printed; the cell
    // holds the escaped text in both cases.
    const char* icon = http_format_alarmOutput(text.c_str(), cls, sizeof cls);
    http_put(out, "\t\t\t<div class=\"rTableRow\" >\n");
    if (!icon) {
        http_put(out,
                 "\t\t\t<div class=\"rTableSubject\">%s</div><div "
                 "class=\"rTableCell\"><pre>%s</pre></div>\n",
                 shown.c_str(), esc(text).c_str());
    } else {
        http_put(out, "\t\t\t<div class=\"%s\">%s</div>\n", cls, shown.c_str());
        http_put(out, "\t\t\t<div class=\"rTableCell\"><pre>%s</pre></div>\n", esc(text).c_str());
    }
    http_put(out, "\t\t\t</div>\n");
}

// One slot's rows; the number of slots they covered. The entry is a copy
// taken under the slot's guard: the slot monitor changes it at any time.
int slotRows(PageOut& out, const SysInfo* info, int slot) {
    const SysSlotEntry e = http_slotEntry(slot);
    const uint32_t type = be32(e.cardType);
    const char* cls = slotClass(http_isSlotAlarm(info, slot));
    const char* model = chassis_map_type_to_name(type, system_compat);
    // A card type without a name gives a null model, and building a std::string from null is
    // undefined, so an empty text stands in for it.
    const std::string name = esc(model ? model : "");
    http_put(out, "\t\t<div class=\"rTableRow\">\n");
    http_put(out, "\t\t\t<div class=\"%s\">Slot %d:</div>\n", cls, slot);
    // An empty slot has no page of its own, so it gets a plain cell instead of the button that
    // asks for one.
    if (type == kCardTypeEmpty) {
        http_put(out, "\t\t\t<div class=\"rTableCell\">%s</div>\n", name.c_str());
    } else {
        http_put(out, "\t\t\t<div class=\"rTableCell\">\n");
        // The slot number is appended to the form's id and name, so two cards of the same model
        // still get different ids. The target "_parent" opens the slot page in place of the
        // surrounding frame page rather than inside the frame.
        http_put(out,
                 "\t\t\t<form id=\"%s%d\" name=\"%s%d\" action=\"%s/%s\" method=\"post\" "
                 "target=\"_parent\">\n",
                 name.c_str(), slot, name.c_str(), slot, "/cgi-bin", "http-server");
        http_put(out, "\t\t\t<input type=\"hidden\" name=\"source\" value=\"get-slot-page\"/>\n");
        http_put(out, "\t\t\t<input type=\"hidden\" name=\"slot-id\" value=\"%d\"/>\n", slot);
        http_put(out,
                 "\t\t\t<input class=\"bt_link\" type=\"submit\" value=\"%s\" "
                 "onclick=\"document.body.style.cursor='wait';return true;\" >\n",
                 name.c_str());
        http_put(out, "\t\t\t</form></div>\n");
    }
    http_put(out, "\t\t</div>\n");
    // Only 2 and 3 mean a wide card. Every other width value, 0 included, counts as one slot.
    const int width = (e.info & kWidthBits) == 2 ? 2 : (e.info & kWidthBits) == 3 ? 3 : 1;
    // Starting at 1 makes sure the caller's loop moves on. A card of width 3 in slot 3 of a 4-slot
    // chassis covers slots 3 and 4 and returns 2, which takes the caller to 5 and ends its loop.
    int covered = 1;
    // A wide card in the last slots covers no slot past the chassis' end.
    for (; covered < width && slot + covered <= max_num_slots; covered++) {
        http_put(out, "\t\t<div class=\"rTableRow\">\n");
        // The further slots of a wide card repeat its name and alarm class but have no button;
        // only the first slot's number is posted.
        http_put(
            out,
            "\t\t\t<div class=\"%s\">Slot %d:</div><div class=\"rTableCell\"><pre>%s</pre></div>\n",
            cls, slot + covered, name.c_str());
        http_put(out, "\t\t</div>\n");
    }
    return covered;
}

}  // namespace

// Builds the outer page from template files alone. The info, table and user are checked for null
// but not read; the values appear in the contents page, which http_genSysStatusAlarmiFramePage
// writes.
int http_genSysStatusAlarmPage(SysInfo* info, int status, AttrCliTable* table, int count,
                               UserEntry* user) {
    (void)count;
    if (!info || !table || !user) return -1;
    // The hold lasts until the function returns, so two requests can't write the same output
    // together. The contents page has its own lock and can be written at the same time.
    PageLockHold lock(LOCK_SYS_STATUS_ALARM);
    if (!lock.held()) return -1;
    HttpPage p;
    p.outPath = http_productPath(status ? "system-status.html" : "system-alarm.html");
    p.headFile = http_templatePath("html-header.txt");
    p.bodyId = status ? "system-status" : "system-alarm";
    p.headerFile = http_templatePath("system-header.txt");
    p.formFile = http_templatePath(status ? "system-status-form.txt" : "system-alarm-form.txt");
    p.footerFile = http_templatePath("system-footer.txt");
    const int fd = http_prepPage(p);
    int result = http_closePage(p, fd);
    // The page is ended only if it was opened, and a failure here turns an earlier success into
    // -1.
    if (fd >= 0 && http_endPage(fd) != 0) result = -1;
    return result;
}

int http_genSysStatusAlarmiFramePage(SysInfo* info, int status, AttrCliTable* table, int count,
                                     UserEntry* user) {
    if (!info || !table || !user) return -1;
    PageLockHold lock(LOCK_SYS_STATUS_ALARM_CONTENTS);
    if (!lock.held()) return -1;
    HttpPage p;
    p.outPath =
        http_productPath(status ? "system-status-contents.html" : "system-alarm-contents.html");
    p.headFile = http_templatePath("html-blank-header.txt");
    p.bannerFile = http_templatePath(status ? "status-banner.txt" : "alarm-banner.txt");
    PageOut out{http_prepPage(p)};
    if (out.fd < 0) return -1;
    // The same marker is written before and after the table, so the pair encloses the attribute
    // rows.
    const char* mark = status ? "\t<!-- isStatus -->\n" : "\t<!-- isAlarm -->\n";
    http_baseInformation(out.fd);
    http_put(out, "%s\t<div class=\"rTable\">\n", mark);
    // The second bound keeps the index inside attr even when the caller's count is larger than the
    // array.
    for (int i = 0; i < count && i < kMaxAttrs; i++) {
        const AttrCli& a = table->attr[i];
        if (a.hidden == 1) continue;
        if (status)
            statusRows(out, a);
        else
            alarmRow(out, a);
    }
    http_put(out, "\t</div>\n%s", mark);
    int result = 0;
    // A chassis of one slot has no slot list, and the page ends after the attribute rows.
    if (max_num_slots > 1) {
        // http_insertFile gives back the descriptor on success. If the banner can't be inserted
        // the slots are left out and the result is -1, but the page is still finished below.
        if (http_insertFile(http_templatePath("slot-banner.txt"), out.fd) != out.fd) {
            result = -1;
        } else {
            http_put(out, "\t<!-- slot -->\n\t<div class=\"rTable\">\n");
            // Slots count from 1, and the step is the number of slots just written, so a
            // double-width card in slot 2 is followed by slot 4.
            for (int slot = 1; slot <= max_num_slots;) slot += slotRows(out, info, slot);
            http_put(out, "\t</div>\n\t<!-- slot -->\n");
        }
    }
    http_put(out, "</body></html>\n");
    // The end is tried even after a failed write, and its own failure is noted in the same flag,
    // so either one gives -1.
    if (http_endPage(out.fd) != 0) out.failed = true;
    return out.failed ? -1 : result;
}
