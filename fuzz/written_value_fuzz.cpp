// A setting's text as the gateway forwards it to a module, after the
// module acknowledged it: the bus payload {1, slot, "<channel> <value>"}
// renews the entry of that opcode and channel in the slot's value list
// (mod_noteWrittenValue). The first byte is the opcode, the rest the
// payload; slots 3 and 10 hold a short value list before each input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "IO_module/moddb.h"

namespace {

void fillValues(ModuleSlotRecord& r) {
    std::memset(r.values, 0, sizeof r.values);
    const struct {
        uint16_t opcode;
        uint8_t index;
        const char* text;
    } list[] = {{15, 0, "14.0"}, {15, 1, "13.0"}, {49, 0, "-10.0"}, {44, 0, "123456789"}};
    size_t i = 0;
    for (const auto& v : list) {
        ModuleDbEntry& e = r.values[i++];
        e.opcode = v.opcode;
        e.index = v.index;
        std::strncpy(e.value, v.text, sizeof e.value - 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    {
        std::lock_guard<std::mutex> lock(moduleLock);
        fillValues(module[2]);
        fillValues(module[9]);
    }
    mod_noteWrittenValue(data[0], data + 1, size - 1);
    std::lock_guard<std::mutex> lock(moduleLock);
    for (const ModuleSlotRecord& r : module)
        for (const ModuleDbEntry& e : r.values)
            if (!std::memchr(e.value, 0, sizeof e.value)) std::abort();  // a value stays a text
    return 0;
}
