// The text forwarded for one post, and the page a reply names.
#include <cstdio>
#include <cstring>

#include "cgi.h"
#include "field_decode.h"
#include "form_limits.h"

namespace cgi {

namespace {

// Every byte but letters, digits, '.', '_' and '-' as "%XX".
std::string escaped(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that c >> 4 stays within 0 to 15 for bytes from 0x80 up. '&' becomes "%26" and
    // '=' becomes "%3D", so a name cannot start another field.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '.' || c == '_' || c == '-') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A decimal number of one to three digits, the whole text.
bool smallNumber(const std::string& text, int& n) {
    // Three digits at most keep n within 999, so it cannot overflow; "007" gives 7.
    if (text.empty() || text.size() > 3) return false;
    n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    return true;
}

// Replies that name a page: the source, the field that carries the number
// (none for the system pages) and the page.
struct ReplyRoute {
    const char* source;
    const char* field;
    const char* page;  // printf format of the numbers
    // Numbers in the field's value, not in the page: 3 selects the form hubSlot reads, whose first
    // number is checked but not shown.
    int numbers;
};
constexpr ReplyRoute kRoutes[] = {
    {"gateway", nullptr, "/gateway-contents.html", 0},
    {"system-status", nullptr, "/product/system-status-contents.html", 0},
    {"system-alarm", nullptr, "/product/system-alarm-contents.html", 0},
    {"slot", "slot-id", "/product/slots/slot%d-contents.html", 1},
    {"get-slot-page", "slot-id", "/product/slots/slot%d.html", 1},
    {"vorn", "vorn-id", "/product/slots/vorn/vorn%d-contents.html", 1},
    {"get-vorn-page", "vorn-id", "/product/slots/vorn/vorn%d.html", 1},
    {"vorn-slot", "vorn-slot-id", "/product/slots/vorn/vorn%dslot%d-contents.html", 3},
};

// "slot<a>vorn<b>slot<c>": the hub b and the hub slot c.
bool hubSlot(const std::string& text, int& hub, int& slot) {
    // In "slot1vorn2slot3" v is 5 and s is 10, which cuts out "1", "2" and "3". The text must
    // start with "slot", so v is at least 4 and v - 4 cannot wrap; s > v does the same for the
    // middle number.
    size_t v = text.find("vorn"), s = text.rfind("slot");
    int chassis = 0;
    return text.rfind("slot", 0) == 0 && v != std::string::npos && s > v &&
           smallNumber(text.substr(4, v - 4), chassis) &&
           smallNumber(text.substr(v + 4, s - v - 4), hub) && smallNumber(text.substr(s + 4), slot);
}

}  // namespace

std::string decodedName(const std::string& name) {
    return decodeField(name);
}

Build buildForward(const std::string& body, const std::string& user, std::string& out) {
    out.clear();
    if (user.empty()) return Build::NoUser;
    // main cuts its cookie value from between this '=' and the first '&', so the name must stay
    // first and escaped.
    out = "username=" + escaped(user);
    size_t at = 0;
    while (at < body.size()) {
        size_t end = body.find('&', at);
        if (end == std::string::npos) end = body.size();
        std::string piece = body.substr(at, end - at);
        at = end + 1;
        if (piece.empty()) continue;
        // Compared decoded, since "user%6Eame=x" would reach the request server as a second
        // username; a bare "username" without '=' is dropped too.
        if (decodedName(piece.substr(0, piece.find('='))) == "username") continue;
        out += "&" + piece;
    }
    return out.size() > kForwardMax ? Build::TooLong : Build::Ok;
}

bool fieldTooLong(const std::string& body, std::string& name, size_t& limit) {
    // Split as the request server splits: at '&', at the first '=', the
    // value ending at a second '='.
    size_t at = 0;
    while (at < body.size()) {
        size_t end = body.find('&', at);
        if (end == std::string::npos) end = body.size();
        const std::string piece = body.substr(at, end - at);
        at = end + 1;
        size_t eq = piece.find('=');
        if (eq == std::string::npos) continue;
        // For "a=b=c" eq is 1 and stop is 3, so the value is the one character "b".
        size_t stop = piece.find('=', eq + 1);
        name = decodeField(piece.substr(0, eq));
        const std::string value = decodeField(
            piece.substr(eq + 1, stop == std::string::npos ? std::string::npos : stop - eq - 1));
        // Set before each test, so on true limit is the one exceeded. Lengths are those after
        // decoding: "%41" counts as one character.
        limit = kFieldNameMax;
        if (name.size() > limit) return true;
        limit = name.rfind("cvalue", 0) == 0 ? kCvalueMax : kFieldValueMax;
        if (value.size() > limit) return true;
    }
    return false;
}

namespace {

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// The host (and port) of an http or https URL or origin; "" for any other.
std::string siteOf(const std::string& url) {
    const std::string u = lower(url);
    size_t start = u.rfind("http://", 0) == 0 ? 7 : u.rfind("https://", 0) == 0 ? 8 : 0;
    if (start == 0) return "";
    // The port stays in: "Host:8080/a" after the scheme gives "host:8080". Without a delimiter the
    // count runs past the end, and substr stops at the end of the text.
    return u.substr(start, u.find_first_of("/?#", start) - start);
}

}  // namespace

bool sameSite(const std::string& origin, const std::string& referer, const std::string& host,
              std::string& site) {
    // An Origin of "null" is not replaced by the Referer: siteOf finds no scheme in it and the
    // post is refused.
    site = !origin.empty() ? origin : referer;
    if (site.empty()) return true;
    const std::string named = siteOf(site);
    return !named.empty() && !host.empty() && named == lower(host);
}

std::string replyPage(const std::string& reply) {
    const std::string head = "reply&source=";
    if (reply.rfind(head, 0) != 0) return "";
    std::string rest = reply.substr(head.size());
    size_t amp = rest.find('&');
    std::string source = rest.substr(0, amp);
    // Everything after the first '&' stays together, so a second field, as in "slot-id=3&x=1",
    // makes the number invalid and gives no page.
    std::string field = amp == std::string::npos ? "" : rest.substr(amp + 1);
    for (const ReplyRoute& r : kRoutes) {
        if (source != r.source) continue;
        char page[96];
        if (r.numbers == 0) return field.empty() ? r.page : "";
        std::string prefix = std::string(r.field) + "=";
        if (field.rfind(prefix, 0) != 0) return "";
        std::string value = field.substr(prefix.size());
        int a = 0, b = 0;
        if (r.numbers == 1 ? !smallNumber(value, a) : !hubSlot(value, a, b)) return "";
        // hubSlot put the hub in a and the hub slot in b; a format with one number ignores b.
        // "slot-id=3" of source "slot" gives "/product/slots/slot3-contents.html".
        std::snprintf(page, sizeof page, r.page, a, b);
        return page;
    }
    return "";
}

}  // namespace cgi
