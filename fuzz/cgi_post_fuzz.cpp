// The CGI program's post: the browser's body and headers as they arrive,
// through the site check, the text forwarded to the web server, its field
// limits, and the page a reply names.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cgi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string all(reinterpret_cast<const char*>(data), size);
    // Lines: the body, the Origin, the Referer, the user; missing ones empty.
    std::string part[4];
    size_t at = 0;
    for (int i = 0; i < 4 && at <= all.size(); i++) {
        size_t end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        part[i] = all.substr(at, end - at);
        at = end + 1;
    }
    std::string site, text, field;
    size_t limit = 0;
    cgi::sameSite(part[1], part[2], "127.0.0.1:8080", site);
    if (cgi::buildForward(part[0], part[3].empty() ? "admin" : part[3], text) == cgi::Build::Ok)
        cgi::fieldTooLong(text, field, limit);
    cgi::decodedName(part[0]);
    cgi::replyPage(part[0]);
    return 0;
}
