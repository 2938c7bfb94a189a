// Hub databases: identity texts and reported values of every hub unit
// behind a proxy card, filled from the hub's answers; hub-unit requests
// answered from them; the proxy card's extended alarm mask served; every hub
// a proxy card serves polled; a notification for each changed hub alarm value.
// Exchanges run without the hub mutex; records change under it.
#include <cstdio>
#include <cstring>
#include <vector>

#include "hub.h"
#include "msg/alarmstate.h"
#include "msg/commxml.h"
#include "msg/replies.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace {

// Queries the hubs and files their answers: readUnit asks, lcHubAnswerGood screens the answer, and
// lc_vrn_databaseUpdate parses it into the hub records. With notify set, the old and new text of
// every stored value then go to lc_vrn_ProcessAlarmPerDatabaseUpdate, which decides on a trap.
// Work starts from lc_vrn_databasePolling by age, from lc_vrn_PollAlarmMask by the bits a card
// raised, or from lc_vrn_ProcessCmd for one request. Functions that query or send traps lock the
// mutex themselves and must be called without it; small accessors such as hubOf and unitMask
// expect the caller to hold it.
constexpr uint32_t kOpTopology = 37, kOpAlarmMask = 19, kOpDatabase = 46;
constexpr uint32_t kHubDbStaleSec = 10;

// Ties a mask bit to the alarm opcode to read when the bit is set, and to the opcode whose value
// is reported with that alarm.
struct MaskRow {
    uint16_t bit;
    uint32_t alarmOpcode;
    int valueOpcode;  // -1 none
};
// One bit may stand for several alarms: 0x0400 leads to opcodes 35, 31 and 36. Each alarm opcode
// has a single row, so a search by opcode can stop at the first match.
constexpr MaskRow alarm_mask_opcode_list[] = {
    {0x0001, 20, 2},  {0x0002, 21, 11}, {0x0002, 42, 11}, {0x0004, 22, 12}, {0x0008, 23, 13},
    {0x0020, 25, 9},  {0x0040, 26, 17}, {0x0080, 27, 18}, {0x0010, 24, 14}, {0x0100, 28, -1},
    {0x0400, 35, 15}, {0x0400, 31, -1}, {0x0200, 32, -1}, {0x0400, 36, -1}, {0x0200, 45, -1},
    {0x0200, 48, -1}, {0x0004, 51, -1},
};

// These opcodes have their own text fields and a shorter answer entry, without opcode and index;
// all others live in the database arrays.
bool identity(uint32_t op) {
    return op == 1 || op == 3 || op == 4 || op == 5;
}

// A unit's identity field of an opcode and its room.
char* identityField(VornHubUnit& h, int unit, uint32_t op, size_t* size) {
    char *serial, *model, *sw, *hw;
    // Unit 0 is the hub itself and unit k is slot[k - 1]. The range is not tested here, so callers
    // must have kept unit within 0 to kHubSlots.
    if (unit == 0) {
        serial = h.serial, model = h.model, sw = h.software, hw = h.hardware;
    } else {
        VornHubSlotUnit& u = h.slot[unit - 1];
        serial = u.serial, model = u.model, sw = u.software, hw = u.hardware;
    }
    // The sizes are taken from the hub's fields but hold for a slot too, because both structs
    // declare the same widths; changing one means changing the other.
    switch (op) {
        case 1:
            *size = sizeof h.serial;
            return serial;
        case 5:
            *size = sizeof h.model;
            return model;
        case 3:
            *size = sizeof h.software;
            return sw;
        case 4:
            *size = sizeof h.hardware;
            return hw;
    }
    return nullptr;
}

// The two databases differ in length, 6 entries for a hub and 25 for a hub slot, so the count has
// to go along with the pointer.
ModuleDbEntry* database(VornHubUnit& h, int unit, int* count) {
    if (unit == 0) {
        *count = kHubDbEntries;
        return h.database;
    }
    *count = kHubSlotDbEntries;
    return h.slot[unit - 1].database;
}

uint32_t unitType(const VornHubUnit& h, int unit) {
    return unit == 0 ? h.cardType : h.slot[unit - 1].cardType;
}

uint32_t& unitStamp(VornHubUnit& h, int unit) {
    return unit == 0 ? h.stamp : h.slot[unit - 1].stamp;
}

