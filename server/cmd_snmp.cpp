// The SNMP settings: communities, the trap community and the two trap
// destinations. Each change is written from the mirror, read back and
// verified, then announced to the SNMP agent.
#include <arpa/inet.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cmdargs.h"
#include "device/eeprom.h"
#include "device/settings.h"
#include "device/sysdb.h"
#include "server.h"

namespace {

// Handles the SNMP settings held in _sysinfo, the mirror that all these commands share. A request
// without words is answered from the mirror. A change edits the mirror first, then storeBlock
// writes the whole block and reads it back, and verified answers and announces according to what
// was read. The address commands meet in doTrapAddress: one takes either slot, while the two
// numbered ones replace a fixed slot by a delete followed by an add.
constexpr size_t kNameMax = 11;  // characters of a community name
constexpr uint32_t kAccessRead = 4, kAccessWrite = 2;
constexpr int kDestinations = 2;
constexpr size_t kTrapArgMax = 100;

constexpr const char* kMalformed = "Malformed command";
constexpr const char* kUnknownOp = "Unknown operation";
constexpr const char* kExceedNumber = "Exceed maximum number supported\n";
constexpr const char* kExceedLength = "Exceed maximum length";
constexpr const char* kDuplicatedName = "Duplicated name";
constexpr const char* kMatchNotFound = "Match not found";
constexpr const char* kDuplicatedAddress = "Duplicated address";
constexpr const char* kNoMatchFound = "No match found";

// The length is bounded by the field, so a name that fills it without a terminating zero is still
// read correctly.
std::string nameOf(const Community& c) {
    return std::string(c.name, strnlen(c.name, sizeof c.name));
}

// The field is zeroed first so that a shorter name leaves no tail of the longer one before it.
void setName(Community& c, const std::string& name) {
    std::memset(c.name, 0, sizeof c.name);
    std::memcpy(c.name, name.data(), std::min(name.size(), sizeof c.name));
}

// Writes the block of the mirror at offset and reads it back into data.
bool storeBlock(size_t offset, const void* block, size_t length, EepromReq& back) {
    if (!ensureDev()) return false;
    EepromReq req{};
    req.offset = uint32_t(offset);
    req.length = uint32_t(length);
    std::memcpy(req.data, block, length);
    // A failed write ends here, without a read back.
    if (dsSetEeprom(dev, &req) != 0) return false;
    back = EepromReq{};
    back.offset = uint32_t(offset);
    back.length = uint32_t(length);
    return dsGetEeprom(dev, &back) == 0;
}

// The outcome of a stored change: "Successful" and the notice, or
// "Failed".
void verified(bool ok, char* reply) {
    // The notice goes out only after a verified change, with "Successful" already in the reply.
    if (!ok) return setReply(reply, kAnsCommandFailed);
    setReply(reply, kAnsSuccessful);
    announceChange(reply);
}

// Looks for the exact name, case included, in the three entries as read back. An empty name
// matches nothing, so free entries do not count as a hit.
bool communityIn(const EepromReq& back, const std::string& name) {
    for (int i = 0; i < 3; i++) {
        Community c;
        std::memcpy(&c, back.data + i * sizeof(Community), sizeof c);
        if (!name.empty() && nameOf(c) == name) return true;
    }
    return false;
}

// Zero stands for a free slot throughout these commands.
uint32_t destination(int i) {
    uint32_t v;
    std::memcpy(&v, _sysinfo.trapAddress[i], sizeof v);
    return v;  // network byte order, as stored
}

void setDestination(int i, uint32_t v) {
    std::memcpy(_sysinfo.trapAddress[i], &v, sizeof v);
}

std::string dottedText(uint32_t v) {
    char out[INET_ADDRSTRLEN];
    in_addr a{v};
    inet_ntop(AF_INET, &a, out, sizeof out);
    return out;
}

// The IPv4 parser of the trap commands; it cannot tell 255.255.255.255
// from an error, so that address is refused.
bool parseAddress(const char* text, uint32_t& out) {
    // inet_addr yields network byte order, the order of the stored slots, so the result is
    // compared and stored without swapping.
    in_addr_t v = inet_addr(text);
    if (v == INADDR_NONE) return false;
    out = v;
    return true;
}

// Both slots are written as one block and the mirror then takes what was read back. An add
// succeeds if the address is present afterwards, a delete if it is absent; both slots are
// searched, whichever one was changed.
bool storeDestinations(uint32_t addr, bool added) {
    EepromReq back{};
    if (!storeBlock(offsetof(SysInfo, trapAddress), _sysinfo.trapAddress,
                    sizeof _sysinfo.trapAddress, back))
        return false;
    std::memcpy(_sysinfo.trapAddress, back.data, sizeof _sysinfo.trapAddress);
    bool present = destination(0) == addr || destination(1) == addr;
    return added ? present : !present;
}

// The worker of the three address commands; index -1 for none.
int doTrapAddress(const char* arg, char* reply, int index) {
    // A null argument counts as empty. Index -1 passes this test and means either slot; 0 and 1
    // name a fixed one.
    if (std::strlen(arg ? arg : "") >= kTrapArgMax || index > 1) {
        setReply(reply, kAnsInvalidInputLower);
        return 0;
    }
    CmdArgs a;
    splitCmdArg(arg, a);
    int used = (destination(0) != 0) + (destination(1) != 0);
    if (a.count == 0) {
        std::string list;
        for (int i = 0; i < kDestinations; i++)
            if (destination(i) != 0) list += dottedText(destination(i)) + "\n";
        setReply(reply, list.c_str());
        return 0;
    }
    if (a.count < 2) {
        setReply(reply, kMalformed);
        return 0;
    }
    char* word = a.word[1];
    dropLineFeed(word);
    uint32_t addr;
    if (!parseAddress(word, addr)) {
        setReply(reply, kAnsInvalidInputLower);
        return 0;
    }
    const char* op = a.word[0];
    if (strcasecmp(op, "add") == 0) {
        // Two used slots refuse every add, even one with a fixed index, and before duplicates are
        // looked for.
        if (used == kDestinations) return setReply(reply, kExceedNumber), 0;
        if (index < 0) {
            if (destination(0) == addr || destination(1) == addr)
                return setReply(reply, kDuplicatedAddress), 0;
            // At most one slot is in use here, so if slot 0 is taken, slot 1 must be free.
            setDestination(destination(0) == 0 ? 0 : 1, addr);
        } else if (destination(index) == addr) {
            return setReply(reply, kDuplicatedAddress), 0;
        } else if (destination(index) == 0) {
            setDestination(index, addr);
        }
        verified(storeDestinations(addr, true), reply);
    } else if (strcasecmp(op, "del") == 0) {
        if (index < 0) {
            // Gives the first slot that holds the address, or -1 if neither does.
            int at = destination(0) == addr ? 0 : destination(1) == addr ? 1 : -1;
            if (at < 0) return setReply(reply, kNoMatchFound), 0;
            setDestination(at, 0);
        } else if (destination(index) == addr) {
            setDestination(index, 0);
        }
        verified(storeDestinations(addr, false), reply);
    } else {
        setReply(reply, kUnknownOp);
    }
    return 0;
}

int doTrapAddressWithIndex(const char* arg, char* reply, int index) {
    return doTrapAddress(arg, reply, index);
}

// Takes the address alone, with no operation word, and builds the "del" and "add" requests for
// doTrapAddress itself.
int doTrapAddressSnmp(const char* arg, char* reply, int index) {
    CmdArgs a;
    splitCmdArg(arg, a);
    if (a.count == 0) {
        setReply(reply, dottedText(destination(index)).c_str());
        return 0;
    }
    dropLineFeed(a.word[0]);
    uint32_t addr;
    if (!parseAddress(a.word[0], addr)) {
        setReply(reply, kAnsInvalidInputLower);
        return 0;
    }
    // The delete is needed because an add fills only a free slot and is refused while both are
    // used. It also lets the address already held be set again without being taken for a
    // duplicate.
    if (destination(index) != 0) {
        // The old destination goes first, stored and announced on its own.
        std::string del = "del " + dottedText(destination(index)) + "\n";
        // The answer to the delete is dropped; the client sees only that of the add.
        char ignored[kCmdReplySize] = {};
        doTrapAddressWithIndex(del.c_str(), ignored, index);
    }
    std::string add = std::string("add ") + a.word[0] + "\n";
    return doTrapAddress(add.c_str(), reply, index);
}

}  // namespace

