// The answer of a request, written into its value field: a text, or one
// token of a channel list.
#include "lccore.h"
#include "platform/text.h"

void lcAnswer(ReqStruct* req, const char* text) {
    plat::copyText(req->value, sizeof req->value, text);
}

void lcAnswerToken(ReqStruct* req, const char* text, size_t limit) {
    char src[kMsgPayloadMax + 1];
    char tok[kMsgPayloadMax + 1];
    plat::copyText(src, limit + 1 < sizeof src ? limit + 1 : sizeof src, text);
    lcAnswer(req, parsePerIndex(src, req->index, tok) ? tok : kAnsNA);
}
