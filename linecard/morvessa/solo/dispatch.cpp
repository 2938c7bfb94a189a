// Attribute table and request dispatch of the single unit: the first row
// whose label matches (any case) answers; hub-unit requests and unknown
// labels get "Not supported". The slot field is not looked at.
#include <strings.h>

#include "hub/address.h"
#include "lcsolo.h"

// Maps request labels to handlers and module opcodes, and maps opcodes back to labels for
// notifications. A request text enters through processCmd, is looked up by label, and the matching
// row's handler gets the row's opcode, so doRespParseAllIndex can serve many attributes. Row order
// matters where rows share an opcode, because the reverse lookup takes the first of them.
const ParseIntfEntry parseIntf[] = {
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
    {doRespParseAllIndex, "Attenuation", 44},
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
    {doRespParseAllIndex, "PowerAlarm", 28},
    {doRespParseAllIndex, "GainAlarm", 35},
    {doRespParseAllIndex, "ShutoffAlarm", 31},
    {doRespParseAllIndex, "FanAlarm", 32},
    {doEeprom, "EEprom", 7},
    {nullptr, nullptr, 0},
};
// The header declares the array without a size, so a new row must come with a new kParseIntfRows;
// the extra one is the null row that ends both scans.
static_assert(sizeof parseIntf / sizeof parseIntf[0] == kParseIntfRows + 1);

// A null label gives nullptr, which soloDispatch answers like an unknown one.
const ParseIntfEntry* findParseIntf(const char* label) {
    if (!label) return nullptr;
    for (const ParseIntfEntry* row = parseIntf; row->attrLabel; row++)
        if (strcasecmp(row->attrLabel, label) == 0) return row;
    return nullptr;
}

// sendTrap names its notifications this way: opcode 24 gives "OutputPowerAlarm", never
// "PumpOutPowerAlarm", which stands later in the table.
const char* soloLabelOf(uint32_t opcode) {
    for (const ParseIntfEntry* row = parseIntf; row->attrLabel; row++)
        if (row->opcode == opcode) return row->attrLabel;
    return nullptr;
}

void soloDispatch(ReqStruct* req) {
    const ParseIntfEntry* row = nullptr;
    // This build's chassis bit is 1: a hub-unit request has no hub here.
    if (!isHubAddressWord(req->system)) row = findParseIntf(req->attrLabel);
    // Still null for a hub-unit request, whose label was never looked up.
    if (!row) {
        lcAnswer(req, kAnsNotSupported);
        return;
    }
    // The handler writes its answer into the request's own value buffer, which also carried the
    // incoming text.
    row->handler(req, row->opcode);
}

void processCmd(const char* text) {
    lcProcessText(text, soloDispatch);
}
