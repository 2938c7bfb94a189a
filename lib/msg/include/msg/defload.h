// Definition files: loading attribute descriptions into fixed tables.
#pragma once

#include <mxml.h>

#include <cstdint>

// Where the definition files stand on the board.
inline constexpr const char* kDefFolder = "/bin/Zelv/def";
constexpr int kMaxAttrs = 80;  // rows of every attribute table
constexpr int kHelpPoolSize = 24000;

// Attribute record of the craft line interface and the web server.
struct AttrCli {
    int32_t baseCode;
    char baseLabel[32];
    char customLabel[32];
    uint8_t isStatus;
    uint8_t isAlarm;
    uint8_t isInfo;
    uint8_t hidden;
    uint8_t set;
    uint8_t alarmsFor;
    char cliUom[9];
    int32_t numIndex;
    char http[64];
    const char* help;  // never null after a load
};

struct AttrCliTable {
    AttrCli attr[kMaxAttrs];
    int32_t count;
};

// Attribute record of the server.
struct AttrSrv {
    int32_t baseCode;
    char baseLabel[32];
};

// Attribute record offered to the outside SNMP agent.
struct AttrSnmp {
    int32_t baseCode;
    char baseLabel[32];
    int32_t codeGenCode;
    int32_t snmpAttrType;
    int32_t reserved;  // not written by the loaders
    int32_t snmpAttrIndexOffset;
    uint8_t set;
    int32_t numIndex;
    int32_t trapId;
};

// Mode of the ByParts loaders.
constexpr int DEF_MODE_COMMON = 0;  // outside 200..799, and listed slot codes
constexpr int DEF_MODE_SLOT = 1;    // only 200..799
constexpr int32_t kSlotCodeFirst = 200;
constexpr int32_t kSlotCodeLast = 799;
constexpr int32_t kCodeListEnd = -1;

// Help pool of the process.
extern char helpArray[kHelpPoolSize];
extern int helpOffset;
extern const char* const undefHelp;     // "not defined."
extern const char* const overflowHelp;  // "Help buffer overflowed."

int parseDefBool(mxml_node_t* element, const char* name, const char* defText, int* errors);
void parseAndSaveHelp(const char** help, mxml_node_t* element);
int loadCommon(const char* path, mxml_index_t** modIndex, mxml_index_t** lxIndex,
               mxml_node_t** tree);

// Each returns the number of rows written, 0 when nothing loads, -1 when an
// attribute error was counted (rows filled all the same). rows holds 80.
int loadSrvDef(const char* path, AttrSrv* rows);
int loadCliDef(const char* path, AttrCli* rows);
int loadCliDefByParts(const char* path, AttrCli* rows, int mode, const int32_t* list);
int loadSnmpDef(const char* path, AttrSnmp* rows);
int loadSnmpDefByParts(const char* path, AttrSnmp* rows, int mode, const int32_t* list);
