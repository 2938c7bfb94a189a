// The text values the line-card daemon takes apart: per-index lists
// ("a,b,c"), dotted numbers and version texts of requests and module
// answers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string out(text.size() + 1, '\0');  // room for the whole text
    parsePerIndex(text.c_str(), data[0] % 6, out.data());
    validateDotFormat(text.c_str());
    uint32_t flag = 0;
    isValidVersion(text.c_str(), &flag);
    return 0;
}
