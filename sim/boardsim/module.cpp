// A module micro-controller's answer to one frame: reads answered from the
// module's values, settings written into them, everything else NAK.
//
// On the module bus the answers carry the forms that the gateway stores
// (kind 3, payload {1, slot, ...}); at the datagram peer the forms that the
// line-card daemon reads (kind 2, the bare text), like the gateway's own
// replies. Acknowledgements are the 14-byte ACK or NAK in both.
#include <algorithm>
#include <cstring>
#include <set>

#include "boardsim.h"
#include "device/eeprom.h"
#include "hubs.h"
#include "modmsg/frame.h"
#include "msg/replies.h"

namespace boardsim {

namespace {

constexpr uint16_t kOpSerial = 1, kOpSwVer = 3, kOpHwVer = 4, kOpModel = 5, kOpEeprom = 7;
constexpr uint16_t kOpPresence = 30;
constexpr uint16_t kOpAlarmBytes = 19, kOpTopology = 37, kOpDisplay = 38, kOpAlarmReset = 41,
                   kOpValueList = 46;
constexpr size_t kValueListEntries = 32;

// Opcodes a module accepts writes of, when it carries the value.
const std::set<int> kSettings = {14, 15, 16, 17, 18, 44, 47, 49, 50, 52, 53, 54, 56, 57};

bool isIdentity(int op) {
    return op == kOpSerial || op == kOpSwVer || op == kOpHwVer || op == kOpModel;
}

std::string join(const std::vector<std::string>& t) {
    std::string out;
    for (const std::string& s : t) out += (out.empty() ? "" : " ") + s;
    return out;
}

// The text of a payload up to its first zero byte.
std::string textOf(const uint8_t* p, size_t n) {
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(p, 0, n));
    return std::string(reinterpret_cast<const char*>(p), end ? size_t(end - p) : n);
}

void putText(Bytes& out, const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
}

// Inventory entry: flags (width), type byte, a blank, the name; Morvessa's
// line-card daemon reads its own form.
Bytes topology(const Board& b, const Module& m, Form form) {
    Bytes out;
    uint8_t type = m.plugged ? uint8_t(m.type) : 255;
    std::string name = m.plugged ? m.model : "Empty";
    uint8_t width = m.plugged ? uint8_t(m.width) : 0;
    if (form == Form::Peer && b.chassis->compat == 2) {
        out = {type, ' '};
        putText(out, name);
        out.insert(out.end(), {type, width, 0});
        return out;
    }
    int shift = (form == Form::Peer && b.chassis->compat == 8) ? 5 : 6;
    out = {uint8_t(width << shift), type, ' '};
    putText(out, name);
    return out;
}

}  // namespace

// Value list: count, then records {slot, opcode (2 bytes), index, text};
// the first record's slot byte is payload byte 1. The first channel of
// every value comes first, then the second of those that have one, and so
// on: the list ends at 32 records or the payload's end, and what is cut is
// the later channels, never a value as a whole.
Bytes valueList(const Module& m, int slot) {
    Bytes out = {0, uint8_t(slot)};
    size_t count = 0;
    for (size_t i = 0; i < 4; ++i) {
        for (const auto& [op, text] : m.values) {
            if (isIdentity(op)) continue;
            std::vector<std::string> t = tokensOf(text);
            if (i >= t.size()) continue;
            size_t need = (count ? 1 : 0) + 4 + t[i].size();
            if (count == kValueListEntries || out.size() + need > kMsgPayloadMax) {
                out[0] = uint8_t(count);
                return out;
            }
            if (count) out.push_back(uint8_t(slot));
            out.insert(out.end(), {uint8_t(op >> 8), uint8_t(op), uint8_t(i)});
            putText(out, t[i]);
            ++count;
        }
    }
    out[0] = uint8_t(count);
    return out;
}

