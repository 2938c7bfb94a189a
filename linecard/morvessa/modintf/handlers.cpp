// Attribute handlers: values and alarm states from the cache (read again
// when older than 10 s, served for 600 s without an answer), identity texts
// held per card, direct reads and writes, supplies and fan.
#include <cstdio>
#include <cstring>

#include "hub/address.h"
#include "lc.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace {

// Answers one slot attribute per call by writing the result into the request, from a text held in
// the card record, a cache entry or a module exchange. packResponse is the common way to the
// module: the identity handlers use it when their held text is not usable, and doRespParseAllIndex
// when the opcode has no cache entry. A failed exchange gives kAnsNA, which doVersion then
// replaces with the controller's own version. Supply and fan alarm texts come from shared state
// and need no card.
bool servable(const BoardInfo* rec) {
    if (!rec || be32(rec->answered) == 0) return false;
    uint32_t type = be32(rec->CardType);
    return type != kCardTypeUnknown && type != kCardTypeEmpty;
}

// A write is known only by the word "set" with a blank on both sides somewhere in the value; all
// else is a read.
bool isWrite(const ReqStruct* req) {
    return std::strstr(req->value, " set ") != nullptr;
}

}  // namespace

// A write sends the whole value text with its terminator and leaves field as it was. A read fills
// field, if one is given, so that a later request can be answered without an exchange.
void packResponse(ReqStruct* req, uint32_t opcode, char* field, size_t size, BoardInfo* rec) {
    if (!req) return;
    if (!servable(rec)) {
        lcAnswer(req, kAnsNA);
        return;
    }
    ModReply reply;
    if (isWrite(req)) {
        bool ok = QueryIntf(opcode, 1, req->value, std::strlen(req->value) + 1, rec, &reply);
        lcAnswer(req, ok ? kAnsSucccessful : kAnsNA);
        return;
    }
    if (!QueryIntf(opcode, 0, nullptr, 0, rec, &reply)) {
        lcAnswer(req, kAnsNA);
        return;
    }
    if (field && size > 0) {
        plat::copyText(field, size, reply.data);
        // The answer is taken from field, not from the reply, so the requester gets the text as it
        // is now held.
        lcAnswerToken(req, field, size - 1);
    } else {
        lcAnswerToken(req, reply.data, kMsgPayloadMax);
    }
}

void doRespParseAllIndex(ReqStruct* req, uint32_t opcode, BoardInfo* rec) {
    if (!req) return;
    if (!servable(rec) || req->index < 0 || req->index > 4) {
        lcAnswer(req, kAnsNA);
        return;
    }
    // A result of 0 ends the request here; any other result lets it go on to the cache.
    if (checkForModify(req, opcode, rec) == 0) return;
    AttrCache* e = lcCacheEntry(opcode, rec);
    if (!e) {
        packResponse(req, opcode, nullptr, 0, rec);
        return;
    }
    uint32_t now = plat::uptime();
    uint32_t stamp = be32(e->stamp);
    // With the limits of 10 s and 600 s, a text stamped at 100 is served as it is up to 110 and
    // read again from 111. If that read fails, the old text still serves up to 700, and from 701
    // the answer is kAnsNA. A held text starting with kAnsNA is read again at any age.
    if (std::strncmp(e->text, kAnsNA, std::strlen(kAnsNA)) == 0 || now - stamp > kCacheFreshSec) {
        ModReply reply;
        if (QueryIntf(opcode, 0, nullptr, 0, rec, &reply)) {
            plat::copyText(e->text, sizeof e->text, reply.data);
            // Only a good read renews the stamp, so the age keeps growing through failed ones.
            setBe32(e->stamp, now);
        } else if (now - stamp > kCacheKeepSec) {
            lcAnswer(req, kAnsNA);
            return;
        }
    }
    lcPublish(e, sizeof *e);
    lcAnswerToken(req, e->text, sizeof e->text - 1);
}

