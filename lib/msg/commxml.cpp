// Request and notification records, the XML texts that carry them, the
// process's source name and its two id counters.
#include "msg/commxml.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/log.h"

namespace {

// The two texts; there is no blank between "xml" and "version", and two
// blanks stand before "index" (the peers expect exactly this form).
constexpr char kReqFormat[] =
    "<?xmlversion =\"1.0\"?>\n<Comm>\n<Req id=\"%d\" src=\"%s\" value=\"%s\" attrLabel=\"%s\"  "
    "index=\"%d\" level=\"%s\" slot=\"%d\" system=\"%d\"/>\n</Comm>";
constexpr char kNotifyFormat[] =
    "<?xmlversion =\"1.0\"?>\n<Comm>\n<Notify id=\"%d\" target=\"%s\" value=\"%s\" "
    "attrLabel=\"%s\"  index=\"%d\" level=\"%s\" alarm=\"%s\" slot=\"%d\" system=\"%d\"/>\n"
    "</Comm>";
constexpr char kReqTruncated[] = "createRequestStr: XML string truncated for #%s#\n";
constexpr char kNotifyTruncated[] = "createResp: XML string truncated for #%s#\n";

constexpr char kCommEnd[] = "</Comm>";
constexpr char kReqStart[] = "<Req id";
constexpr char kNotifyStart[] = "<Notify id";
constexpr char kIdDefault[] = "no -def for id";
constexpr char kOneDefault[] = "1";

constexpr char kInitialSource[] = "non-Inited";
constexpr char kAllTarget[] = "ALL";
constexpr char kBadLevel[] = "bad value";
constexpr char kBadNotify[] = "invalid value";

// Longest integer text that parseDefInt accepts.
constexpr size_t kIntTextMax = 8;

struct Word {
    const char* text;
    int value;
};

constexpr Word kLevelWords[] = {
    {"lolo", ALARM_LEVEL_LOLO}, {"lo", ALARM_LEVEL_LO}, {"hi", ALARM_LEVEL_HI},
    {"hihi", ALARM_LEVEL_HIHI}, {"mj", ALARM_LEVEL_MJ}, {"mn", ALARM_LEVEL_MN},
};

constexpr Word kNotifyWords[] = {
    {"start", NOTIFY_START},
    {"change", NOTIFY_CHANGE},
    {"clear", NOTIFY_CLEAR},
};

char mySrc[31] = "non-Inited";
std::atomic<int32_t> reqCount{0};
std::atomic<int32_t> trapCount{kFirstTrapId};
// 1013 characters, the terminator and one spare byte.
char xmlStringBuffer[kXmlTextMax + 2];

// Escapes of a text field: the longest one is 6 characters.
constexpr size_t kEscapeMax = 6;

// What stands in a text for a byte that a text cannot carry.
constexpr char kUncarried = '?';

// Whether an XML text can carry the byte (below 0x80) as it is: control
// bytes cannot, but tab, line feed and carriage return.
bool carriedAscii(unsigned char c) {
    return c >= 0x20 || c == '\t' || c == '\n' || c == '\r';
}

// Writes the field (at most inMax bytes of it) with the XML escapes when
// xml is set; a byte that a text cannot carry (see utf8Length) becomes
// kUncarried. out must hold inMax * kEscapeMax + 1 bytes. Returns the
// number of bytes replaced.
size_t escapeInto(char* out, const char* in, size_t inMax, bool xml) {
    size_t len = strnlen(in, inMax);
    char* p = out;
    size_t replaced = 0;
    for (size_t i = 0; i < len;) {
        const unsigned char c = (unsigned char)in[i];
        if (c >= 0x80) {
            size_t n = utf8Length(in + i, len - i);
            if (n == 0) {
                *p++ = kUncarried;
                ++replaced;
                ++i;
                continue;
            }
            std::memcpy(p, in + i, n);
            p += n;
            i += n;
            continue;
        }
        ++i;
        if (!carriedAscii(c)) {
            *p++ = kUncarried;
            ++replaced;
            continue;
        }
        const char* esc = nullptr;
        if (xml) {
            switch (c) {
                case '&':
                    esc = "&amp;";
                    break;
                case '<':
                    esc = "&lt;";
                    break;
                case '>':
                    esc = "&gt;";
                    break;
                case '"':
                    esc = "&quot;";
                    break;
                default:
                    break;
            }
        }
        if (!esc) {
            *p++ = (char)c;
            continue;
        }
        size_t n = std::strlen(esc);
        std::memcpy(p, esc, n);
        p += n;
    }
    *p = '\0';
    return replaced;
}

// A text field of a record escaped into a buffer on the stack.
template <size_t N>
struct Escaped {
    explicit Escaped(const char (&field)[N], bool xml = true)
        : replaced(escapeInto(text, field, N, xml)) {}
    char text[N * kEscapeMax + 1];
    size_t replaced;
};

constexpr char kReqUncarried[] =
    "createRequestStr: %zu bytes a text cannot carry sent as ? for #%s#\n";
constexpr char kNotifyUncarried[] =
    "createResp: %zu bytes a text cannot carry sent as ? for #%s#\n";

const char* wordOf(const Word* table, size_t count, int value, const char* bad) {
    if (value == 0) return "";
    for (size_t i = 0; i < count; ++i)
        if (table[i].value == value) return table[i].text;
    return bad;
}

int valueOf(const Word* table, size_t count, const char* text) {
    if (!text) return 0;
    for (size_t i = 0; i < count; ++i)
        if (std::strcmp(table[i].text, text) == 0) return table[i].value;
    return 0;
}

// Formats into the text buffer; an over-long text is cut and logged.
template <typename... Args>
char* formatText(const char* fmt, const char* truncatedLine, const char* label, Args... args) {
    int n = std::snprintf(xmlStringBuffer, kXmlTextMax + 1, fmt, args...);
    if (n > kXmlTextMax) plat::logMsg(LOG_ERR, truncatedLine, label);
    return xmlStringBuffer;
}

// The text of a required attribute into its field; a missing one counts an
// error and leaves the field as it was.
template <size_t N>
void readText(mxml_node_t* e, const char* name, char (&field)[N], int* errors) {
    const char* text = mxmlElementGetAttr(e, name);
    if (!text) {
        ++*errors;
        return;
    }
    copyTextField(field, sizeof field, text);
}

// Parser errors are results, not messages.
void quietXmlError(const char*) {}

// Loads the text and finds the first element of the given name; the tree
// is released by the caller (nullptr when the text is refused).
mxml_node_t* loadElement(const char* text, const char* start, const char* name,
                         mxml_node_t** tree) {
    *tree = nullptr;
    if (!text || !std::strstr(text, kCommEnd) || !std::strstr(text, start)) return nullptr;
    mxmlSetErrorCallback(quietXmlError);
    // Loaded below a holder of our own: a text that fails to load leaves its
    // partial nodes there, and deleting the holder releases them.
    *tree = newLoadHolder();
    if (!*tree || !mxmlLoadString(*tree, text, MXML_OPAQUE_CALLBACK)) return nullptr;
    return mxmlFindElement(*tree, *tree, name, nullptr, nullptr, MXML_DESCEND);
}

// Shared tail of both parsers: the numeric attributes and the result.
template <typename Rec>
int readCommon(mxml_node_t* e, Rec* rec, int errors) {
    rec->level = parseLevelStr(mxmlElementGetAttr(e, "level"));
    rec->index = parseDefInt(e, "index", kOneDefault, &errors);
    rec->slot = parseDefInt(e, "slot", kOneDefault, &errors);
    rec->system = parseDefInt(e, "system", kOneDefault, &errors);
    return errors == 0 ? 0 : -1;
}

}  // namespace