uint8_t* unitMask(VornHubUnit& h, int unit) {
    return unit == 0 ? h.alarmMask : h.slot[unit - 1].alarmMask;
}

VornHubUnit* hubOf(VornProxyRecord* r, int hub) {
    if (!r || hub < 1 || hub > kHubsPerProxy) return nullptr;
    // A type 19 proxy has a single hub, kept in record 0 whatever number is asked for; otherwise
    // hub 3 is hub[2].
    return &r->hub[r->proxyType == kCardTypeHubProxy ? 0 : hub - 1];
}

// The first entry that is free or holds opcode and index.
ModuleDbEntry* findEntry(ModuleDbEntry* db, int count, uint32_t op, int index) {
    // Entries fill from the front and the first free one ends the search, so a used entry behind a
    // gap would not be found.
    for (int i = 0; i < count; i++)
        if (db[i].opcode == 0 || (db[i].opcode == op && db[i].index == index)) return &db[i];
    // Null means that the database is full and does not hold this opcode and index.
    return nullptr;
}

// Reads opcode with {1, unit} from hub and stores a good answer.
bool readUnit(int slot, int hub, int unit, uint32_t op, int notify) {
    // Identity reads name no unit: the answer lists every unit.
    uint8_t payload[2] = {1, uint8_t(identity(op) ? 0 : unit)};
    ModReply reply;
    const _MsgBuf* f = lc_vrn_QueryIntf(slot, hub, op, 0, payload, sizeof payload, &reply);
    if (!lcHubAnswerGood(f, slot, hub)) return false;
    // An answer that breaks off at a bad entry also gives false, although the entries before it
    // have been stored.
    return lc_vrn_databaseUpdate(&vorn_proxy[slot - 1], slot, hub, op,
                                 reinterpret_cast<const uint8_t*>(reply.data), f->payloadLength(),
                                 notify) == 0;
}

bool readDatabase(int slot, int hub, int unit) {
    if (!readUnit(slot, hub, unit, kOpDatabase, 1)) return false;
    std::lock_guard<std::mutex> lock(lcHubMutex());
    // Stamped only after a good answer, so a unit whose read failed stays stale and is tried
    // again.
    if (VornHubUnit* h = hubOf(&vorn_proxy[slot - 1], hub)) unitStamp(*h, unit) = plat::uptime();
    return true;
}

// Units of hub that are present: the hub itself (0) and its occupied slots.
std::vector<int> presentUnits(int slot, int hub) {
    // The list is a snapshot, so the caller can query each unit without the mutex. A unit may go
    // empty in the meantime; lc_vrn_databaseUpdate tests its type again before storing values.
    std::vector<int> units;
    std::lock_guard<std::mutex> lock(lcHubMutex());
    VornHubUnit* h = hubOf(&vorn_proxy[slot - 1], hub);
    if (!h || h->cardType == kCardTypeEmpty) return units;
    units.push_back(0);
    for (int k = 1; k <= kHubSlots; k++)
        if (h->slot[k - 1].cardType != kCardTypeEmpty) units.push_back(k);
    return units;
}

bool applyTopology(int slot, int hub) {
    uint8_t payload[2] = {1, 0};
    ModReply reply;
    const _MsgBuf* f = lc_vrn_QueryIntf(slot, hub, kOpTopology, 0, payload, sizeof payload, &reply);
    if (!f) {
        plat::logMsg(LOG_INFO, "Query failed on slot %d hub %d opcode %d\n", slot, hub,
                     kOpTopology);
        return false;
    }
    if (!lcHubAnswerGood(f, slot, hub)) return false;
    return lc_vrn_updateCardTypeInventory(slot, hub, reinterpret_cast<const uint8_t*>(reply.data),
                                          f->payloadLength()) >= 0;
}

// The hubs the proxy card in slot serves: 1 to this number.
int servedHubs(int slot) {
    std::lock_guard<std::mutex> lock(lcHubMutex());
    return lcHubsOf(vorn_proxy[slot - 1].proxyType);
}