void doModelName(ReqStruct* req, uint32_t opcode, BoardInfo* rec) {
    if (!req || !rec) return;
    size_t n = strnlen(rec->ModelName, sizeof rec->ModelName);
    // strnlen stops at the field's end, so a text without a terminator is measured but never
    // overrun; above 19 characters it counts as not held and is read anew.
    if (n == 0 || n > 19)
        packResponse(req, opcode, rec->ModelName, sizeof rec->ModelName, rec);
    else
        lcAnswer(req, rec->ModelName);
}

void doSerialNum(ReqStruct* req, uint32_t opcode, BoardInfo* rec) {
    if (!req || !rec) return;
    size_t n = strnlen(rec->SerialNum, sizeof rec->SerialNum);
    if (n == 0 || n > 19)
        packResponse(req, opcode, rec->SerialNum, sizeof rec->SerialNum, rec);
    else
        lcAnswer(req, rec->SerialNum);
}

namespace {

// SwVer and HwVer: the held text while it is a valid version, else a read;
// "NA" then names the controller's own version.
void doVersion(ReqStruct* req, uint32_t opcode, BoardInfo* rec, char (&field)[20],
               uint8_t (&validFlag)[4], bool software) {
    if (!req || !rec) return;
    uint32_t flag = be32(validFlag);
    char held[sizeof field];
    plat::copyText(held, sizeof held, field);
    bool valid = isValidVersion(held, &flag);
    setBe32(validFlag, flag);
    // The length is measured on field itself: 20 filled bytes without a terminator give 20 and
    // force a read.
    if (valid && strnlen(field, sizeof field) <= 19) {
        lcAnswer(req, held);
    } else {
        packResponse(req, opcode, field, sizeof field, rec);
    }
    if (std::strcmp(req->value, kAnsNA) == 0) {
        if (software)
            std::snprintf(req->value, sizeof req->value, "%s%s", kAnsNAVersion, kControllerSwVer);
        else
            std::snprintf(req->value, sizeof req->value, "%s%d", kAnsNAVersion, hw_version);
    }
}

}  // namespace

// Without a record the request still gets the controller's version, whereas the model and serial
// handlers leave it untouched.
void doSwVer(ReqStruct* req, uint32_t opcode, BoardInfo* rec) {
    if (rec)
        doVersion(req, opcode, rec, rec->SwVer, rec->swVerValid, true);
    else if (req)
        std::snprintf(req->value, sizeof req->value, "%s%s", kAnsNAVersion, kControllerSwVer);
}

void doHwVer(ReqStruct* req, uint32_t opcode, BoardInfo* rec) {
    if (rec)
        doVersion(req, opcode, rec, rec->HwVer, rec->hwVerValid, false);
    else if (req)
        std::snprintf(req->value, sizeof req->value, "%s%d", kAnsNAVersion, hw_version);
}

void doWavelength(ReqStruct* req, uint32_t opcode, BoardInfo* rec) {
    if (!req || !rec) return;
    if (rec->Wavelength[0] == '\0')
        packResponse(req, opcode, rec->Wavelength, sizeof rec->Wavelength, rec);
    else
        lcAnswerToken(req, rec->Wavelength, sizeof rec->Wavelength - 1);
    lcPublish(rec->Wavelength, sizeof rec->Wavelength);
}

void doStub(ReqStruct* req, uint32_t opcode, BoardInfo* rec) {
    if (!req) return;
    // A hub-unit request that reaches the slot handlers keeps its own value.
    if (isHubAddressWord(req->system)) return;
    doRespParseAllIndex(req, opcode, rec);
}

void doRespLocalAlmStr(ReqStruct* req, uint32_t opcode, BoardInfo*) {
    if (!req) return;
    if (opcode == 28) {
        // The supply the index names; supply 1 for any other index.
        int i = req->index >= 1 && req->index <= max_powersupply && req->index <= kMaxPowerSupplies
                    ? req->index - 1
                    : 0;
        // With two supplies, index 2 gives power[1], while index 0 or 3 falls back to power[0].
        lcAnswer(req, power[i].alarm.text);
    } else if (opcode == 32) {
        lcAnswer(req, fan.alarm.text);
    } else {
        lcAnswer(req, kAnsNA);
    }
}
