// Value lists of the modules (opcode 46) and the single-value reads.
#include <cstdio>
#include <cstring>
#include <string>

#include "IO_module/chassis.h"
#include "IO_module/moddb.h"
#include "IO_module/moddb_text.h"
#include "msg/replies.h"

namespace {

// Bytes of a value text that are stored: a text of 12 characters keeps its first 9.
constexpr size_t kValueKept = 9;
constexpr size_t kSingleMax = 4;  // values of one single read

// The value array has no stored count: the first entry with opcode 0, or with an opcode or index
// out of range, ends the list for its readers.
bool entryEnds(const ModuleDbEntry& e) {
    return e.opcode == 0 || e.opcode > kValueOpcodeMax || e.index > kValueIndexMax;
}

// Looking at entry 0 is enough, because a list is filled from the first entry on. The caller holds
// moduleLock.
bool hasValues(const ModuleSlotRecord& r) {
    return mod_IsKnown(r) && r.values[0].opcode != 0;
}

// Appends text to the reply at p + len within the payload; false when it
// does not fit.
bool append(uint8_t* p, size_t& len, const char* text, size_t n) {
    // Checked before the copy, so a refused text leaves both the reply and len as they were.
    if (len + n > kMsgPayloadMax) return false;
    std::memcpy(p + len, text, n);
    len += n;
    return true;
}

}  // namespace

size_t mod_setModuleDatabaseUpdate(_MsgBuf* f) {
    const uint8_t* p = f->payload;
    const size_t rx = rxPayload(f);
    if (rx < 2 || p[1] < 1 || p[1] > kModuleSlots) return 0;
    const unsigned count = p[0];
    std::lock_guard<std::mutex> lock(moduleLock);
    size_t pos = 1;
    int entry = 0;
    // A record is {slot, opcode high, opcode low, index, text, zero}, the first at byte 1. With
    // "-21.5" it takes 4 + 5 + 1 = 10 bytes, so the next one starts at byte 11. The loop ends at
    // the announced count or where no four leading bytes are left, whichever comes first.
    for (unsigned rec = 0; rec < count && pos + 4 <= rx; ++rec) {
        const int slot = p[pos];
        const uint8_t opcode = p[pos + 2];  // the opcode's low byte
        const uint8_t index = p[pos + 3];
        // Each record names its own slot, so the check of p[1] above covers only the first. A bad
        // record ends the parse, and those stored before it stay.
        if (slot < 1 || slot > kModuleSlots) break;
        if (opcode < 1 || opcode > kValueOpcodeMax || index > kValueIndexMax) break;
        const size_t text = pos + 4;
        const void* end = std::memchr(p + text, 0, rx - text);
        if (!end) break;  // the frame ends inside the text
        const size_t textLen = size_t(static_cast<const uint8_t*>(end) - (p + text));
        // Records beyond kModuleValues are still stepped over but not stored.
        if (entry < kModuleValues) {
            ModuleDbEntry& e = module[slot - 1].values[entry++];
            e.opcode = opcode;
            e.index = index;
            std::memset(e.value, 0, sizeof e.value);
            std::memcpy(e.value, p + text, textLen < kValueKept ? textLen : kValueKept);
        }
        pos = text + textLen + 1;
    }
    return kMsgHeaderSize;
}

size_t mod_getModuleDatabaseUpdate(_MsgBuf* f) {
    uint8_t* p = f->payload;
    if (rxPayload(f) < 2) return 0;
    const int slot = p[1];
    if (slot < 1 || slot > kModuleSlots) return 0;
    std::lock_guard<std::mutex> lock(moduleLock);
    const ModuleSlotRecord& r = module[slot - 1];
    if (!hasValues(r)) return 0;
    // The request's slot byte p[1] serves as the first record's slot, so writing starts at byte 2
    // and only later records add a slot byte of their own.
    size_t len = 2;
    uint8_t records = 0;
    for (const ModuleDbEntry& e : r.values) {
        if (e.opcode == 0) break;
        // An entry out of range drops the whole answer, whereas a full payload only ends the list
        // with the records that fit.
        if (e.opcode > kValueOpcodeMax || e.index > kValueIndexMax) return 0;
        const size_t n = strnlen(e.value, sizeof e.value);
        const size_t need = (records ? 1 : 0) + 3 + n + 1;
        if (len + need > kMsgPayloadMax) break;
        if (records) p[len++] = uint8_t(slot);
        msgPutBe16(p + len, e.opcode);
        p[len + 2] = e.index;
        std::memcpy(p + len + 3, e.value, n);
        p[len + 3 + n] = 0;
        len += 3 + n + 1;
        ++records;
    }
    // Written last, since the count is known only once the loop has stopped.
    p[0] = records;
    return len;
}