int doCommunity(const char* arg, char* reply) {
    CmdArgs a;
    splitCmdArg(arg, a);
    Community* entries = _sysinfo.community;
    int used = 0;
    for (int i = 0; i < 3; i++) used += !nameOf(entries[i]).empty();
    if (a.count == 0) {
        std::string list;
        for (int i = 0; i < 3; i++) {
            std::string name = nameOf(entries[i]);
            if (name.empty()) continue;
            uint32_t access = be32(entries[i].access);
            // Access 6 (4 + 2) is listed as "rw" and access 4 as "r-".
            list += name + "\t" + ((access & kAccessRead) ? "r" : "-") +
                    ((access & kAccessWrite) ? "w" : "-") + "\n";
        }
        setReply(reply, list.c_str());
        return 0;
    }
    if (a.count < 2) {
        setReply(reply, kMalformed);
        return 0;
    }
    dropLineFeed(a.word[1]);
    std::string name = a.word[1];
    const char* op = a.word[0];
    bool added;
    if (strcasecmp(op, "add") == 0) {
        // Past this test at least one entry is free, so the loop that fills an entry below is sure
        // to find one.
        if (used == 3) return setReply(reply, kExceedNumber), 0;
        uint32_t access = kAccessRead;
        // Read access is always given; a third word with a lower-case w in it, such as "rw",
        // raises 4 to 6.
        if (a.count > 2 && std::strchr(a.word[2], 'w')) access |= kAccessWrite;
        // Names that differ only in case count as duplicates here, while a delete needs the exact
        // case. An empty name would equal a free entry and so be refused too.
        for (int i = 0; i < 3; i++)
            if (strcasecmp(nameOf(entries[i]).c_str(), name.c_str()) == 0)
                return setReply(reply, kDuplicatedName), 0;
        if (name.size() > kNameMax) return setReply(reply, kExceedLength), 0;
        // The agent reloads every stored name: one it cannot take would
        // be dropped at the next start.
        if (!isStringValid(name.c_str(), int(name.size())))
            return setReply(reply, kAnsInvalidInputLower), 0;
        // Takes the first free entry and stops, so the name is stored once.
        for (int i = 0; i < 3; i++) {
            if (!nameOf(entries[i]).empty()) continue;
            setName(entries[i], name);
            setBe32(entries[i].access, access);
            break;
        }
        added = true;
    } else if (strcasecmp(op, "del") == 0) {
        int at = -1;
        for (int i = 0; i < 3 && at < 0; i++)
            if (nameOf(entries[i]) == name) at = i;
        if (at < 0) return setReply(reply, kMatchNotFound), 0;
        // Clears name and access together, which frees the entry; the others keep their places.
        std::memset(&entries[at], 0, sizeof entries[at]);
        added = false;
    } else {
        setReply(reply, kUnknownOp);
        return 0;
    }
    EepromReq back{};
    bool stored =
        storeBlock(offsetof(SysInfo, community), entries, sizeof _sysinfo.community, back);
    // An add needs the name among the entries read back, a delete needs it gone. If the store
    // failed, the read back is not consulted.
    verified(stored && communityIn(back, name) == added, reply);
    return 0;
}

