#include "field_decode.h"

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value of the two characters after '%', read as hexadecimal as far as
// they are hexadecimal digits.
int escapeValue(char a, char b) {
    int hi = hexDigit(a);
    if (hi < 0) return 0;
    int lo = hexDigit(b);
    return lo < 0 ? hi : hi * 16 + lo;
}

bool isControlEscape(char a, char b) {
    return (a == '0' || a == '1') && hexDigit(b) >= 0;
}

}  // namespace

std::string decodeField(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) break;  // incomplete escape at the end
        char a = text[i + 1], b = text[i + 2];
        int v = escapeValue(a, b);
        if (!isControlEscape(a, b) && v != 0) out += char(v);
        i += 2;
    }
    return out;
}
