// Definition files: every ModAttr, then every LxAttr, of one Product read
// into the fixed attribute tables of the server, the clients and the SNMP
// agent. Help texts go into one pool of the process that only grows.
#include "msg/defload.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "msg/commxml.h"
#include "platform/log.h"
#include "platform/root.h"
#include "platform/text.h"

char helpArray[kHelpPoolSize];
int helpOffset = 0;
const char* const undefHelp = "not defined.";
const char* const overflowHelp = "Help buffer overflowed.";

namespace {

// Default texts that are not numbers: the attribute is required.
constexpr const char* kRequired = "No Default Here";
constexpr size_t kBoolMax = 5;

// Several threads of the web server load tables at once.
std::mutex gHelpMutex;

// The file that this thread is loading, named in the parser's messages.
thread_local const char* tLoading = "";

// The parser's messages go to the log: standard error is the operator's
// terminal in a craft session.
void logXmlError(const char* message) {
    plat::logMsg(LOG_ERR, "definition file %s: %s\n", tLoading, message ? message : "");
}

// Copies attribute name into dst when present and shorter than the field;
// counts an error when it is too long, or missing and required.
template <size_t N>
void readText(mxml_node_t* el, const char* name, char (&dst)[N], bool required, int* errors) {
    const char* text = mxmlElementGetAttr(el, name);
    if (!text) {
        if (required) ++*errors;
        return;
    }
    if (std::strlen(text) >= N) {
        ++*errors;
        return;
    }
    plat::copyText(dst, N, text);
}

bool isSlotCode(int32_t code) {
    return code >= kSlotCodeFirst && code <= kSlotCodeLast;
}

bool keepCode(int mode, const int32_t* list, int32_t code) {
    if (mode == DEF_MODE_SLOT) return isSlotCode(code);
    if (mode != DEF_MODE_COMMON || !isSlotCode(code)) return true;
    for (const int32_t* p = list; p && *p != kCodeListEnd; ++p)
        if (*p == code) return true;
    return false;
}

bool hasText(mxml_node_t* el, const char* name) {
    const char* text = mxmlElementGetAttr(el, name);
    return text && *text;
}

// The tree and indexes of one loaded file, released on every path.
struct DefFile {
    mxml_index_t* mods = nullptr;
    mxml_index_t* lxs = nullptr;
    mxml_node_t* tree = nullptr;
    bool ok = false;

