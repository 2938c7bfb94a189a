// The request and notification texts that arrive on every queue: parsed as
// each receiver parses them, and a parsed record built into a text again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "msg/commxml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ReqStruct req;
    initReqStruct(&req);
    if (parseRequestStr(text.c_str(), &req) == 0) {
        createRequestStr(&req);  // the process's text buffer
    }
    NotifyStruct n;
    initNotifyStruct(&n, nullptr);
    if (parseResponseStr(text.c_str(), &n) == 0) {
        createResponseStr(&n);
    }
    parseLevelStr(text.c_str());
    parseNotifyAlarm(text.c_str());
    return 0;
}