bool hubPresent(int slot, int hub) {
    std::lock_guard<std::mutex> lock(lcHubMutex());
    // hubOf's result is used without a test, so hub must be 1 to kHubsPerProxy; the callers' loops
    // up to servedHubs keep to that.
    return hubOf(&vorn_proxy[slot - 1], hub)->cardType != kCardTypeEmpty;
}

// The hub's inventory changed: its Topology applied, then the databases of
// the hub and its cards read anew.
void inventoryChanged(int slot, int hub) {
    if (!applyTopology(slot, hub)) return;
    bool present;
    {
        std::lock_guard<std::mutex> lock(lcHubMutex());
        VornHubUnit* h = hubOf(&vorn_proxy[slot - 1], hub);
        present = h->cardType != kCardTypeEmpty;
        // The hub must be marked online before pollHub or lc_vrn_ProcessCmd will deal with it.
        if (present) h->online = 1;
    }
    if (present)
        for (int unit : presentUnits(slot, hub))
            if (!readDatabase(slot, hub, unit))
                plat::logMsg(LOG_INFO, "Query failed on slot %d hub %d slot %d opcode %d\n", slot,
                             hub, unit, kOpDatabase);
}

// The hub's alarm masks read and served; false when the proxy card's bit
// must stay for the next cycle.
bool hubMasksServed(int slot, int hub) {
    uint8_t payload[2] = {1, 0};
    ModReply reply;
    const _MsgBuf* f =
        lc_vrn_QueryIntf(slot, hub, kOpAlarmMask, 0, payload, sizeof payload, &reply);
    if (!f) {
        plat::logMsg(LOG_INFO, "Query failed on slot %d hub %d opcode %d\n", slot, hub,
                     kOpAlarmMask);
        return false;
    }
    if (lcHubAnswerGood(f, slot, hub)) {
        const auto* a = reinterpret_cast<const uint8_t*>(reply.data);
        const size_t n = f->payloadLength();
        std::lock_guard<std::mutex> lock(lcHubMutex());
        VornHubUnit* h = hubOf(&vorn_proxy[slot - 1], hub);
        // The answer is a count followed by entries of five bytes, the unit and its four mask
        // bytes. A count of 2 needs 11 bytes, with entries at 1 and 6; with only 10 bytes the
        // second is left out.
        for (size_t e = 0, at = 1; n >= 1 && e < a[0] && at + 5 <= n; e++, at += 5) {
            // A unit above 10 ends the step: nothing served, the bit
            // stays for the next cycle.
            if (a[at] > kHubSlots) return false;
            std::memcpy(unitMask(*h, a[at]), a + at + 1, 4);
        }
    }
    return lc_vrn_ProcessAlarmMask(slot, hub) == 0;
}

// The periodic poll of one hub: its Topology, its identity texts while
// missing, then every database older than 10 s.
void pollHub(int slot, int hub) {
    // The result is not needed: after a failed query the poll goes on with the inventory already
    // held.
    applyTopology(slot, hub);
    VornProxyRecord* record = &vorn_proxy[slot - 1];
    bool ready, allHeld = true;
    {
        std::lock_guard<std::mutex> lock(lcHubMutex());
        VornHubUnit* h = hubOf(record, hub);
        ready = h->online && h->cardType != kCardTypeEmpty;
    }
    if (!ready) return;
    // Identity comes before databases. If one of the hub's texts is missing it is read now, but
    // the databases wait for a later pass even when that read succeeds.
    for (uint32_t op : {1u, 5u, 3u, 4u}) {
        char held[16];
        lc_vrn_getDatabase(record, hub, 0, 0, op, held, sizeof held);
        if (std::strcmp(held, kAnsNA) != 0) continue;
        allHeld = false;
        readUnit(slot, hub, 0, op, 0);
    }
    if (!allHeld) return;
    const uint32_t now = plat::uptime();
    for (int unit : presentUnits(slot, hub)) {
        bool stale;
        {
            std::lock_guard<std::mutex> lock(lcHubMutex());
            // The unsigned difference stays right when the uptime counter wraps, and an age of
            // exactly 10 s is still fresh.
            stale = now - unitStamp(*hubOf(record, hub), unit) > kHubDbStaleSec;
        }
        if (stale && !readDatabase(slot, hub, unit))
            plat::logMsg(LOG_INFO, "Failed Vorn %d, Vorn slot %d, opcode %d\n", hub, unit,
                         kOpDatabase);
    }
}

}  // namespace