namespace {

// Card presence: a module tells that it is there; the controller unit
// (slot 0) which slots hold a card, as one word ("3,5"; "None").
std::string presence(const Board& b, int slot) {
    if (slot != 0) return "Present";
    std::string used;
    for (int s = 1; s <= b.chassis->slots; ++s)
        if (b.slots[s].plugged) used += (used.empty() ? "" : ",") + std::to_string(s);
    return used.empty() ? "None" : used;
}

// The controller unit's inventory, as one word: "3:OR-PIN,5:OA-EDFA17"
// ("None" for an empty chassis).
std::string inventory(const Board& b) {
    std::string out;
    for (int s = 1; s <= b.chassis->slots; ++s)
        if (b.slots[s].plugged)
            out += (out.empty() ? "" : ",") + std::to_string(s) + ":" + b.slots[s].model;
    return out.empty() ? "None" : out;
}

Bytes display(const Module& m, int slot) {
    // Status bytes 2-9: the first is 1 once the module's display has ended.
    Bytes out = {1, uint8_t(slot), uint8_t(m.displayEnded ? 1 : 0), 0, 0, 0, 0, 0, 0, 0};
    std::string lines = m.display;
    lines.resize(48, ' ');
    out.insert(out.end(), lines.begin(), lines.end());
    return out;
}

bool hex4(const uint8_t* p, unsigned& v) {
    v = 0;
    for (int i = 0; i < 4; ++i) {
        int c = p[i], d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * 16 + unsigned(d);
    }
    return true;
}

// Opcode 7: offset and length as four hex digits each, then the data of a
// write. The window is never read or written past its end.
std::optional<Bytes> eeprom(Module& m, bool write, const uint8_t* p, size_t n) {
    unsigned off, len;
    if (n < 8 || !hex4(p, off) || !hex4(p + 4, len)) return std::nullopt;
    if (off + len > kEepromWindow) return std::nullopt;
    if (write) {
        if (n < 8 + len) return std::nullopt;
        std::memcpy(m.eeprom.data() + off, p + 8, len);
        return Bytes{};
    }
    if (len == 0) return std::nullopt;
    return Bytes(m.eeprom.begin() + off, m.eeprom.begin() + off + len);
}

// Opcode 7 of the controller unit (slot 0): its identity window is the
// first kEepromWindow bytes of the root's EEPROM, read from the shared
// image and written through the EEPROM device, as the gateway serves it on
// VORN, so that what the line-card daemon writes shows in the EEPROM file.
std::optional<Bytes> controllerEeprom(bool write, const uint8_t* p, size_t n) {
    unsigned off, len;
    if (n < 8 || !hex4(p, off) || !hex4(p + 4, len)) return std::nullopt;
    if (off + len > kEepromWindow) return std::nullopt;
    if (write && n < 8 + len) return std::nullopt;
    if (!write && len == 0) return std::nullopt;
    // A missing device would end the board at the write: refuse instead.
    if (write && dsEepromWritable() != 0) return std::nullopt;
    Bytes out;
    for (unsigned done = 0; done < len;) {
        EepromReq req{};
        req.offset = off + done;
        req.length = std::min<unsigned>(len - done, kEepromReqMax);
        if (write) std::memcpy(req.data, p + 8 + done, req.length);
        int rc = write ? dsSetEeprom(kIdentityBase, &req) : dsGetEeprom(kIdentityBase, &req);
        if (rc != 0) return std::nullopt;
        if (!write) out.insert(out.end(), req.data, req.data + req.length);
        done += req.length;
    }
    return out;
}

// The answer frame: the request's header with the answer's words.
Bytes reply(const _MsgBuf& rq, int slot, Form form, uint16_t command, const Bytes* body) {
    _MsgBuf f;
    MsgAddress a = rq.address();
    // Acknowledgements are kind 2 on every link, also a NAK that says why.
    const bool ackNak = command == kMsgCmdAck || command == kMsgCmdNak;
    a.setKind(body && !ackNak && form == Form::Bus ? kMsgKindStored : kMsgKindGateway);
    if (form == Form::Bus) {
        a.setSlot(slot);
        a.setChannel(kMsgChanBus);
    }
    const Bytes empty;
    const Bytes& p = body ? *body : empty;
    size_t n = msgComposeFrame(f, a, rq.sequence(), kMsgTypeResponse, rq.opcode(), command,
                               p.data(), p.size());
    return Bytes(f.bytes(), f.bytes() + n);
}

// The body of a read, or nullopt for a NAK.
std::optional<Bytes> readBody(const Board& b, Module& m, int slot, int op, const uint8_t* p,
                              size_t n, Form form) {
    Bytes out;
    if (op == kOpTopology && slot == 0 && form == Form::Peer) {
        if (!m.plugged) return std::nullopt;
        putText(out, inventory(b));
        return out;
    }
    if (op == kOpTopology) return topology(b, m, form);
    if (!m.plugged) return std::nullopt;
    if (op == kOpPresence) {
        putText(out, presence(b, slot));
        return out;
    }
    // The single unit's module tells its alarm mask as one big-endian word.
    if (op == kOpAlarmBytes) return Bytes(m.alarm, m.alarm + (b.chassis->single ? 2 : 4));
    if (op == kOpDisplay) return display(m, slot);
    if (op == kOpValueList) return valueList(m, slot);
    if (op == kOpEeprom && form == Form::Peer)
        return slot == 0 ? controllerEeprom(false, p, n) : eeprom(m, false, p, n);
    auto v = m.values.find(op);
    if (v == m.values.end()) return std::nullopt;
    putText(out, v->second);
    return out;
}

// A write: true for ACK.
bool write(Module& m, int slot, int op, const uint8_t* p, size_t n, Form form) {
    if (!m.plugged) return false;
    if (op == kOpAlarmReset) {
        std::memset(m.alarm, 0, sizeof m.alarm);
        return true;
    }
    // The controller's versions told to the module: taken, not stored.
    if (op == kOpSwVer || op == kOpHwVer) return !m.refuseVersions;
    if (op == kOpEeprom)
        return form == Form::Peer &&
               (slot == 0 ? controllerEeprom(true, p, n) : eeprom(m, true, p, n)).has_value();
    return applySetting(m, op, textOf(p, n));
}

}  // namespace