mxml_node_t* newLoadHolder() {
    // A control byte cannot stand in XML, not even as a character
    // reference, so no close tag can name this element.
    return mxmlNewElement(MXML_NO_PARENT, "\x01");
}

std::recursive_mutex& commMutex() {
    static std::recursive_mutex m;
    return m;
}

void initCommXml(const char* name) {
    copyTextField(mySrc, sizeof mySrc, name ? name : "");
}

const char* commXmlSource() {
    return mySrc;
}

void commXmlReset(int32_t nextReqId, int32_t nextTrapId) {
    copyTextField(mySrc, sizeof mySrc, kInitialSource);
    reqCount = nextReqId;
    trapCount = nextTrapId;
}

void initReqStruct(ReqStruct* req) {
    std::memset(req, 0, sizeof *req);
    // Ids wrap below kReqIdLimit so that they always parse (8 digits); an
    // id comes back only after 100000000 further requests.
    int32_t id = reqCount.load();
    while (!reqCount.compare_exchange_weak(id, id + 1 >= kReqIdLimit ? 0 : id + 1)) {
    }
    req->id = id;
    copyTextField(req->src, sizeof req->src, mySrc);
    req->index = 1;
    req->slot = 1;
    req->system = 1;
    req->level = 0;
}

void initNotifyStruct(NotifyStruct* n, const ReqStruct* req) {
    std::memset(n, 0, sizeof *n);
    if (req) {
        n->id = req->id;
        copyTextField(n->target, sizeof n->target, req->src);
        copyTextField(n->attrLabel, sizeof n->attrLabel, req->attrLabel);
        n->index = req->index;
        n->slot = req->slot;
        n->level = req->level;
        n->system = 1;
        n->alarm = NOTIFY_NONE;
        return;
    }
    n->id = trapCount++;
    copyTextField(n->target, sizeof n->target, kAllTarget);
    n->index = 1;
    n->slot = 1;
    n->system = 1;
    n->level = 0;
    n->alarm = NOTIFY_START;
}