// Parses a count byte followed by entries. An identity entry is unit, text and terminator; any
// other is unit, two opcode bytes with the high one first, index, text and terminator. Returns -1
// when the list breaks off early, but what was stored before that stays and is still notified.
int lc_vrn_databaseUpdate(VornProxyRecord* record, int slot, int hub, uint32_t op, const uint8_t* a,
                          size_t n, int notify) {
    if (!record || !a || n < 1 || a[0] == 0 || hub < 1 || hub > kHubsPerProxy) return -1;
    struct Change {
        int unit, index;
        uint32_t opcode;
        char oldValue[11], newValue[11];
    };
    std::vector<Change> changes;
    int result = 0;
    {
        std::lock_guard<std::mutex> lock(lcHubMutex());
        VornHubUnit* h = hubOf(record, hub);
        size_t at = 1;
        for (int e = 0; e < a[0]; e++) {
            const size_t head = identity(op) ? 1 : 4;
            // At least one byte must follow the entry's head, which also keeps the length given to
            // strnlen below above zero.
            if (at + head >= n) {
                result = -1;  // an entry past the end of the answer
                break;
            }
            const int unit = a[at];
            if (unit > kHubSlots) {
                result = -1;
                break;
            }
            const uint16_t entryOp =
                identity(op) ? uint16_t(op) : uint16_t(a[at + 1] << 8 | a[at + 2]);
            const int index = identity(op) ? 0 : a[at + 3];
            const char* text = reinterpret_cast<const char*>(a + at + head);
            const size_t len = strnlen(text, n - at - head);
            // Moves on before the tests below, so a skipped entry does not upset the next. A value
            // entry at 1 with the text "Normal" puts the next one at 1 + 4 + 6 + 1 = 12.
            at += head + len + 1;
            if (identity(op)) {
                size_t size;
                char* field = identityField(*h, unit, op, &size);
                // An answer of kAnsNA does not overwrite an identity text that is already held.
                if (field && !(len == std::strlen(kAnsNA) && std::strncmp(text, kAnsNA, len) == 0))
                    std::snprintf(field, size, "%.*s", int(len), text);
                continue;
            }
            if (unitType(*h, unit) == kCardTypeEmpty) continue;
            int count;
            ModuleDbEntry* db = database(*h, unit, &count);
            ModuleDbEntry* entry = findEntry(db, count, entryOp, index);
            // Values are skipped without ending the parse when the database is full, the opcode is
            // outside 1 to 75 or the index is above 3.
            if (!entry || entryOp < 1 || entryOp > 75 || index >= 4) continue;
            if (notify) {
                Change c{unit, index, entryOp, {}, {}};
                // The old text must be copied before the entry is overwritten. For an entry that
                // was free it is empty.
                std::snprintf(c.oldValue, sizeof c.oldValue, "%s", entry->value);
                std::snprintf(c.newValue, sizeof c.newValue, "%.*s", int(len), text);
                changes.push_back(c);
            }
            entry->opcode = entryOp;
            entry->index = uint8_t(index);
            std::snprintf(entry->value, 10, "%.*s", int(len), text);
        }
    }
    // Runs after the lock is released, because the callee locks the same non-recursive mutex
    // through lc_vrn_getDatabase.
    for (const Change& c : changes)
        lc_vrn_ProcessAlarmPerDatabaseUpdate(record, slot, hub, c.unit, c.opcode, c.oldValue,
                                             c.newValue, c.index);
    return result;
}

