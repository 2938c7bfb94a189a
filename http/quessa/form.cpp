// Fields of a forwarded form post: split first, decode afterwards.
#include "form.h"

#include <cstring>

#include "httpd.h"

// On false, out keeps the fields that came before the overlong one, so callers must not use it
// then.
bool parsePost(const std::string& text, PostFields* out) {
    out->fields.clear();
    size_t at = 0;
    // The test is <= because at ends one past the size after the last piece. An empty text gives
    // one empty piece, which is no field, and the result is true.
    while (at <= text.size()) {
        size_t end = text.find('&', at);
        if (end == std::string::npos) end = text.size();
        std::string piece = text.substr(at, end - at);
        size_t eq = piece.find('=');
        if (eq != std::string::npos) {
            size_t stop = piece.find('=', eq + 1);
            PostField f{
                decodeField(piece.substr(0, eq)),
                decodeField(piece.substr(
                    eq + 1, stop == std::string::npos ? std::string::npos : stop - eq - 1))};
            // The limits apply to the decoded text: 40 escapes such as %41 are 120 characters as
            // posted but only 40 here, and pass.
            if (f.name.size() > size_t(kFieldNameMax) || f.value.size() > size_t(kFieldValueMax))
                return false;
            out->fields.push_back(std::move(f));
        }
        at = end + 1;
    }
    return true;
}

// The first match in posted order wins, so a later duplicate is never seen.
const PostField* PostFields::find(const std::string& name) const {
    bool prefix = !name.empty() && name.back() == '*';
    std::string stem = prefix ? name.substr(0, name.size() - 1) : name;
    for (const PostField& f : fields) {
        if (prefix ? f.name.compare(0, stem.size(), stem) == 0 : f.name == name) return &f;
    }
    return nullptr;
}

std::string PostFields::value(const std::string& name) const {
    const PostField* f = find(name);
    return f ? f->value : std::string();
}

char* str_convert(const char* in, int size, char* out) {
    if (!in || !out || size < 1) return nullptr;
    std::string decoded = decodeField(std::string(in, strnlen(in, size_t(size))));
    // A text that decodes to nothing is passed on undecoded: "%00" comes out as "%00", not as an
    // empty string.
    if (decoded.empty()) decoded.assign(in, strnlen(in, size_t(size) - 1));
    // An input without a terminator in its first size bytes can decode to size characters, so the
    // last one gives way to the terminator.
    if (decoded.size() > size_t(size) - 1) decoded.resize(size_t(size) - 1);
    std::memcpy(out, decoded.c_str(), decoded.size() + 1);
    return out;
}

int accquire_token_name_value(const char* text, const char* name, char* nameOut, char* valueOut) {
    if (nameOut) nameOut[0] = '\0';
    if (valueOut) valueOut[0] = '\0';
    if (!text || !name || !nameOut || !valueOut) return -1;
    PostFields post;
    if (!parsePost(text, &post)) return -1;
    const PostField* f = post.find(name);
    if (!f) return -1;
    // Both copies fit with their terminator because parsePost let through at most 55 and 99
    // characters. For a name ending in '*', nameOut gets the full name of the field found.
    std::memcpy(nameOut, f->name.c_str(), f->name.size() + 1);
    std::memcpy(valueOut, f->value.c_str(), f->value.size() + 1);
    return 0;
}

int http_numberOf(const std::string& text) {
    size_t i = 0;
    bool negative = !text.empty() && text[0] == '-';
    if (negative) i = 1;
    long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
        v = v * 10 + (text[i] - '0');
        // Checked after each digit, so v stays below 10000010 and fits an int: "12345678" stops at
        // 1234567.
        if (v > 1000000) break;  // far beyond every slot, hub and index
    }
    return int(negative ? -v : v);
}
