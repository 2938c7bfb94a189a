// The definition files of the multi-slot chassis lines against the paths
// that serve them: every row a page or the craft shows reads a value of the
// simulated module, every settable row is written as far as the module,
// every provision spec posts what the operator chose or typed, and no label
// stands twice in one table.
//
// The paths are the programs' own code: the line-card daemon's attribute
// table, "Modify" form and value cache; on VORN the module gateway's
// opcode table and module database, fed with the simulated module's own
// answers; on Morvessa and Ondessa the simulated board's answers at the
// datagram peer; the web server's provision parser and post reader; the
// server's command table.
#include <gtest/gtest.h>
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "IO_module/gateway.h"
#include "IO_module/moddb.h"
#include "IO_module/msg_proc.h"
#include "boardsim.h"
#include "deffiles.h"
#include "device/chassis.h"
#include "form.h"
#include "httpd.h"
#include "lc.h"
#include "modanswers.h"
#include "modmsg/routes.h"
#include "msg/defload.h"
#include "msg/systype.h"
#include "provspec.h"
#include "server.h"

namespace {

using deftest::defPath;
using deftest::frameOf;
using deftest::noLabelTwice;
using deftest::shown;
using deftest::tokensOf;
using deftest::unlessNak;

constexpr int kSlot = 3;  // the slot the card under test sits in

// ---- the gateway, fed with a module's answers -------------------------------

// The gateway's replies on the endpoint, as the line-card daemon gets them.
std::vector<_MsgBuf> gReplies;

int captureSend(_MsgBuf* f, uint16_t count, int* sent) {
    *sent = count;
    if (f->address().channel() == kMsgChanEndpoint) gReplies.push_back(*f);
    return kMsgOk;
}

void gatewayInit() {
    static const bool done = [] {
        MsgRoutes r;
        r.sendBlock = captureSend;
        r.checkAndParse = msg_checkAndParse;
        msg_setRoutes(r);
        msg_I2C1_Init();
        return true;
    }();
    (void)done;
    mod_InitDatabase();
    system_type = kSystemTypeHub;
}

// An answer's payload up to its first zero byte.
std::string payloadText(const _MsgBuf& f) {
    return std::string(reinterpret_cast<const char*>(f.payload),
                       strnlen(reinterpret_cast<const char*>(f.payload), f.payloadLength()));
}

// A module's answer on the bus to a gateway read of op, as the module
// model makes it; nullopt for silence or a NAK.
std::optional<_MsgBuf> busAnswer(boardsim::Board& b, uint16_t op, uint16_t command,
                                 const boardsim::Bytes& args = {}) {
    boardsim::Bytes payload = {1, uint8_t(kSlot)};
    payload.insert(payload.end(), args.begin(), args.end());
    _MsgBuf rq = frameOf(MsgAddress::make(0, kSlot, kMsgChanBus, kMsgKindSingle), kMsgTypeCommand,
                         op, command, payload);
    return unlessNak(
        boardsim::answerFrame(b, kSlot, rq.bytes(), rq.wireSize(), boardsim::Form::Bus));
}

// The gateway's record of the card: presence, and what its polling stores
// of the module's answers (inventory, identity, value list).
bool gatewayLearns(boardsim::Board& b) {
    module[kSlot - 1].present = 1;
    for (uint16_t op : {37, 1, 5, 3, 4, 46}) {
        std::optional<_MsgBuf> a = busAnswer(b, op, kMsgCmdGet);
        if (!a) {
            ADD_FAILURE() << "the module does not answer opcode " << op;
            return false;
        }
        // As the gateway takes an answer it awaited: through its table.
        for (const MsgFuncEntry& row : msgFuncHandle)
            if (row.opcode == op) row.handler(&*a);
    }
    return true;
}

// The line-card daemon's exchange through the gateway: the answer's
// payload, or nullopt when the gateway NAKs or stays silent.
std::optional<std::string> throughGateway(int slot, uint16_t op, uint16_t command,
                                          const std::string& value = "") {
    boardsim::Bytes payload(value.begin(), value.end());
    if (command == kMsgCmdSet) payload.push_back(0);
    _MsgBuf f = frameOf(MsgAddress{lcModAddress(SYSTEM_COMPAT_VORN, slot)}, kMsgTypeCommand, op,
                        command, payload);
    gReplies.clear();
    if (msg_checkAndParse(&f) != kMsgOk || gReplies.size() != 1) return std::nullopt;
    const _MsgBuf& r = gReplies.back();
    if (r.command() == kMsgCmdNak) return std::nullopt;
    return payloadText(r);
}

// ---- the simulated board at the datagram peer (Morvessa, Ondessa) -----------

std::optional<std::string> throughPeer(boardsim::Board& b, uint32_t bit, int slot, uint16_t op,
                                       uint16_t command, const std::string& value = "") {
    boardsim::Bytes payload(value.begin(), value.end());
    if (command == kMsgCmdSet) payload.push_back(0);
    _MsgBuf f =
        frameOf(MsgAddress{lcModAddress(int(bit), slot)}, kMsgTypeCommand, op, command, payload);
    const int peer = boardsim::peerSlot(b, f.bytes(), f.wireSize());
    if (peer < 0) return std::nullopt;
    const std::optional<_MsgBuf> r =
        unlessNak(boardsim::answerFrame(b, peer, f.bytes(), f.wireSize(), boardsim::Form::Peer));
    if (!r) return std::nullopt;
    return payloadText(*r);
}

// ---- one chassis line --------------------------------------------------------

struct Line {
    const char* type;
    uint32_t bit;
    bool gateway;  // VORN: the module gateway stands between daemon and module
};
const Line kLines[] = {
    {"VORN", SYSTEM_COMPAT_VORN, true},
    {"Morvessa", SYSTEM_COMPAT_MORVESSA, false},
    {"Ondessa", SYSTEM_COMPAT_ONDESSA, false},
};

// What the line-card daemon answers for channel k of a row's read: the
// module's text, cut to the cache field where the opcode has one.
std::optional<std::string> lcReads(const std::optional<std::string>& text, uint32_t op, int k) {
    if (!text) return std::nullopt;
    std::string t = *text;
    BoardInfo rec{};
    int size = 0;
    if (getLaserInfoValueAlarm(op, &size, &rec)) t = t.substr(0, size_t(size) - 1);
    const std::vector<std::string> tok = tokensOf(t);
    if (k < 1 || size_t(k) > tok.size() || tok[size_t(k) - 1] == kAnsNA) return std::nullopt;
    return tok[size_t(k) - 1];
}

// Whether the line-card daemon writes a "Modify" line of this opcode to
// the module (a record outside its slots: it tries, and no exchange runs).
bool lcModifies(uint32_t op) {
    ReqStruct req{};
    std::snprintf(req.value, sizeof req.value, " 1 modify 1");
    req.index = 1;
    BoardInfo rec{};
    return checkForModify(&req, op, &rec) == 0 && std::strcmp(req.value, kAnsRequestSent) == 0;
}

// ---- provision specs ---------------------------------------------------------

// A value a form of the row posts: the first option of a radio group, the
// minimum of a range; typed is the text the operator types into a box.
struct Posting {
    bool ok = false;
    std::string why;
    std::string value;  // the value the module must get
    PostFields fields;  // the form's fields, as a browser posts them
};

void add(PostFields& p, const std::string& name, const std::string& value) {
    p.fields.push_back({name, value});
}

// A slot page's form of channel k.
Posting slotForm(const AttrCli& a, int k, const std::string& typed) {
    Posting p;
    add(p.fields, "slot-id", std::to_string(kSlot));
    add(p.fields, "source", "slot-command");
    add(p.fields, "command-name", a.baseLabel);
    add(p.fields, "ifIndex", std::to_string(k));
    add(p.fields, "Submit", "Submit");
    if (!a.http[0]) {
        // The free-text form: channel 1 only.
        if (k != 1) {
            p.why = "the free-text form sets channel 1 only";
            return p;
        }
        add(p.fields, "cvalue", typed);
        p.value = typed;
        p.ok = true;
        return p;
    }
    ProvSpec spec;
    ProvGroup groups[kProvGroupsMax];
    if (!http_readProvSpec(a.http, &spec) || spec.type != "input" ||
        !http_provGroups(spec, groups) || (spec.kind != "range" && spec.kind != "radio")) {
        p.why = std::string("the spec posts no value: ") + a.http;
        return p;
    }
    if (groups[0].options.empty()) {
        p.why = "a group without options";
        return p;
    }
    if (spec.kind == "radio") {
        p.value = groups[0].options[0];
        add(p.fields, "cvalue", p.value);
    } else {
        p.value = http_rangeWord(groups[0], 0);
        const std::string id = std::to_string(a.baseCode) + std::to_string(k);
        add(p.fields, "amount" + id, p.value);
        add(p.fields, "cvalue" + id, p.value);
    }
    p.ok = true;
    return p;
}

// The system command page's form of a row.
Posting systemForm(const AttrCli& a, const std::string& typed) {
    Posting p;
    add(p.fields, "slot-id", "0");
    add(p.fields, "source", "system-command");
    add(p.fields, "command-name", a.baseLabel);
    add(p.fields, "Submit-System", "Submit");
    ProvSpec spec;
    ProvGroup groups[kProvGroupsMax];
    const bool usable = a.http[0] && http_readProvSpec(a.http, &spec) && spec.type == "input" &&
                        http_provGroups(spec, groups);
    if (!a.http[0] || !usable) {
        if (a.http[0]) {
            p.why = std::string("the spec does not parse: ") + a.http;
            return p;
        }
        add(p.fields, "command-value", typed);
        p.value = typed;
        p.ok = true;
        return p;
    }
    if (spec.kind != "radio" || groups[0].options.empty()) {
        // A text box filled in beside the free one, a hidden value or an
        // index: what is posted is not what the operator typed or chose.
        p.why = std::string("the controls post a fixed text: ") + a.http;
        return p;
    }
    p.value = groups[0].options[0];
    add(p.fields, "cvalue", p.value);
    add(p.fields, "command-value", "");
    p.ok = true;
    return p;
}

std::string lineOf(const Posting& p) {
    CommandPost c;
    return http_parseCommand(p.fields, &c) ? c.line : "(no command)";
}

// ---- the checks --------------------------------------------------------------

bool isIdentity(const ParseIntfEntry* e) {
    return e->handler == doSwVer || e->handler == doHwVer || e->handler == doModelName ||
           e->handler == doSerialNum;
}

// A settable row of a card: the form of each channel posts the value the
// operator chose, the line-card daemon writes it, and it reaches the module
// (on VORN forwarded by the gateway).
void checkSetting(const Line& line, boardsim::Board& b, const AttrCli& a, uint32_t op) {
    EXPECT_NE(std::strstr(a.help, "Syntax:"), nullptr);
    ASSERT_TRUE(lcModifies(op)) << "settable, but the line-card daemon does not write opcode "
                                << op;
    for (int k = 1; k <= std::max(1, a.numIndex); ++k) {
        SCOPED_TRACE("channel " + std::to_string(k));
        const Posting p = slotForm(a, k, "1");
        ASSERT_TRUE(p.ok) << p.why;
        ASSERT_EQ(lineOf(p),
                  std::string(a.baseLabel) + " " + std::to_string(k) + " modify " + p.value);
        // What the line-card daemon writes: "<channel> <value>".
        const std::string written = std::to_string(k) + " " + p.value;
        if (line.gateway) {
            // Off the hub system type the gateway acknowledges every
            // setting it would forward, without the bus.
            system_type = 0;
            const bool forwards =
                throughGateway(kSlot, uint16_t(op), kMsgCmdSet, written).has_value();
            system_type = kSystemTypeHub;
            ASSERT_TRUE(forwards) << "the gateway does not forward opcode " << op;
            boardsim::Bytes text(written.begin(), written.end());
            text.push_back(0);
            ASSERT_TRUE(busAnswer(b, uint16_t(op), kMsgCmdSet, text))
                << "the module refuses opcode " << op;
        } else {
            ASSERT_TRUE(throughPeer(b, line.bit, kSlot, uint16_t(op), kMsgCmdSet, written))
                << "the module refuses opcode " << op;
        }
        const std::vector<std::string> now = tokensOf(b.slots[kSlot].values[int(op)]);
        EXPECT_TRUE(now.size() >= size_t(k) && now[size_t(k) - 1] == p.value)
            << "the module holds " << b.slots[kSlot].values[int(op)];
    }
}

// The information rows of a line's common table as the clients load it.
std::vector<std::string> commonInfoLabels(const Line& line) {
    SysTypeConf conf{};
    const char* file = chassis_map_name_to_file(line.type, line.bit);
    std::vector<std::string> out;
    if (sysTypeShape(line.type, &conf) != 0 || !file) return out;
    static AttrCli rows[kMaxAttrs];
    const int n = loadCliDefByParts(defPath(file).c_str(), rows, 0, conf.basecodeInclusion);
    for (int r = 0; r < n; ++r)
        if (rows[r].isInfo && rows[r].hidden != 1) out.push_back(rows[r].baseLabel);
    return out;
}

// Every row the help lists says what it is.
void helpSaysWhat(const AttrCli* rows, int n) {
    for (int r = 0; r < n; ++r)
        EXPECT_TRUE(rows[r].hidden == 1 || std::strcmp(rows[r].help, undefHelp) != 0)
            << rows[r].baseLabel << ": help " << rows[r].help;
}

// One card model's file on its line.
void checkCard(const Line& line, const char* model, const char* file) {
    SCOPED_TRACE(std::string(line.type) + " " + model + " " + file);
    helpOffset = 0;
    static AttrCli rows[kMaxAttrs];
    const int n = loadCliDefByParts(defPath(file).c_str(), rows, 1, nullptr);
    ASSERT_GT(n, 0);
    noLabelTwice(rows, n);
    helpSaysWhat(rows, n);
    // A slot's information lists the common table's rows, then the card's;
    // its help the common table's, then the card's: a card lists none of the
    // common information rows again.
    for (const std::string& l : commonInfoLabels(line))
        for (int r = 0; r < n; ++r)
            EXPECT_FALSE(rows[r].hidden != 1 && strcasecmp(rows[r].baseLabel, l.c_str()) == 0)
                << "listed twice: " << l;

    boardsim::Board b;
    boardsim::initBoard(b, boardsim::chassisByName(line.type));
    ASSERT_EQ(boardsim::plugCard(b, kSlot, model, 1), "");
    if (line.gateway) {
        gatewayInit();
        if (!gatewayLearns(b)) return;
    }
    auto read = [&](uint16_t op) {
        return line.gateway ? throughGateway(kSlot, op, kMsgCmdGet)
                            : throughPeer(b, line.bit, kSlot, op, kMsgCmdGet);
    };

    for (int r = 0; r < n; ++r) {
        const AttrCli& a = rows[r];
        SCOPED_TRACE(a.baseLabel);
        const ParseIntfEntry* e = findParseIntf(a.baseLabel);
        EXPECT_NE(e, nullptr) << "the line-card daemon has no row";
        if (!e) continue;
        const int channels = std::max(1, a.numIndex);
        // The gateway answers the identity from its own fields (the
        // polling fills them from the module's answers).
        if (shown(a) && !(line.gateway && isIdentity(e))) {
            const std::optional<std::string> text = read(uint16_t(e->opcode));
            for (int k = 1; k <= channels; ++k)
                EXPECT_TRUE(lcReads(text, e->opcode, k))
                    << "channel " << k << " reads NA (opcode " << e->opcode << ", module answers "
                    << (text ? *text : "nothing") << ")";
        }
        if (a.set) checkSetting(line, b, a, e->opcode);
    }
}

bool isSystemName(const char* name) {
    for (const Line& l : kLines)
        if (std::strcmp(name, l.type) == 0) return true;
    return std::strcmp(name, "Unknown") == 0;
}

TEST(DefinitionPaths, EveryCardFileOnItsLine) {
    int models = 0;
    for (const Line& line : kLines) {
        for (int i = 0; i < chassis_name_file_type_table_num(); ++i) {
            const char* name = chassis_get_name_per_entry(i, line.bit);
            if (!name || isSystemName(name)) continue;
            const char* file = chassis_map_name_to_file(name, line.bit);
            ASSERT_NE(file, nullptr) << name;
            checkCard(line, name, file);
            models++;
        }
    }
    EXPECT_GT(models, 0);
}

// The common file of each line, as the craft and the web load it: the
// system settings are the server's commands and their forms post what the
// operator typed; the controller's rows read a value of the controller
// unit (on VORN the gateway's own answers, else the simulated board's).
TEST(DefinitionPaths, EveryCommonFileOnItsLine) {
    for (const Line& line : kLines) {
        SCOPED_TRACE(line.type);
        SysTypeConf conf{};
        ASSERT_EQ(sysTypeShape(line.type, &conf), 0);
        const char* file = chassis_map_name_to_file(line.type, line.bit);
        ASSERT_NE(file, nullptr);
        helpOffset = 0;
        static AttrCli rows[kMaxAttrs];
        const int n = loadCliDefByParts(defPath(file).c_str(), rows, 0, conf.basecodeInclusion);
        ASSERT_GT(n, 0);
        noLabelTwice(rows, n);
        helpSaysWhat(rows, n);

        boardsim::Board b;
        boardsim::initBoard(b, boardsim::chassisByName(line.type));
        ASSERT_EQ(
            boardsim::plugCard(
                b, kSlot,
                line.bit == SYSTEM_COMPAT_VORN ? "VR-PIN" : (line.bit == 2 ? "MR-PIN" : "OR-PIN"),
                1),
            "");
        if (line.gateway) gatewayInit();
        for (int r = 0; r < n; ++r) {
            const AttrCli& a = rows[r];
            SCOPED_TRACE(a.baseLabel);
            if (a.set && a.hidden != 1 && a.baseCode < 200) {
                EXPECT_NE(findSrvrCmd(a.baseLabel), nullptr) << "no server command";
                const Posting p = systemForm(a, "NewHost");
                EXPECT_TRUE(p.ok) << p.why;
                if (p.ok) {
                    EXPECT_EQ(lineOf(p), std::string(a.baseLabel) + " " + p.value);
                }
            }
            if (!shown(a) || a.baseCode < 200) continue;
            const ParseIntfEntry* e = findParseIntf(a.baseLabel);
            EXPECT_NE(e, nullptr) << "the line-card daemon has no row";
            if (!e || e->handler == doRespLocalAlmStr) continue;  // the daemon's own probes
            std::optional<std::string> text;
            if (line.gateway && isIdentity(e)) continue;  // the gateway's own identity area
            text = line.gateway ? throughGateway(0, uint16_t(e->opcode), kMsgCmdGet)
                                : throughPeer(b, line.bit, 0, uint16_t(e->opcode), kMsgCmdGet);
            for (int k = 1; k <= std::max(1, a.numIndex); ++k)
                EXPECT_TRUE(lcReads(text, e->opcode, k))
                    << "channel " << k << " reads NA (opcode " << e->opcode << ")";
        }
    }
}

}  // namespace