    explicit DefFile(const char* path) { ok = loadCommon(path, &mods, &lxs, &tree) == 0; }
    DefFile(const DefFile&) = delete;
    DefFile& operator=(const DefFile&) = delete;
    ~DefFile() {
        if (mods) mxmlIndexDelete(mods);
        if (lxs) mxmlIndexDelete(lxs);
        if (tree) mxmlDelete(tree);
    }
};

template <typename Fn>
void forEach(mxml_index_t* index, Fn fn) {
    mxmlIndexReset(index);
    while (mxml_node_t* el = mxmlIndexEnum(index)) fn(el);
}

// The booleans that both element kinds carry.
void readCommonBools(mxml_node_t* el, AttrCli* row, int* errors) {
    row->hidden = (uint8_t)parseDefBool(el, "hidden", "no", errors);
    row->isStatus = (uint8_t)parseDefBool(el, "isStatus", "no", errors);
    row->isInfo = (uint8_t)parseDefBool(el, "isInfo", "no", errors);
}

void fillCliMod(mxml_node_t* el, int32_t code, AttrCli* row, bool customRequired, int* errors) {
    std::memset(row, 0, sizeof *row);
    readText(el, "baseLabel", row->baseLabel, true, errors);
    if (customRequired) {
        readText(el, "customLabel", row->customLabel, true, errors);
    } else {
        const char* custom = mxmlElementGetAttr(el, "customLabel");
        if (custom && std::strlen(custom) < sizeof row->customLabel)
            plat::copyText(row->customLabel, sizeof row->customLabel, custom);
    }
    row->baseCode = code;
    row->alarmsFor = (uint8_t)(parseDefInt(el, "alarmsFor", "0", errors) & 0xff);
    row->numIndex = parseDefInt(el, "numIndex", "1", errors);
    readCommonBools(el, row, errors);
    row->isAlarm = (uint8_t)parseDefBool(el, "isAlarm", "no", errors);
    row->set = (uint8_t)parseDefBool(el, "set", "no", errors);
    readText(el, "cliUom", row->cliUom, false, errors);
    readText(el, "http", row->http, false, errors);
    parseAndSaveHelp(&row->help, el);
}

void fillCliLx(mxml_node_t* el, AttrCli* row, int* errors) {
    std::memset(row, 0, sizeof *row);
    readText(el, "baseLabel", row->baseLabel, true, errors);
    row->baseCode = parseDefInt(el, "baseCode", kRequired, errors);
    readCommonBools(el, row, errors);
    row->set = (uint8_t)parseDefBool(el, "set", "no", errors);
    parseAndSaveHelp(&row->help, el);
}

// filter false: every ModAttr is kept (loadCliDef).
int loadCli(const char* path, AttrCli* rows, bool filter, int mode, const int32_t* list,
            bool customRequired) {
    DefFile file(path);
    if (!file.ok) return 0;
    int errors = 0;
    int count = 0;
    forEach(file.mods, [&](mxml_node_t* el) {
        int32_t code = parseDefInt(el, "baseCode", kRequired, &errors);
        if (filter && !keepCode(mode, list, code)) return;
        fillCliMod(el, code, &rows[count++], customRequired, &errors);
    });
    forEach(file.lxs, [&](mxml_node_t* el) { fillCliLx(el, &rows[count++], &errors); });
    return errors > 0 ? -1 : count;
}

enum class SnmpKind { Mod, Lx };

// labelFirst: the baseLabel check (and its error) comes before the skip
// test, as for every LxAttr and for ModAttr in loadSnmpDef.
bool fillSnmp(mxml_node_t* el, SnmpKind kind, bool labelFirst, bool filter, int mode,
              const int32_t* list, AttrSnmp* row, int* errors) {
    char label[sizeof row->baseLabel] = "";
    if (labelFirst) readText(el, "baseLabel", label, true, errors);
    if (!hasText(el, "codeGenCode") && !hasText(el, "trapId")) return false;
    int32_t code = parseDefInt(el, "baseCode", kRequired, errors);
    if (filter && kind == SnmpKind::Mod && !keepCode(mode, list, code)) return false;
    if (!labelFirst) readText(el, "baseLabel", label, true, errors);
    std::memset(row, 0, sizeof *row);
    plat::copyText(row->baseLabel, sizeof row->baseLabel, label);
    row->baseCode = code;
    row->codeGenCode = parseDefInt(el, "codeGenCode", "0", errors);
    row->snmpAttrType = parseDefInt(el, "snmpAttrType", "1", errors);
    row->snmpAttrIndexOffset = parseDefInt(el, "snmpAttrIndexOffset", "1", errors);
    row->trapId = parseDefInt(el, "trapId", "0", errors);
    row->set = (uint8_t)parseDefBool(el, "set", "no", errors);
    if (kind == SnmpKind::Mod) row->numIndex = parseDefInt(el, "numIndex", "1", errors);
    return true;
}

int loadSnmp(const char* path, AttrSnmp* rows, bool filter, int mode, const int32_t* list) {
    DefFile file(path);
    if (!file.ok) return 0;
    int errors = 0;
    int count = 0;
    forEach(file.mods, [&](mxml_node_t* el) {
        if (fillSnmp(el, SnmpKind::Mod, !filter, filter, mode, list, &rows[count], &errors))
            ++count;
    });
    forEach(file.lxs, [&](mxml_node_t* el) {
        if (fillSnmp(el, SnmpKind::Lx, true, filter, mode, list, &rows[count], &errors)) ++count;
    });
    return errors > 0 ? -1 : count;
}

}  // namespace

