// Attribute table and request dispatch: a forwarded request is answered by
// the handler of its label (the reply is the shared one, lccore).
#include <strings.h>

#include <cstdio>

#include "hub/address.h"
#include "lc.h"

// Each row ties a label to its handler and the opcode passed to it. Several labels may share an
// opcode, as LaserPowerDbm and OpticalPowerDbm share 11, but a label must be unique regardless of
// case, because the first match wins. The row with the null label ends the search and has to stay
// last.
const ParseIntfEntry parseIntf[] = {
    {doStub, "CardPresence", 30},
    {doModelName, "ModelName", 5},
    {doHwVer, "HwVer", 4},
    {doSwVer, "SwVer", 3},
    {doSerialNum, "SerialNum", 1},
    {doWavelength, "Wavelength", 6},
    {doRespParseAllIndex, "ModuleTemp", 9},
    {doRespParseAllIndex, "LaserTemp", 2},
    {doRespParseAllIndex, "LaserPowerMw", 10},
    {doRespParseAllIndex, "LaserPowerDbm", 11},
    {doRespParseAllIndex, "OpticalPowerDbm", 11},
    {doRespParseAllIndex, "LaserRf", 12},
    {doRespParseAllIndex, "LaserBias", 33},
    {doRespParseAllIndex, "GainOffset", 15},
    {doRespParseAllIndex, "Gain", 15},
    {doRespParseAllIndex, "GainControl", 16},
    {doRespParseAllIndex, "PumpPower", 13},
    {doRespParseAllIndex, "PumpOutPower", 14},
    {doRespParseAllIndex, "OPinPower", 17},
    {doRespParseAllIndex, "OPoutPower", 18},
    {doRespParseAllIndex, "3V3Power", 40},
    {doRespParseAllIndex, "OMI", 43},
    {doRespParseAllIndex, "GainReserve", 39},
    {doRespParseAllIndex, "Attenuation", 44},
    {doRespParseAllIndex, "FiberLength", 53},
    {doRespParseAllIndex, "LaserTempAlarm", 20},
    {doRespParseAllIndex, "LaserPowerAlarm", 21},
    {doRespParseAllIndex, "OpticalPowerAlarm", 42},
    {doRespParseAllIndex, "LaserRfAlarm", 22},
    {doRespParseAllIndex, "PumpPowerAlarm", 23},
    {doRespParseAllIndex, "ModuleTempAlarm", 25},
    {doRespParseAllIndex, "OPinPowerAlarm", 26},
    {doRespParseAllIndex, "OPoutPowerAlarm", 27},
    {doRespParseAllIndex, "OutputPowerAlarm", 24},
    {doRespParseAllIndex, "PumpOutPowerAlarm", 24},
    {doRespLocalAlmStr, "PowerAlarm", 28},
    {doRespParseAllIndex, "GainAlarm", 35},
    {doRespParseAllIndex, "ShutoffAlarm", 31},
    {doRespLocalAlmStr, "FanAlarm", 32},
    {doRespParseAllIndex, "LockAlarm", 36},
    {doRespParseAllIndex, "SwitchAlarm", 45},
    {doRespParseAllIndex, "Switch", 47},
    {doRespParseAllIndex, "SfpAlarm", 48},
    {doRespParseAllIndex, "Mode", 50},
    {doRespParseAllIndex, "RFPower", 34},
    {doRespParseAllIndex, "RFPowerAlarm", 51},
    {doRespParseAllIndex, "ThresholddBm", 49},
    {doRespParseAllIndex, "ThresholddBmV", 52},
    {doRespParseAllIndex, "GainSet", 56},
    {doRespParseAllIndex, "TestPoint", 57},
    {doEeprom, "EEprom", 7},
    {doStub, "Topology", 37},
    {doRespParseAllIndex, "ChannelMode", 54},
    {nullptr, nullptr, 76},
};
// kParseIntfRows leaves out the end row, so adding or removing a label without changing it stops
// the build.
static_assert(sizeof parseIntf / sizeof parseIntf[0] == kParseIntfRows + 1);

const ParseIntfEntry* findParseIntf(const char* label) {
    if (!label) return nullptr;
    for (const ParseIntfEntry* row = parseIntf; row->label; row++)
        if (strcasecmp(row->label, label) == 0) return row;
    return nullptr;
}

namespace {

// The slot's record, or nullptr with the out-of-range answer given. The
// slot is compared unsigned, so a negative one is out of range too.
BoardInfo* slotRecord(ReqStruct* req) {
    // Slot -1 becomes 4294967295 as unsigned and fails the same single test as a slot that is too
    // high. Slot 0 passes and yields the controller's record. Before the records exist, every slot
    // gets the out-of-range answer.
    if (!bdInfo || unsigned(req->slot) > unsigned(max_num_slots)) {
        std::snprintf(req->value, sizeof req->value, kAnsSlotOutOfRange, req->slot);
        return nullptr;
    }
    return &bdInfo[req->slot];
}

}  // namespace

// The answer is written into the request itself; lcProcessText sends it back once this returns, so
// each path here has to leave something in the value field.
void lcDispatch(ReqStruct* req) {
    // Lives until the function returns, so it spans the record lookup, the handler and the answer.
    LcRecordsHeld records;
    const ParseIntfEntry* row = findParseIntf(req->attrLabel);
    if (!row) {
        // An unknown label is refused before the slot is looked at, so it gets this answer even
        // with a bad slot.
        lcAnswer(req, kAnsNotSupported);
    } else if (lc_getSystemCompat() != SYSTEM_COMPAT_VORN && isHubAddressWord(req->system)) {
        // A hub-unit request: the hub support answers for the proxy card's slot.
        if (BoardInfo* rec = slotRecord(req))
            if (lc_vrn_ProcessCmd(req, row->opcode, rec) == -1) lcAnswer(req, kAnsNA);
    } else if (BoardInfo* rec = slotRecord(req)) {
        // On a Vorn chassis this path takes every known label, hub address or not; on the others,
        // only requests without a hub address. When the slot is out of range slotRecord has
        // already answered and no handler runs.
        row->handler(req, row->opcode, rec);
    }
}

// Takes one request text down the same path as those from the queue: parse, dispatch, reply. Text
// that does not parse gets no reply.
void processCmd(const char* text) {
    lcProcessText(text, lcDispatch);
}
