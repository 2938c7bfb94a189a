// The chassis lines and the card kinds the simulated modules present: a
// model of the chassis' card table, with the values of its kind (the second
// letter of the model name: T transmitter, R receiver, A amplifier, S
// switch, P power supply, H hub proxy).
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "boardsim.h"
#include "device/chassis.h"
#include "hubs.h"
#include "msg/systype.h"

namespace boardsim {

namespace {

// What only the simulated board knows of a chassis line; its chassis bit
// and slot count come from conf_SysType's table, the controller's card
// code from the card model table.
struct BoardFacts {
    const char* name;
    bool peer;
    bool alarmActiveLow;
    bool single;
};
constexpr BoardFacts kBoards[] = {
    {"VORN", false, true, false},
    {"Morvessa", true, false, false},
    {"Ondessa", true, false, false},
    {"SOLO", false, false, true},
};

std::vector<ChassisKind> makeChassis() {
    std::vector<ChassisKind> out;
    for (const BoardFacts& f : kBoards) {
        SysTypeConf conf{};
        if (sysTypeShape(f.name, &conf) != 0) continue;
        uint32_t compat = uint32_t(conf.systemCompat);
        // The single unit has no slots; its one module is played as slot 1.
        int slots = f.single ? 1 : conf.numSlots;
        uint32_t own = f.single ? kCardTypeEmpty : chassis_map_name_to_type(f.name, compat);
        out.push_back({f.name, compat, slots, own, f.peer, f.alarmActiveLow, f.single});
    }
    return out;
}

struct Value {
    int opcode;
    const char* text;
};

// Values every module carries: identity, module temperature and its alarm.
const Value kCommon[] = {
    {3, "2.1"}, {4, "1.0"}, {9, "32.5"}, {25, "Normal"}, {20, "Normal"},
};

struct CardKind {
    char letter;
    std::vector<Value> values;
};

const CardKind kKinds[] = {
    {'T',
     {{2, "25.0 25.1"},
      {6, "1550.12"},
      {10, "6.3"},
      {11, "8.0"},
      {12, "12.5"},
      {33, "45.2"},
      {21, "Normal"},
      {22, "Normal"},
      {50, "1"},
      {57, "0"}}},
    {'R',
     {{2, "25.0"},
      {11, "-3.2 -3.4"},
      {34, "18.5 18.1"},
      {15, "10.0"},
      {16, "1"},
      {49, "-10.0"},
      {52, "15.0"},
      {42, "Normal Normal"},
      {51, "Normal Normal"},
      {35, "Normal"},
      {57, "0"}}},
    {'A',
     {{2, "25.0"},
      {13, "120.0 118.0 0.0"},
      {14, "17.0 17.1 0.0"},
      {17, "3.0 3.1"},
      {18, "17.0 17.2"},
      {15, "14.0"},
      {56, "14.0"},
      {39, "3.0"},
      {44, "0.0 0.0"},
      {40, "3.30"},
      {50, "1"},
      {23, "Normal Normal Normal"},
      {24, "Normal Normal Normal"},
      {26, "Normal Normal"},
      {27, "Normal Normal"},
      {57, "0"}}},
    {'S', {{47, "1"}, {54, "1"}, {53, "10"}, {45, "Normal"}, {57, "0"}}},
    {'P', {{40, "3.30"}, {14, "48.0"}}},
    {'H', {{54, "1"}}},
};

// The single unit's module answers every attribute of its table, each
// with up to four channel tokens, whatever its model.
const Value kSingleValues[] = {
    {2, "25.0 25.1"},
    {6, "1550.12 1550.92"},
    {9, "32.5"},
    {10, "6.3 6.2"},
    {11, "8.0 7.9"},
    {12, "12.5"},
    {13, "120.0 118.0 0.0"},
    {14, "17.0 17.1 0.0"},
    {15, "14.0"},
    {16, "1"},
    {17, "3.0"},
    {18, "17.0 17.2"},
    {33, "45.2 45.0"},
    {44, "0.0"},
    {20, "Normal Normal"},
    {21, "Normal Normal"},
    {42, "Normal Normal"},
    {22, "Normal"},
    {23, "Normal Normal Normal"},
    {24, "Normal Normal Normal"},
    {25, "Normal"},
    {26, "Normal"},
    {27, "Normal Normal"},
    {28, "Normal"},
    {31, "Normal"},
    {32, "Normal"},
    {35, "Normal"},
};

// Values a model carries beyond those of its kind.
struct ModelExtra {
    const char* model;
    std::vector<Value> values;
};
const ModelExtra kModelExtras[] = {
    {"OT-1550", {{34, "18.0 18.2"}, {51, "Normal Normal"}}},
};

// The hub line's cards (in a VORN chassis and behind a hub unit) have no
// gain set point and no test point: their modules carry neither value, so
// that the values they have fit the value list a hub passes on.
constexpr uint32_t kHubLine = 4;
constexpr int kNotOnHubLine[] = {56, 57};

void leaveOutOffLine(Module& m) {
    for (int op : kNotOnHubLine) m.values.erase(op);
}

const CardKind* kindOf(const std::string& model) {
    if (model.size() < 2) return nullptr;
    for (const CardKind& k : kKinds)
        if (k.letter == model[1]) return &k;
    return nullptr;
}

std::string blankLines(const std::string& a, const std::string& b) {
    std::string l1 = a.substr(0, 24), l2 = b.substr(0, 24);
    l1.resize(24, ' ');
    l2.resize(24, ' ');
    return l1 + l2;
}

void fill(Module& m, const std::string& model, uint32_t type, int width, int slot,
          const CardKind* kind) {
    m = Module{};
    m.plugged = true;
    m.model = model;
    m.type = type;
    m.width = width;
    char serial[16];
    std::snprintf(serial, sizeof serial, "SN%02d%04u", slot, type & 0xFFFF);
    m.values[1] = serial;
    m.values[5] = model;
    for (const Value& v : kCommon) m.values[v.opcode] = v.text;
    if (kind)
        for (const Value& v : kind->values) m.values[v.opcode] = v.text;
    for (const ModelExtra& x : kModelExtras)
        if (model == x.model)
            for (const Value& v : x.values) m.values[v.opcode] = v.text;
    m.display = blankLines(model, serial);
    // The identity window starts with the texts the factory writes.
    std::memcpy(m.eeprom.data() + 10, model.data(), std::min<size_t>(model.size(), 16));
    std::memcpy(m.eeprom.data() + 26, serial, std::strlen(serial));
}

}  // namespace

const ChassisKind* chassisByName(const std::string& name) {
    static const std::vector<ChassisKind> kChassis = makeChassis();
    for (const ChassisKind& c : kChassis)
        if (strcasecmp(c.name, name.c_str()) == 0) return &c;
    return nullptr;
}

std::string defaultSingleModel() {
    const char* name = chassis_map_type_to_name(kSingleUnitCode, 1);
    return name ? name : "";
}

void initBoard(Board& b, const ChassisKind* chassis, const std::string& model) {
    b = Board{};
    b.chassis = chassis;
    b.hubs = std::make_shared<HubSet>();
    if (chassis->single) {
        plugCard(b, 1, model.empty() ? defaultSingleModel() : model, 1);
        return;
    }
    // Slot 0 is the controller unit; on the multi-slot chassis the board
    // answers for it too.
    fill(b.slots[0], chassis->name, chassis->ownType, 1, 0, nullptr);
    b.slots[0].values[3] = "1.3";
    b.slots[0].plugged = chassis->peer;
}

bool slotCovered(const Board& b, int slot) {
    for (int s = 1; s < slot; ++s) {
        const Module& m = b.slots[s];
        if (m.plugged && s + m.width > slot) return true;
    }
    return false;
}

std::string plugCard(Board& b, int slot, const std::string& model, int width) {
    const int slots = b.chassis->slots;
    if (slot < 1 || slot > slots) return "slot out of range";
    if (width < 1 || width > 3) return "width must be 1 to 3";
    if (slot + width - 1 > slots) return "card does not fit";
    for (int s = slot; s < slot + width; ++s)
        if (b.slots[s].plugged || slotCovered(b, s)) return "slot taken";
    uint32_t type = chassis_map_name_to_type(model.c_str(), b.chassis->compat);
    if (type == kCardTypeEmpty) return "no such model on this chassis";
    const char* name = chassis_map_type_to_name(type, b.chassis->compat);
    if (b.chassis->single) {
        if (width != 1) return "the single unit's module is one slot wide";
        fill(b.slots[slot], name ? name : model, type, width, slot, nullptr);
        for (const Value& v : kSingleValues) b.slots[slot].values[v.opcode] = v.text;
        return "";
    }
    fill(b.slots[slot], name ? name : model, type, width, slot, kindOf(model));
    if (b.chassis->compat == kHubLine) leaveOutOffLine(b.slots[slot]);
    loadSettingRules(b.slots[slot], b.defDir, b.chassis->compat);
    return "";
}

std::string fillHubCard(Module& m, const std::string& model, int width, int tag) {
    if (width < 1 || width > 3) return "width must be 1 to 3";
    uint32_t type = chassis_map_name_to_type(model.c_str(), 4);
    if (type == kCardTypeEmpty) return "no such model on the hub line";
    const char* name = chassis_map_type_to_name(type, 4);
    fill(m, name ? name : model, type, width, tag, kindOf(model));
    leaveOutOffLine(m);
    return "";
}

void pullCard(Board& b, int slot) {
    b.slots[slot] = Module{};
    if (b.hubs) b.hubs->bySlot[size_t(slot)] = {};  // its hubs go with a proxy card
}

}  // namespace boardsim
