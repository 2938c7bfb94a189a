// Hub units behind the hub proxy cards (types 18 and 19) of a multi-slot
// chassis: each hub has ten hub slots whose cards are modules of the hub
// line (VORN). The proxy card's module answers kind-4 frames for them.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "boardsim.h"
#include "hub/shape.h"

namespace boardsim {

enum class HubFault { None, Silent, WrongHub, WrongKind };

struct HubUnitSim {
    bool plugged = false;
    std::array<Module, kHubSlots + 1> units;  // 0 the hub itself, 1..10 its slots
    HubFault fault = HubFault::None;
};

struct HubSet {
    std::array<std::array<HubUnitSim, kHubsPerProxy>, kMaxSlots + 1> bySlot;  // [slot][hub - 1]
};

// True for a frame of kind 4 (a hub unit behind a proxy card).
bool isHubFrame(const uint8_t* frame, size_t len);
// The answer of the hub behind the proxy card in slot.
Answer hubAnswer(Board& b, int slot, const uint8_t* frame, size_t len);
// "hub ..." control commands.
std::string hubCommand(Board& b, const std::vector<std::string>& args, bool* changed);

// A module's value list (module.cpp): count, then {slot, opcode, index,
// text} records, at most 32 and the payload's room, first channels first.
Bytes valueList(const Module& m, int slot);

// A hub-line card (cards.cpp): empty text when the model fits, else why.
std::string fillHubCard(Module& m, const std::string& model, int width, int tag);

}  // namespace boardsim