size_t mod_getSingleOpcode(_MsgBuf* f) {
    const int slot = f->address().slot();
    const int opcode = f->opcode();
    uint8_t* p = f->payload;
    size_t len = 0;
    // Slot 0 is the unit itself: its values are computed on the spot instead of being read from a
    // record, and only the five opcodes below have one.
    if (slot == 0) {
        int count = 0;
        if (opcode == 28 || opcode == 48)
            count = 2;
        else if (opcode == 9 || opcode == 25 || opcode == 50)
            count = 1;
        if (count == 0) return 0;
        for (int i = 0; i < count; ++i) {
            char text[kMsgPayloadMax];
            // The buffer goes both ways: it carries the value's number in as decimal text and is
            // read back as the value, n bytes long.
            std::snprintf(text, sizeof text, "%d", i);
            size_t n = submod_getLaserProc(opcode, text);
            if (i && !append(p, len, " ", 1)) break;
            if (!append(p, len, text, n)) break;
        }
        return len;
    }
    if (slot > kModuleSlots) return 0;
    std::lock_guard<std::mutex> lock(moduleLock);
    const ModuleSlotRecord& r = module[slot - 1];
    if (!hasValues(r)) return 0;
    size_t found = 0;
    for (const ModuleDbEntry& e : r.values) {
        if (entryEnds(e) || found == kSingleMax) break;
        // found is both the number of values written and the index wanted next, so values are
        // taken in rising order from 0. Stored indexes 0, 1 and 3 give two values, as index 2
        // never comes.
        if (e.opcode != opcode || e.index != found) continue;
        const size_t n = strnlen(e.value, sizeof e.value);
        if (found) p[len++] = ' ';
        if (n) {
            std::memcpy(p + len, e.value, n);
            len += n;
        } else {
            std::memcpy(p + len, kAnsNA, std::strlen(kAnsNA));
            len += std::strlen(kAnsNA);
        }
        ++found;
    }
    p[len++] = 0;
    return len;
}

// Puts a written value into the slot's stored list, so that reads give it before the module's next
// value list arrives. Only an entry already there is changed; none is added. With the text "2
// -3.5", index 1 gets "-3.5".
void mod_noteWrittenValue(int opcode, const uint8_t* payload, size_t count) {
    if (count < 3 || payload[1] < 1 || payload[1] > kModuleSlots) return;
    if (opcode < 1 || opcode > kValueOpcodeMax) return;
    const char* text = reinterpret_cast<const char*>(payload + 2);
    const std::string t(text, strnlen(text, count - 2));
    // Exactly a channel digit 1-4, one blank and a value without blanks.
    if (t.size() < 3 || t[0] < '1' || t[0] > '4' || t[1] != ' ') return;
    const std::string value = t.substr(2);
    if (value.find(' ') != std::string::npos) return;
    const unsigned index = unsigned(t[0] - '1');
    std::lock_guard<std::mutex> lock(moduleLock);
    for (ModuleDbEntry& e : module[payload[1] - 1].values) {
        if (entryEnds(e)) break;
        if (e.opcode != opcode || e.index != index) continue;
        std::memset(e.value, 0, sizeof e.value);
        std::memcpy(e.value, value.data(), value.size() < kValueKept ? value.size() : kValueKept);
        return;
    }
}