char* createRequestStr(const ReqStruct* req) {
    Escaped src(req->src);
    Escaped value(req->value);
    Escaped label(req->attrLabel);
    Escaped labelText(req->attrLabel, false);
    size_t replaced = src.replaced + value.replaced + label.replaced;
    if (replaced > 0) plat::logMsg(LOG_WARNING, kReqUncarried, replaced, labelText.text);
    return formatText(kReqFormat, kReqTruncated, labelText.text, req->id, src.text, value.text,
                      label.text, req->index, getLevelStr(req->level), req->slot, req->system);
}

char* createResponseStr(const NotifyStruct* n) {
    Escaped target(n->target);
    Escaped value(n->value);
    Escaped label(n->attrLabel);
    Escaped labelText(n->attrLabel, false);
    size_t replaced = target.replaced + value.replaced + label.replaced;
    if (replaced > 0) plat::logMsg(LOG_WARNING, kNotifyUncarried, replaced, labelText.text);
    return formatText(kNotifyFormat, kNotifyTruncated, labelText.text, n->id, target.text,
                      value.text, label.text, n->index, getLevelStr(n->level),
                      getNotifyStr(n->alarm), n->slot, n->system);
}

size_t utf8Length(const char* text, size_t avail) {
    const unsigned char* p = (const unsigned char*)text;
    if (avail == 0) return 0;
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    // Lead byte: length and the range of the second byte that keeps the
    // character shortest-form, no surrogate and at most U+10FFFF.
    size_t n;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (avail < n || p[1] < lo || p[1] > hi) return 0;
    for (size_t i = 2; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80) return 0;
    return n;
}

void copyTextField(char* dst, size_t size, const char* src) {
    if (size == 0) return;
    size_t n = strnlen(src, size);
    if (n == size) {
        // Cut: never inside a character. Back over continuation bytes to
        // the lead byte of the character that does not fit whole.
        n = size - 1;
        size_t k = n;
        while (k > 0 && n - k < 3 && ((unsigned char)src[k] & 0xC0) == 0x80) --k;
        if (k < n && (unsigned char)src[k] >= 0xC0) n = k;
    }
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

int parseRequestStr(const char* text, ReqStruct* req) {
    mxml_node_t* tree;
    mxml_node_t* e = loadElement(text, kReqStart, "Req", &tree);
    if (!e) {
        if (tree) mxmlDelete(tree);
        return -1;
    }
    int errors = 0;
    req->id = parseDefInt(e, "id", kIdDefault, &errors);
    readText(e, "src", req->src, &errors);
    readText(e, "attrLabel", req->attrLabel, &errors);
    readText(e, "value", req->value, &errors);
    int rc = readCommon(e, req, errors);
    mxmlDelete(tree);
    return rc;
}

int parseResponseStr(const char* text, NotifyStruct* n) {
    mxml_node_t* tree;
    mxml_node_t* e = loadElement(text, kNotifyStart, "Notify", &tree);
    if (!e) {
        if (tree) mxmlDelete(tree);
        return -1;
    }
    int errors = 0;
    n->alarm = parseNotifyAlarm(mxmlElementGetAttr(e, "alarm"));
    n->id = parseDefInt(e, "id", kIdDefault, &errors);
    readText(e, "target", n->target, &errors);
    readText(e, "attrLabel", n->attrLabel, &errors);
    readText(e, "value", n->value, &errors);
    int rc = readCommon(e, n, errors);
    mxmlDelete(tree);
    return rc;
}

int parseLevelStr(const char* text) {
    return valueOf(kLevelWords, std::size(kLevelWords), text);
}

const char* getLevelStr(int value) {
    return wordOf(kLevelWords, std::size(kLevelWords), value, kBadLevel);
}

int parseNotifyAlarm(const char* text) {
    return valueOf(kNotifyWords, std::size(kNotifyWords), text);
}

const char* getNotifyStr(int value) {
    return wordOf(kNotifyWords, std::size(kNotifyWords), value, kBadNotify);
}

int32_t parseDefInt(mxml_node_t* element, const char* name, const char* defText, int* errors) {
    const char* text = element ? mxmlElementGetAttr(element, name) : nullptr;
    if (!text) text = defText;
    if (!text || std::strlen(text) > kIntTextMax) {
        ++*errors;
        return 0;
    }
    // As a scan of "%d" reads it (leading space, a sign, the digits up to
    // the first other character), without the scanner's cost on every text.
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text) {
        ++*errors;
        return 0;
    }
    return int32_t(value);
}