int parseDefBool(mxml_node_t* element, const char* name, const char* defText, int* errors) {
    const char* text = mxmlElementGetAttr(element, name);
    if (!text) text = defText;
    if (std::strlen(text) > kBoolMax) {
        ++*errors;
        return 0;
    }
    return std::strcmp(text, "yes") == 0 ? 1 : 0;
}

void parseAndSaveHelp(const char** help, mxml_node_t* element) {
    const char* text = mxmlElementGetAttr(element, "help");
    if (!text) {
        *help = undefHelp;
        return;
    }
    size_t len = std::strlen(text);
    std::lock_guard<std::mutex> lock(gHelpMutex);
    if (len + (size_t)helpOffset > (size_t)kHelpPoolSize - 1) {
        *help = overflowHelp;
        return;
    }
    char* copy = helpArray + helpOffset;
    std::memcpy(copy, text, len + 1);
    helpOffset += (int)len + 1;
    *help = copy;
}

int loadCommon(const char* path, mxml_index_t** modIndex, mxml_index_t** lxIndex,
               mxml_node_t** tree) {
    *modIndex = nullptr;
    *lxIndex = nullptr;
    *tree = nullptr;
    FILE* fp = std::fopen(plat::rootPath(path).c_str(), "r");
    if (!fp) return -1;
    // A top node of our own holds the file, so that Product is searched
    // like any other element whether or not a prolog comes first.
    mxml_node_t* top = newLoadHolder();
    tLoading = path;
    mxmlSetErrorCallback(logXmlError);  // the parser's callback is per thread
    mxml_node_t* loaded = top ? mxmlLoadFile(top, fp, MXML_OPAQUE_CALLBACK) : nullptr;
    tLoading = "";
    std::fclose(fp);
    if (!loaded) {
        if (top) mxmlDelete(top);
        return -1;
    }
    *tree = top;

    int errors = 0;
    mxml_index_t* products = mxmlIndexNew(top, "Product", nullptr);
    mxml_node_t* product = nullptr;
    if (!products || mxmlIndexGetCount(products) != 1) ++errors;
    if (products) product = mxmlIndexReset(products);
    if (!product || !mxmlElementGetAttr(product, "defVer")) ++errors;

    if (product) {
        *modIndex = mxmlIndexNew(product, "ModAttr", nullptr);
        *lxIndex = mxmlIndexNew(product, "LxAttr", nullptr);
    }
    int mods = *modIndex ? mxmlIndexGetCount(*modIndex) : 0;
    int lxs = *lxIndex ? mxmlIndexGetCount(*lxIndex) : 0;
    if (mods < 2 || lxs < 2) ++errors;
    if (mods + lxs > kMaxAttrs) ++errors;

    if (products) mxmlIndexDelete(products);
    return errors > 0 ? -1 : 0;
}

int loadSrvDef(const char* path, AttrSrv* rows) {
    DefFile file(path);
    if (!file.ok) return 0;
    int errors = 0;
    int count = 0;
    auto fill = [&](mxml_node_t* el) {
        AttrSrv* row = &rows[count++];
        std::memset(row, 0, sizeof *row);
        readText(el, "baseLabel", row->baseLabel, true, &errors);
        row->baseCode = parseDefInt(el, "baseCode", kRequired, &errors);
    };
    forEach(file.mods, fill);
    forEach(file.lxs, fill);
    return errors > 0 ? -1 : count;
}

int loadCliDef(const char* path, AttrCli* rows) {
    return loadCli(path, rows, false, 0, nullptr, true);
}

int loadCliDefByParts(const char* path, AttrCli* rows, int mode, const int32_t* list) {
    return loadCli(path, rows, true, mode, list, false);
}

int loadSnmpDef(const char* path, AttrSnmp* rows) {
    return loadSnmp(path, rows, false, 0, nullptr);
}

int loadSnmpDefByParts(const char* path, AttrSnmp* rows, int mode, const int32_t* list) {
    return loadSnmp(path, rows, true, mode, list);
}