void lc_vrn_ProcessAlarmPerDatabaseUpdate(VornProxyRecord* record, int slot, int hub, int unit,
                                          uint32_t op, const char* oldValue, const char* newValue,
                                          int index) {
    if (!record || hub < 1 || hub > kHubsPerProxy || unit < 0 || unit > kHubSlots || index >= 5 ||
        !oldValue || !newValue || std::strlen(oldValue) > 10 || std::strlen(newValue) > 10)
        return;
    const MaskRow* row = nullptr;
    for (const MaskRow& r : alarm_mask_opcode_list)
        if (r.alarmOpcode == op) {
            row = &r;
            break;
        }
    // Opcodes that are not alarms in the table, such as the plain values 2 or 11, end here, so an
    // answer may mix both.
    if (!row) return;
    // An alarm without an earlier value is compared as if it had been "Normal" before.
    const char* old = oldValue[0] ? oldValue : "Normal";
    if (!newValue[0]) return;
    const int kind = alarmChangeKind(old, newValue);
    if (kind == NOTIFY_NONE) return;
    char held[16] = {};
    const char* value = kAnsNA;
    if (row->valueOpcode >= 0) {
        // The whole answer is stored before any notification, so a value that came in the same
        // answer as its alarm is already the new one. Alarm 20, for example, is reported with the
        // value of opcode 2 at the same index.
        lc_vrn_getDatabase(record, hub, unit, index, uint32_t(row->valueOpcode), held, sizeof held);
        if (held[0]) value = held;
    }
    // Databases count the index from 0, traps and requests from 1, so index 0 is sent as 1.
    sendTrap(op, index + 1, kind, newValue, value, slot, lcHubAddress(lcHubLine(slot, hub), unit));
}

// An unset identity text or value gives kAnsNA with result 0. A bad unit or hub gives -1 and an
// empty out.
int lc_vrn_getDatabase(VornProxyRecord* record, int hub, int unit, int index, uint32_t op,
                       char* out, size_t size) {
    if (!out || size == 0) return -1;
    out[0] = '\0';
    if (unit < 0 || unit > kHubSlots) return -1;
    std::lock_guard<std::mutex> lock(lcHubMutex());
    VornHubUnit* h = hubOf(record, hub);
    if (!h) return -1;
    if (identity(op)) {
        size_t room;
        const char* field = identityField(*h, unit, op, &room);
        std::snprintf(out, size, "%s", field && field[0] ? field : kAnsNA);
        return 0;
    }
    int count;
    ModuleDbEntry* db = database(*h, unit, &count);
    ModuleDbEntry* e = findEntry(db, count, op, index);
    // With a full database that lacks the entry, out stays empty although the result is 0.
    if (!e) return 0;
    std::snprintf(out, size, "%s", e->opcode && e->value[0] ? e->value : kAnsNA);
    return 0;
}

int lc_vrn_ProcessCmd(ReqStruct* req, uint32_t opcode, BoardInfo* rec) {
    if (!req || !rec) return -1;
    int hub = hubAddressLine(req->system), unit = hubAddressSlot(req->system);
    const int slot = req->slot;
    if (!isHubAddressWord(req->system) || opcode >= 76 || slot < 1 || slot > max_num_slots ||
        slot > kProxySlots)
        return -1;
    // Behind a type 19 card the inventory line is the proxy's slot, not a hub number, so the line
    // from the address cannot be used as the hub.
    if (be32(rec->CardType) == kCardTypeHubProxy) hub = 1;
    VornProxyRecord* record = &vorn_proxy[slot - 1];
    {
        std::lock_guard<std::mutex> lock(lcHubMutex());
        VornHubUnit* h = hubOf(record, hub);
        if (record->proxyType == kCardTypeEmpty || !h || unit > kHubSlots || !h->online ||
            unitType(*h, unit) == kCardTypeEmpty)
            return -1;
    }
    req->value[0] = '\0';
    // A write to a hub unit is answered like a read: nothing is written.
    char held[16];
    if (identity(opcode)) {
        lc_vrn_getDatabase(record, hub, unit, 0, opcode, held, sizeof held);
        // Only a missing text costs an exchange; the second lookup then picks up what the read has
        // stored.
        if (std::strcmp(held, kAnsNA) == 0 && !readUnit(slot, hub, unit, opcode, 0)) return -1;
        lc_vrn_getDatabase(record, hub, unit, 0, opcode, held, sizeof held);
    } else {
        bool stale;
        {
            std::lock_guard<std::mutex> lock(lcHubMutex());
            stale = plat::uptime() - unitStamp(*hubOf(record, hub), unit) > kHubDbStaleSec;
        }
        // A failed read is not an error here: the held value is then answered, though it is older
        // than 10 s.
        if (stale) readDatabase(slot, hub, unit);
        lc_vrn_getDatabase(record, hub, unit, req->index - 1, opcode, held, sizeof held);
    }
    lcAnswer(req, held);
    return req->value[0] ? 0 : -1;
}