int doTrapCommunity(const char* arg, char* reply) {
    Community& trap = _sysinfo.trapCommunity;
    const std::string fallback = defaultTrapCommunity();
    // An empty trap community takes the default name before any request is looked at, in the
    // mirror only. Holding the default therefore means that no name has been set.
    if (nameOf(trap).empty()) {
        setName(trap, fallback);
        setBe32(trap.access, 1);
    }
    CmdArgs a;
    splitCmdArg(arg, a);
    if (a.count == 0) {
        setReply(reply, nameOf(trap).c_str());
        return 0;
    }
    if (a.count < 2) {
        setReply(reply, kMalformed);
        return 0;
    }
    dropLineFeed(a.word[1]);
    std::string name = a.word[1];
    const char* op = a.word[0];
    bool added;
    if (strcasecmp(op, "add") == 0) {
        // Only the default may be replaced: a name set earlier must be deleted before another can
        // be added.
        if (nameOf(trap) != fallback) return setReply(reply, kExceedNumber), 0;
        // The trap community equals the default at this point, so this refuses adding the default
        // name itself, in any case.
        if (strcasecmp(nameOf(trap).c_str(), name.c_str()) == 0)
            return setReply(reply, kDuplicatedName), 0;
        if (name.size() > kNameMax) return setReply(reply, kExceedLength), 0;
        if (!isStringValid(name.c_str(), int(name.size())))
            return setReply(reply, kAnsInvalidInputLower), 0;
        setName(trap, name);
        added = true;
    } else if (strcasecmp(op, "del") == 0) {
        if (nameOf(trap) != name) return setReply(reply, kMatchNotFound), 0;
        // A delete puts the default back instead of leaving the record empty.
        std::memset(&trap, 0, sizeof trap);
        setName(trap, fallback);
        added = false;
    } else {
        setReply(reply, kUnknownOp);
        return 0;
    }
    // Set again for both operations, because the delete has just zeroed the access word along with
    // the name.
    setBe32(trap.access, 1);
    EepromReq back{};
    bool stored = storeBlock(offsetof(SysInfo, trapCommunity), &trap, sizeof trap, back);
    Community read;
    std::memcpy(&read, back.data, sizeof read);
    // Judged by the record read back, not the mirror: after an add it must hold the new name,
    // after a delete some other one.
    verified(stored && (nameOf(read) == name) == added, reply);
    return 0;
}

// With index -1 an add takes the first free slot and a delete searches both.
int doTrapAddressWithNoIndex(const char* arg, char* reply) {
    return doTrapAddress(arg, reply, -1);
}

int doTrapAddress1(const char* arg, char* reply) {
    return doTrapAddressSnmp(arg, reply, 0);
}

int doTrapAddress2(const char* arg, char* reply) {
    return doTrapAddressSnmp(arg, reply, 1);
}
