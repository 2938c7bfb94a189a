// Hub units behind hub proxy cards: their answers to kind-4 frames (whole
// lists of kind 1: inventory, identity, values, alarm masks), the extended
// alarm bits of the proxy card (0x0002 inventory changed, 0x0001 a unit's
// alarms changed), faults on demand and the "hub" control commands.
#include "hubs.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "device/chassis.h"
#include "modmsg/frame.h"

namespace boardsim {

namespace {

// hubBody builds these three reads in its own way; an opcode outside them and isIdentity is looked
// up in the asked unit's values.
constexpr uint16_t kOpTopology = 37, kOpAlarmMask = 19, kOpDatabase = 46;
constexpr int kHubType = 16;

// The plugged flag counts as well as the type, so an empty slot is no proxy whatever its type
// field holds.
bool isProxy(const Module& m) {
    return m.plugged && (m.type == kCardTypeHubProxy8 || m.type == kCardTypeHubProxy);
}

// Call this after isProxy has said yes: a module of another type would be given one hub too.
int hubsOf(const Module& proxy) {
    return proxy.type == kCardTypeHubProxy8 ? kHubsPerProxy : 1;
}

// The closing zero is what marks the end of a text inside a record, so records of different
// lengths can follow each other without a length field.
void putText(Bytes& out, const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
}

// These opcodes are answered with one list over all units of the hub. The per-unit branch of
// hubBody leaves them out for that reason.
bool isIdentity(int op) {
    return op == 1 || op == 3 || op == 4 || op == 5;
}

// Bytes of the answer payload for a read, or nullopt for a NAK.
std::optional<Bytes> hubBody(const HubUnitSim& h, int op, int unit) {
    // The first byte is kept for the record count, which is known once the list is built and is
    // written at the end.
    Bytes out = {0};
    int count = 0;
    // Two limits hold for a list: the payload's room, and a count that must fit its single byte.
    auto room = [&](size_t need) { return out.size() + need <= kMsgPayloadMax && count < 255; };
    if (op == kOpTopology) {
        for (int k = 0; k <= kHubSlots; k++) {
            const Module& m = h.units[size_t(k)];
            // The width sits in the top two bits: width 1 gives 0x40, width 2 gives 0x80. An empty
            // slot still gets a record, with width 0, type 255 and the text "Empty", so the reader
            // sees every position.
            Bytes e = {uint8_t(k), uint8_t(m.plugged ? m.width << 6 : 0),
                       uint8_t(m.plugged ? m.type : 255), ' '};
            putText(e, m.plugged ? m.model : "Empty");
            // A record goes in whole or not at all. Stopping here keeps the count equal to the
            // records that are really in the payload.
            if (!room(e.size())) break;
            out.insert(out.end(), e.begin(), e.end());
            count++;
        }
    } else if (isIdentity(op)) {
        for (int k = 0; k <= kHubSlots; k++) {
            const Module& m = h.units[size_t(k)];
            auto v = m.values.find(op);
            // Units without this value are skipped, so the list can be shorter than the inventory.
            // If none has it the answer is a list with count 0, not a NAK.
            if (!m.plugged || v == m.values.end()) continue;
            Bytes e = {uint8_t(k)};
            putText(e, v->second);
            if (!room(e.size())) break;
            out.insert(out.end(), e.begin(), e.end());
            count++;
        }
    } else if (op == kOpAlarmMask) {
        for (int k = 0; k <= kHubSlots; k++) {
            const Module& m = h.units[size_t(k)];
            // A record is the unit number and its four mask bytes, listed even when the mask is
            // zero. Eleven plugged units take 55 bytes after the count.
            if (!m.plugged || !room(5)) continue;
            out.push_back(uint8_t(k));
            out.insert(out.end(), m.alarm, m.alarm + 4);
            count++;
        }
    } else {
        // The unit number comes from the request, so it is checked before it is used as an index.
        // An empty slot is refused with a NAK as well.
        if (unit < 0 || unit > kHubSlots || !h.units[size_t(unit)].plugged) return std::nullopt;
        const Module& m = h.units[size_t(unit)];
        // The hub passes on the list its module reported, as a gateway
        // keeps it.
        if (op == kOpDatabase)
            return m.values.empty() ? std::nullopt : std::optional(valueList(m, unit));
        // The text under the opcode is split into channels, one record per token: unit, opcode
        // high byte, opcode low byte, index, text. "Normal Normal" under 28 on unit 0 gives 0, 0,
        // 28, 0 and 0, 0, 28, 1, each followed by "Normal".
        for (const auto& [vop, text] : m.values) {
            if (isIdentity(vop) || vop != op) continue;
            std::vector<std::string> t = tokensOf(text);
            // Four channels are the most one value can report; further tokens are left out of the
            // answer.
            for (size_t i = 0; i < t.size() && i < 4; i++) {
                Bytes e = {uint8_t(unit), uint8_t(vop >> 8), uint8_t(vop), uint8_t(i)};
                putText(e, t[i]);
                if (!room(e.size())) break;
                out.insert(out.end(), e.begin(), e.end());
                count++;
            }
        }
        // A value the unit does not have is a NAK here, unlike the identity lists, which may be
        // empty.
        if (count == 0) return std::nullopt;
    }
    out[0] = uint8_t(count);
    return out;
}

// The bit is added to those already standing, so an inventory change and a unit alarm can be
// pending together. The slot must have been checked by the caller.
void raiseExt(Board& b, int slot, uint8_t bit) {
    b.slots[size_t(slot)].alarm[3] |= bit;
}

// The whole text must be a number: "12x" stops at the x and fails, and an empty text is refused
// although strtol would give 0. errno is cleared first because strtol sets it on overflow but does
// not reset it. v is written even when the result is false.
bool number(const std::string& s, long& v, int base = 10) {
    char* end = nullptr;
    errno = 0;
    v = std::strtol(s.c_str(), &end, base);
    return !s.empty() && errno == 0 && *end == '\0';
}

}  // namespace

// The length is tested first because the address is read from bytes 2 and 3 of the frame.
bool isHubFrame(const uint8_t* frame, size_t len) {
    return len >= kMsgHeaderSize && MsgAddress{msgGetBe16(frame + 2)}.kind() == 4;
}

// Two kinds of refusal leave here. A default Answer, with nothing to send, covers bad frames,
// wrong slots and hubs that are absent or silent; a present hub that cannot serve the request
// sends a NAK.
Answer hubAnswer(Board& b, int slot, const uint8_t* bytes, size_t len) {
    Answer a;
    // The length is cut before the copy so that an overlong frame cannot run past the buffer.
    len = std::min(len, kMsgFrameMax);
    _MsgBuf rq{};
    std::memcpy(rq.bytes(), bytes, len);
    // The order matters: the header must be there before wireSize is taken from it, and the frame
    // must be complete before it is validated. The slot is checked here because it indexes the
    // board below. Until the first hub command has made b.hubs, no hub answers.
    if (len < kMsgHeaderSize || rq.wireSize() > len || !msgFrameValid(rq) ||
        rq.type() != kMsgTypeCommand || slot < 1 || slot > b.chassis->slots || !b.hubs)
        return a;
    Module& proxy = b.slots[size_t(slot)];
    if (!isProxy(proxy)) return a;
    // The frame is logged before the hub is looked up, so requests to absent or silent hubs show
    // in the log too. The oldest frames go first once kFrameLog is passed.
    proxy.frames.emplace_back(bytes, bytes + len);
    while (proxy.frames.size() > kFrameLog) proxy.frames.pop_front();
    const int hub = rq.address().hubId();
    if (hub < 1 || hub > hubsOf(proxy)) return a;
    HubUnitSim& h = b.hubs->bySlot[size_t(slot)][size_t(hub - 1)];
    // The proxy card answers the inventory of a hub that is not there with
    // every unit empty: that is how a pulled hub is seen. Nothing else of
    // an absent hub is answered.
    const bool absentInventory =
        !h.plugged && rq.command() == kMsgCmdGet && rq.opcode() == kOpTopology;
    // The silent fault wins over the inventory of an absent hub: with it set, even that read gets
    // no answer.
    if ((!h.plugged && !absentInventory) || h.fault == HubFault::Silent) return a;
    // The unit is the second payload byte. A shorter payload means unit 0, the hub itself.
    const int unit = rq.payloadLength() >= 2 ? rq.payload[1] : 0;
    MsgAddress addr = rq.address();
    // A request comes in as kind 4 but its answer leaves as kind 1; the fault changes that to 2.
    addr.setKind(h.fault == HubFault::WrongKind ? 2 : 1);
    // The fault names the next hub, with the last one wrapping to 1, so the answer carries a hub
    // number that was not asked for.
    if (h.fault == HubFault::WrongHub) addr.setHubId(hub % kHubsPerProxy + 1);
    std::optional<Bytes> body;
    // Commands other than a get leave body empty and so end in the NAK below.
    if (rq.command() == kMsgCmdGet) body = hubBody(h, rq.opcode(), unit);
    // The masks reported are the masks served.
    if (body && rq.opcode() == kOpAlarmMask)
        for (Module& m : h.units) std::memset(m.alarm, 0, sizeof m.alarm);
    _MsgBuf f;
    // Sequence and opcode are those of the request, which lets the requester match the answer. A
    // NAK carries no payload.
    size_t n = body ? msgComposeFrame(f, addr, rq.sequence(), kMsgTypeResponse, rq.opcode(),
                                      rq.command(), body->data(), body->size())
                    : msgComposeFrame(f, addr, rq.sequence(), kMsgTypeResponse, rq.opcode(),
                                      kMsgCmdNak, nullptr, 0);
    a.send = true;
    a.delayMs = proxy.delayMs;
    a.bytes.assign(f.bytes(), f.bytes() + n);
    return a;
}

// Errors return before the hub is touched, and changed is set at the very end, so a refused
// command leaves the hub as it was.
std::string hubCommand(Board& b, const std::vector<std::string>& a, bool* changed) {
    // a[0] is "hub"; a[1] the sub-command.
    if (!b.hubs) b.hubs = std::make_shared<HubSet>();
    const std::string sub = a.size() > 1 ? a[1] : "";
    if (sub == "list") {
        std::ostringstream out;
        out << "OK";
        for (int s = 1; s <= b.chassis->slots; s++)
            for (int hub = 1; hub <= kHubsPerProxy; hub++) {
                const HubUnitSim& h = b.hubs->bySlot[size_t(s)][size_t(hub - 1)];
                if (!h.plugged) continue;
                // A hub's line reads like "3/1 2=MODEL:1": slot and hub, then hub slot, model and
                // width of its cards.
                out << "\n" << s << "/" << hub;
                for (int k = 1; k <= kHubSlots; k++) {
                    const Module& m = h.units[size_t(k)];
                    if (m.plugged) out << " " << k << "=" << m.model << ":" << m.width;
                }
            }
        return out.str();
    }
    if (a.size() < 4) return "ERR usage: hub plug|pull|card|uncard|set|alarm|fault SLOT HUB ...";
    long slot, hub;
    if (!number(a[2], slot) || slot < 1 || slot > b.chassis->slots) return "ERR bad slot " + a[2];
    const Module& proxy = b.slots[size_t(slot)];
    if (!isProxy(proxy)) return "ERR slot " + a[2] + " holds no hub proxy card";
    if (!number(a[3], hub) || hub < 1 || hub > hubsOf(proxy)) return "ERR bad hub " + a[3];
    HubUnitSim& h = b.hubs->bySlot[size_t(slot)][size_t(hub - 1)];
    // low is 0 where the hub itself may be meant (set, alarm) and 1 where a card slot is needed
    // (card, uncard). u can be trusted only after a true result.
    auto unitArg = [&](size_t i, int low, long& u) {
        return a.size() > i && number(a[i], u) && u >= low && u <= kHubSlots;
    };
    long u = 0;
    if (sub == "plug" && a.size() == 4) {
        if (h.plugged) return "ERR hub " + a[3] + " is plugged already";
        // Starting from a fresh unit drops a fault that was set while the hub was absent.
        h = HubUnitSim{};
        h.plugged = true;
        Module& self = h.units[0];
        self.plugged = true;
        self.model = "VORN";
        self.type = kHubType;
        // The text under 1 is built from the arguments: slot 3, hub 2 gives "HUB32".
        self.values = {{1, "HUB" + a[2] + a[3]},
                       {5, "VORN"},
                       {3, "2.0"},
                       {4, "1.0"},
                       {9, "30.0"},
                       {25, "Normal"},
                       {28, "Normal Normal"},  // PowerAlarm, two supplies
                       {32, "Normal"}};        // FanAlarm
        raiseExt(b, int(slot), 0x02);
    } else if (sub == "pull" && a.size() == 4) {
        if (!h.plugged) return "ERR hub " + a[3] + " is not plugged";
        // The cards go with the hub: plugging it again starts with empty slots.
        h = HubUnitSim{};
        raiseExt(b, int(slot), 0x02);
    } else if (sub == "card" && (a.size() == 6 || a.size() == 7)) {
        if (!h.plugged) return "ERR hub " + a[3] + " is not plugged";
        long width = 1;
        if (!unitArg(4, 1, u)) return "ERR bad hub slot " + a[4];
        if (a.size() == 7 && !number(a[6], width)) return "ERR bad width " + a[6];
        // The last slot the card covers must exist: width 2 at slot 10 would need slot 11 and is
        // refused.
        if (u + width - 1 > kHubSlots) return "ERR card does not fit";
        for (long k = 1; k <= kHubSlots; k++) {
            const Module& m = h.units[size_t(k)];
            // Two cards collide when their slot ranges overlap. A card of width 2 at 3 covers 3
            // and 4, so a new one at 4 is refused (3 + 2 > 4) and one at 5 is not (3 + 2 > 5
            // fails).
            if (m.plugged && k + m.width > u && k < u + width) return "ERR hub slot taken";
        }
        Module m;
        // The card is filled in a local module first, so a model that does not fit leaves the slot
        // empty. A wide card is stored at its first slot alone.
        std::string e = fillHubCard(m, a[5], int(width), int(u));
        if (!e.empty()) return "ERR " + e;
        h.units[size_t(u)] = m;
        raiseExt(b, int(slot), 0x02);
    } else if (sub == "uncard" && a.size() == 5) {
        // A wide card is removed by its first slot; its other slots count as empty here.
        if (!unitArg(4, 1, u) || !h.units[size_t(u)].plugged) return "ERR hub slot is empty";
        h.units[size_t(u)] = Module{};
        raiseExt(b, int(slot), 0x02);
    } else if (sub == "set" && a.size() >= 7) {
        long op;
        if (!unitArg(4, 0, u) || !h.units[size_t(u)].plugged) return "ERR no such unit " + a[4];
        if (!number(a[5], op) || op < 1 || op > 75) return "ERR bad opcode " + a[5];
        std::string text;
        for (size_t i = 6; i < a.size(); i++) text += (i > 6 ? " " : "") + a[i];
        if (text.size() > 39) return "ERR value too long";
        // No alarm bit is raised for a new value, so a reader sees it at its next read. An opcode
        // the unit did not have is added.
        h.units[size_t(u)].values[int(op)] = text;
    } else if (sub == "alarm" && a.size() == 6) {
        long mask;
        if (!unitArg(4, 0, u) || !h.units[size_t(u)].plugged) return "ERR no such unit " + a[4];
        if (!number(a[5], mask, 16) || mask < 0 || mask > 0xFFFF) return "ERR bad mask " + a[5];
        // Module alarm bits ride in the mask's second word.
        Module& m = h.units[size_t(u)];
        // Bits add up over several commands until the mask read in hubAnswer clears them. Mask
        // 8001 puts 0x80 in alarm[2] and 0x01 in alarm[3].
        m.alarm[1] = 1;
        m.alarm[2] |= uint8_t(mask >> 8);
        m.alarm[3] |= uint8_t(mask);
        raiseExt(b, int(slot), 0x01);
    } else if (sub == "fault" && a.size() == 5) {
        // A fault may be set on an absent hub, and it raises no alarm bit on the proxy card.
        const std::string& f = a[4];
        if (f == "none")
            h.fault = HubFault::None;
        else if (f == "silent")
            h.fault = HubFault::Silent;
        else if (f == "wronghub")
            h.fault = HubFault::WrongHub;
        else if (f == "wrongkind")
            h.fault = HubFault::WrongKind;
        else
            return "ERR no fault " + f + " (none, silent, wronghub, wrongkind)";
    } else {
        return "ERR usage: hub plug|pull SLOT HUB | card SLOT HUB HUBSLOT MODEL [WIDTH] | uncard "
               "SLOT HUB HUBSLOT | set SLOT HUB UNIT OPCODE TEXT... | alarm SLOT HUB UNIT MASK | "
               "fault SLOT HUB none|silent|wronghub|wrongkind | list";
    }
    if (changed) *changed = true;
    return "OK";
}

}  // namespace boardsim
