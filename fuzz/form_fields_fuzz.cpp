// A form post as the request server on port 4000 reads it: the field
// decoding, the split into fields, the command of a command post, and the
// request itself up to its user check (no user table here, so no page is
// written and nothing is forwarded).
#include <cstddef>
#include <cstdint>
#include <string>

#include "form.h"
#include "httpd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    decodeField(text);
    PostFields post;
    if (parsePost(text, &post)) {
        CommandPost c;
        http_parseCommand(post, &c);
    }
    char out[100];
    str_convert(text.c_str(), int(sizeof out), out);
    char name[56], value[100];
    accquire_token_name_value(text.c_str(), "cvalue*", name, value);
    AttrCliTable table{};
    std::string reply;
    http_serveRequest(text.c_str(), &table, &reply);
    return 0;
}