bool applySetting(Module& m, int opcode, const std::string& raw) {
    auto v = m.values.find(opcode);
    if (!kSettings.count(opcode) || v == m.values.end()) return false;
    std::vector<std::string> t = tokensOf(raw);
    if (!t.empty() && t[0] == "set") t.erase(t.begin());
    if (t.empty()) return false;
    // "<channel> <value>" sets one channel; anything else the whole value.
    if (t.size() == 2 && t[0].size() == 1 && t[0][0] >= '1' && t[0][0] <= '4') {
        std::vector<std::string> cur = tokensOf(v->second);
        size_t k = size_t(t[0][0] - '1');
        const std::optional<std::string> held = settingTaken(m, opcode, k, t[1]);
        if (!held) return false;
        if (cur.size() <= k) cur.resize(k + 1, kAnsNA);
        cur[k] = *held;
        v->second = join(cur);
    } else {
        for (size_t k = 0; k < t.size(); ++k) {
            const std::optional<std::string> held = settingTaken(m, opcode, k, t[k]);
            if (!held) return false;
            t[k] = *held;
        }
        v->second = join(t);
    }
    return true;
}

// Every chassis names the slot in the address word's slot field, the
// hub frames the proxy card's slot.
int peerSlot(const Board& b, const uint8_t* frame, size_t len) {
    if (len < kMsgHeaderSize) return -1;
    int slot = MsgAddress{msgGetBe16(frame + 2)}.slot();
    return slot <= b.chassis->slots ? slot : -1;
}

Answer answerFrame(Board& b, int slot, const uint8_t* bytes, size_t len, Form form) {
    if (form == Form::Peer && isHubFrame(bytes, len)) return hubAnswer(b, slot, bytes, len);
    Answer a;
    Module& m = b.slots[slot];
    if (m.plugged) {
        m.frames.emplace_back(bytes, bytes + std::min(len, kMsgFrameMax));
        while (m.frames.size() > kFrameLog) m.frames.pop_front();
    }
    if (len < kMsgHeaderSize) return a;
    len = std::min(len, kMsgFrameMax);  // bytes after a whole frame are dropped
    _MsgBuf rq{};
    std::memcpy(rq.bytes(), bytes, len);
    if (rq.length() < kMsgLengthMin || rq.length() > kMsgLengthMax || rq.wireSize() > len)
        return a;  // no frame: nothing to answer
    const bool faulty = m.faultOpcode < 0 || m.faultOpcode == rq.opcode();
    const Fault fault = faulty ? m.fault : Fault::None;
    if (fault == Fault::Silent) return a;
    if (rq.type() != kMsgTypeCommand) return a;  // a module answers commands only
    a.send = true;
    a.delayMs = fault == Fault::Late ? kLateMs : m.delayMs;

    // Bus commands carry {1, slot} before their arguments.
    const size_t skip = form == Form::Bus ? 2 : 0;
    const size_t n = rq.payloadLength() > skip ? rq.payloadLength() - skip : 0;
    const uint8_t* p = rq.payload + skip;
    const int op = rq.opcode();

    if (!msgFrameValid(rq) || fault == Fault::Nak) {
        a.bytes = reply(rq, slot, form, kMsgCmdNak, nullptr);
    } else if (fault == Fault::Ack) {
        a.bytes = reply(rq, slot, form, kMsgCmdAck, nullptr);
    } else if (rq.command() == kMsgCmdSet) {
        // A setting it carries but whose value it does not take: its NAK
        // says the value was refused.
        const bool done = write(m, slot, op, p, n, form);
        const bool refused = !done && kSettings.count(op) && m.values.count(op);
        const Bytes why = {kMsgNakRefused};
        a.bytes = done      ? reply(rq, slot, form, kMsgCmdAck, nullptr)
                  : refused ? reply(rq, slot, form, kMsgCmdNak, &why)
                            : reply(rq, slot, form, kMsgCmdNak, nullptr);
    } else if (rq.command() == kMsgCmdGet) {
        std::optional<Bytes> body = readBody(b, m, slot, op, p, n, form);
        if (body && form == Form::Bus && op != kOpValueList && op != kOpDisplay)
            body->insert(body->begin(), {1, uint8_t(slot)});
        a.bytes = body ? reply(rq, slot, form, rq.command(), &*body)
                       : reply(rq, slot, form, kMsgCmdNak, nullptr);
    } else {
        a.bytes = reply(rq, slot, form, kMsgCmdNak, nullptr);
    }
    if (fault == Fault::BadChecksum) {
        uint16_t sum = msgGetBe16(a.bytes.data() + 4);
        msgPutBe16(a.bytes.data() + 4, uint16_t(sum + 1));
    }
    return a;
}

}  // namespace boardsim
