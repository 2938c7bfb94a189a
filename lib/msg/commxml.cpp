// Request and notification records, the XML texts that carry them, the
// process's source name and its two id counters.
#include "msg/commxml.h"

#include <atomic>
#include <cstdio>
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

// Copies at most width-1 characters of src into dst and terminates it.
template <size_t N>
void copyCut(char (&dst)[N], const char* src) {
    size_t n = strnlen(src, N - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Writes the field (at most inMax characters of it) with the XML escapes;
// out must hold inMax * kEscapeMax + 1 bytes.
void escapeInto(char* out, const char* in, size_t inMax) {
    size_t len = strnlen(in, inMax);
    char* p = out;
    for (size_t i = 0; i < len; ++i) {
        const char* esc = nullptr;
        switch (in[i]) {
            case '&': esc = "&amp;"; break;
            case '<': esc = "&lt;"; break;
            case '>': esc = "&gt;"; break;
            case '"': esc = "&quot;"; break;
            default: *p++ = in[i]; continue;
        }
        size_t n = std::strlen(esc);
        std::memcpy(p, esc, n);
        p += n;
    }
    *p = '\0';
}

// A text field of a record escaped into a buffer on the stack.
template <size_t N>
struct Escaped {
    explicit Escaped(const char (&field)[N]) { escapeInto(text, field, N); }
    char text[N * kEscapeMax + 1];
};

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
    copyCut(field, text);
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
    // partial nodes there (without a holder the library loses them), and
    // deleting the holder releases them.
    *tree = mxmlNewElement(MXML_NO_PARENT, "text");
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

std::recursive_mutex& commMutex() {
    static std::recursive_mutex m;
    return m;
}

void initCommXml(const char* name) { copyCut(mySrc, name ? name : ""); }

const char* commXmlSource() { return mySrc; }

void commXmlReset(int32_t nextReqId, int32_t nextTrapId) {
    copyCut(mySrc, kInitialSource);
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
    copyCut(req->src, mySrc);
    req->index = 1;
    req->slot = 1;
    req->system = 1;
    req->level = 0;
}

void initNotifyStruct(NotifyStruct* n, const ReqStruct* req) {
    std::memset(n, 0, sizeof *n);
    if (req) {
        n->id = req->id;
        copyCut(n->target, req->src);
        copyCut(n->attrLabel, req->attrLabel);
        n->index = req->index;
        n->slot = req->slot;
        n->level = req->level;
        n->system = 1;
        n->alarm = NOTIFY_NONE;
        return;
    }
    n->id = trapCount++;
    copyCut(n->target, kAllTarget);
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
    char labelText[sizeof req->attrLabel];
    copyCut(labelText, req->attrLabel);
    return formatText(kReqFormat, kReqTruncated, labelText, req->id, src.text, value.text,
                      label.text, req->index, getLevelStr(req->level), req->slot, req->system);
}

char* createResponseStr(const NotifyStruct* n) {
    Escaped target(n->target);
    Escaped value(n->value);
    Escaped label(n->attrLabel);
    char labelText[sizeof n->attrLabel];
    copyCut(labelText, n->attrLabel);
    return formatText(kNotifyFormat, kNotifyTruncated, labelText, n->id, target.text, value.text,
                      label.text, n->index, getLevelStr(n->level), getNotifyStr(n->alarm),
                      n->slot, n->system);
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
    int value = 0;
    if (!text || std::strlen(text) > kIntTextMax || std::sscanf(text, "%d", &value) != 1) {
        ++*errors;
        return 0;
    }
    return value;
}
