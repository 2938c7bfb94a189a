// The system command page: one form per settable attribute of the common
// definition file, posted to the request server as "system-command".
#include <cstring>
#include <string>

#include "httpd.h"
#include "pagegen.h"
#include "pagewriters.h"
#include "provspec.h"

namespace {

// Counts characters before escaping; the escaped title in the page can be longer.
constexpr size_t kHelpTitleMax = 159;

// A form needs set to be exactly 1 and hidden not 1. Base codes 0 to 199 are then taken on every
// product. Others, such as 200 or a negative code, need an entry in the product's inclusion list.
bool listed(const AttrCli& a) {
    if (a.hidden == 1 || a.set != 1) return false;
    if (a.baseCode >= 0 && a.baseCode <= 199) return true;
    // The list ends at -1 and may be null, which adds nothing.
    for (const int32_t* p = http_sysTypeConf.basecodeInclusion; p && *p != -1; ++p)
        if (*p == a.baseCode) return true;
    return false;
}

void commandForm(PageOut& out, const AttrCli& a, bool mayWrite) {
    const std::string label = esc(a.baseLabel);
    http_put(out,
             "\t\t<form name=\"%s\" action=\"%s/%s\" method=\"post\" target=\"IPC-Response\" >\n",
             label.c_str(), "/cgi-bin", "http-server");
    http_put(out, "\t\t<input type=\"hidden\" name=\"slot-id\" value=\"%d\"/>\n", 0);
    http_put(out, "\t\t<input type=\"hidden\" name=\"source\" value=\"system-command\"/>\n");
    // The base label is posted even when the page shows a custom one, so the command name doesn't
    // change with the wording on display.
    http_put(out, "\t\t<input type=\"hidden\" name=\"command-name\" value=\"%s\" />\n",
             label.c_str());
    http_put(out, "\t\t<table class=\"halfwidth_table\" ><tr>\n");
    http_put(out, "\t\t<td class=\"td_subject\">%s</td>\n", esc(http_shownLabel(a)).c_str());
    // A non-zero result means no list of choices was written for this attribute, so a free text
    // field takes its place. Both use the same table cell position.
    if (http_createProvisionOptions(out, &a) != 0)
        http_put(out,
                 "\t\t<td ><input type=\"text\" name=\"command-value\" size=\"30\" "
                 "maxlength=\"100\"/></td>\n");
    // Without write permission an empty cell keeps the columns in line, and Readback stays
    // available to everyone.
    if (mayWrite)
        http_put(out,
                 "\t\t<td><input type=\"submit\" value=\"Submit\" name=\"Submit-System\"/></td>\n");
    else
        http_put(out, "\t\t<td></td>\n");
    http_put(out,
             "\t\t<td><input type=\"submit\" value=\"Readback\" name=\"Submit-System\"/></td>\n");
    const std::string title = http_syntaxTitle(a.help, kHelpTitleMax);
    if (!title.empty()) {
        http_put(out, "\t\t<td><pre><span class=\"glyph_static\" title=\"%s\">",
                 esc(title).c_str());
        http_put(out, "&#x2753;</span></pre></td>\n");
    }
    http_put(out, "\t\t</tr></table>\n");
    http_put(out, "\t\t</form>\n");
}

}  // namespace

// The custom label wins as soon as its first byte is set. Both fields may be full without a
// terminator, so their lengths are bounded by the field size.
std::string http_shownLabel(const AttrCli& a) {
    return a.customLabel[0]
               ? std::string(a.customLabel, strnlen(a.customLabel, sizeof a.customLabel))
               : std::string(a.baseLabel, strnlen(a.baseLabel, sizeof a.baseLabel));
}

// A null help text, or one without "Syntax:", gives an empty title, and commandForm then leaves
// out the question mark. Otherwise the first line is used: "Syntax: 0-10\nDefault 5" gives
// "Syntax: 0-10".
std::string http_syntaxTitle(const char* help, size_t max) {
    if (!help || !std::strstr(help, "Syntax:")) return "";
    std::string t(help);
    const size_t nl = t.find('\n');
    if (nl != std::string::npos) t.resize(nl);
    // The cut is made on the raw text and commandForm escapes afterwards, so it can't split an
    // HTML entity.
    return t.substr(0, max);
}

// A null user has no write permission. The stored permission goes through be32 before the bit is
// tested.
bool http_mayWrite(const UserEntry* user) {
    return user && (be32(user->permission) & kPermWrite) != 0;
}

int http_genSysCommandPage(AttrCliTable* table, int count, UserEntry* user) {
    if (!table || !user) return -1;
    PageLockHold lock(LOCK_SYS_COMMAND);
    if (!lock.held()) return -1;
    HttpPage p;
    p.outPath = http_productPath("system-command.html");
    p.headFile = http_templatePath("html-header.txt");
    p.bodyId = "system-command";
    p.headerFile = http_templatePath("system-header.txt");
    p.bannerFile = http_templatePath("system-command-banner.txt");
    p.footerFile = http_templatePath("system-footer.txt");
    PageOut out{http_prepPage(p)};
    if (out.fd < 0) return -1;
    http_baseInformation(out.fd);
    http_put(out, "\t<!-- START COMMAND BODY -->\n");
    const bool mayWrite = http_mayWrite(user);
    for (int i = 0; i < count && i < kMaxAttrs; i++)
        if (listed(table->attr[i])) commandForm(out, table->attr[i], mayWrite);
    int result = 0;
    // The response text must come before the footer that http_closePage adds. If inserting it
    // fails, http_closePage isn't called; after either failure the closing tags are written by
    // hand so that the HTML still ends, and the result is -1.
    if (http_insertFile(http_templatePath("system-response.txt"), out.fd) != out.fd ||
        http_closePage(p, out.fd) != 0) {
        http_put(out, "</body>\n</html>\n");
        result = -1;
    }
    // http_endPage stands first in the condition so that it runs even when an earlier write has
    // failed.
    if (http_endPage(out.fd) != 0 || out.failed) result = -1;
    return result;
}