int lc_vrn_ProcessAlarmMask(int slot, int hub) {
    if (slot < 1 || slot > max_num_slots || slot > kProxySlots || hub < 1 || hub > kHubsPerProxy)
        return -1;
    for (int unit = 0; unit <= kHubSlots; unit++) {
        uint16_t bits;
        {
            std::lock_guard<std::mutex> lock(lcHubMutex());
            VornHubUnit* h = hubOf(&vorn_proxy[slot - 1], hub);
            const uint8_t* m = unitMask(*h, unit);
            if (unitType(*h, unit) == kCardTypeEmpty || !(m[0] | m[1] | m[2] | m[3])) continue;
            bits = uint16_t(m[2] << 8 | m[3]);
        }
        // bits is the copy taken above, so all rows sharing a bit are read, such as 32, 45 and 48
        // for 0x0200, even though the first good read already clears it in the record.
        for (const MaskRow& r : alarm_mask_opcode_list) {
            if (!(bits & r.bit)) continue;
            if (!readUnit(slot, hub, unit, r.alarmOpcode, 1)) continue;
            std::lock_guard<std::mutex> lock(lcHubMutex());
            // The mask is fetched again because it may have changed during the exchange, and only
            // this row's bit is taken out: 0x0202 without 0x0002 leaves 0x0200, stored as bytes 2
            // and 0.
            uint8_t* m = unitMask(*hubOf(&vorn_proxy[slot - 1], hub), unit);
            uint16_t left = uint16_t((m[2] << 8 | m[3]) & ~r.bit);
            m[2] = uint8_t(left >> 8);
            m[3] = uint8_t(left);
        }
    }
    return 0;
}

void lc_vrn_PollAlarmMask(int slot, uint16_t ext, BoardInfo* rec) {
    if (slot < 1 || slot > max_num_slots || slot > kProxySlots || ext == 0 || !rec) return;
    bool refused;
    {
        std::lock_guard<std::mutex> lock(lcHubMutex());
        refused = lcProxyRefusedLocked(slot);
        // A card not yet recorded takes its type from the card record here, under the same lock as
        // the refusal test; without a type servedHubs would give 0.
        if (!refused && vorn_proxy[slot - 1].proxyType == kCardTypeEmpty)
            vorn_proxy[slot - 1].proxyType = be32(rec->CardType);
    }
    if (refused) {
        // A refused card is never adopted: its hubs would share the lines
        // and addresses of the accepted card's. Its bits are not served.
        setBe16(rec->extMask, 0);
        return;
    }
    // Every hub the card serves, in one pass: the extended bits are the
    // card's, not a hub's.
    const int hubs = servedHubs(slot);
    // Inventory goes before masks: the mask step skips hubs that are not present, so with both
    // bits set a hub found here has its masks served in the same pass.
    if (ext & 0x0002) {
        for (int hub = 1; hub <= hubs; hub++) inventoryChanged(slot, hub);
        // Works on the record's current mask rather than on ext, which is only the caller's copy.
        setBe16(rec->extMask, uint16_t(be16(rec->extMask) & ~0x0002));
    }
    if (!(ext & 0x0001)) return;
    bool anyPresent = false, served = true;
    for (int hub = 1; hub <= hubs; hub++) {
        if (!hubPresent(slot, hub)) continue;
        anyPresent = true;
        if (!hubMasksServed(slot, hub)) served = false;
    }
    // The bit belongs to the whole card, so one hub that could not be served keeps it set and
    // every present hub is asked again. It also stays when no hub is present yet.
    if (anyPresent && served) setBe16(rec->extMask, uint16_t(be16(rec->extMask) & ~0x0001));
}

// A result of 0 means that the card's hubs were gone through, not that they answered; -1 means a
// bad slot, no record or no proxy card.
int lc_vrn_databasePolling(int slot, BoardInfo* rec) {
    if (slot < 1 || slot > max_num_slots || slot > kProxySlots || !rec) return -1;
    const int hubs = servedHubs(slot);  // none but behind a proxy card
    if (hubs == 0) return -1;
    for (int hub = 1; hub <= hubs; hub++) pollHub(slot, hub);
    return 0;
}
