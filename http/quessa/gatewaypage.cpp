// The gateway pages: the frame page gateway.html and its contents page,
// which shows the controller's identity and learns the chassis model and
// serial number of every page's banner.
#include <strings.h>
#include <unistd.h>

#include <string>

#include "httpd.h"
#include "msg/replies.h"
#include "pagegen.h"
#include "pagewriters.h"

namespace {

// Tells which part of the chassis identity a row's value also supplies, besides being shown on the
// page.
enum class Dest { None, Model, Serial };

struct GatewayRow {
    const char* label;
    Dest dest;
};

// Selects the rows by label but does not order them: the page follows the order of the attribute
// table, and a label missing there simply gives no row.
constexpr GatewayRow gatewayNameToFunct[] = {
    {"SwVer", Dest::None},       {"HwVer", Dest::None},   {"ModelName", Dest::Model},
    {"SerialNum", Dest::Serial}, {"Network", Dest::None},
};

constexpr size_t kValueMax = 160;

}  // namespace

// Writes the frame page from templates alone; table and user are only checked for null. The lock
// is held until return, so the whole write is covered by it.
int http_genSysGatewayPage(AttrCliTable* table, int count, UserEntry* user) {
    (void)count;
    if (!table || !user) return -1;
    PageLockHold lock(LOCK_GATEWAY);
    if (!lock.held()) return -1;
    HttpPage p;
    p.outPath = http_webPath("gateway.html");
    p.headFile = http_templatePath("html-header.txt");
    p.bodyId = "gateway";
    p.headerFile = http_templatePath("system-header.txt");
    p.formFile = http_templatePath("gateway-form.txt");
    p.footerFile = http_templatePath("system-footer.txt");
    int fd = http_prepPage(p);
    if (fd < 0) return -1;
    int result = http_closePage(p, fd);
    // The page is ended even when closing it failed, and a failure of either step makes the result
    // -1.
    if (http_endPage(fd) != 0) result = -1;
    return result;
}

int http_genSysGatewayiFramePage(AttrCliTable* table, int count, UserEntry* user) {
    if (!table || !user) return -1;
    PageLockHold lock(LOCK_GATEWAY_CONTENTS);
    if (!lock.held()) return -1;
    HttpPage p;
    p.outPath = http_webPath("gateway-contents.html");
    p.headFile = http_templatePath("html-blank-header.txt");
    p.bannerFile = http_templatePath("gateway-banner.txt");
    PageOut out{http_prepPage(p)};
    if (out.fd < 0) return -1;
    http_put(out, "\n\t<div class=\"div_h2_table\">\n\t\t<table class=\"halfwidth_table\" >\n");
    // Stops at kMaxAttrs even when count is larger.
    for (int i = 0; i < count && i < kMaxAttrs; i++) {
        const AttrCli& a = table->attr[i];
        for (const GatewayRow& g : gatewayNameToFunct) {
            if (strcasecmp(g.label, a.baseLabel) != 0) continue;
            const int system = int(system_compat);
            // Slot 0 addresses the controller itself, not a card.
            std::string value = http_valueText(&a, 0, system, kValueMax);
            // An answer that starts with kAnsNA and has only blanks from position 2 on is asked
            // for once more. The second answer is taken as it comes, even if it is the same, so a
            // row costs at most two reads.
            if (value.rfind(kAnsNA, 0) == 0 && value.find_first_not_of(' ', 2) == std::string::npos)
                value = http_valueText(&a, 0, system, kValueMax);
            http_put(out, "\t\t\t<tr><td class=\"td_subject\">%s</td>",
                     esc(http_shownLabel(a)).c_str());
            http_put(out, "<td><pre>%s</pre></td></tr>\n", esc(value).c_str());
            // Model and serial number come from different rows, so each call passes one and null
            // for the other. The raw value is handed over; only the text put into this page is
            // escaped.
            if (g.dest == Dest::Model) http_setChassisIdentity(&value, nullptr);
            if (g.dest == Dest::Serial) http_setChassisIdentity(nullptr, &value);
        }
    }
    http_put(out, "\t\t</table>\n\t</div>\n");
    http_put(out, "</body></html>\n");
    // Ending the page can fail too, so it is counted before the result is formed.
    if (http_endPage(out.fd) != 0) out.failed = true;
    return out.failed ? -1 : 0;
}
