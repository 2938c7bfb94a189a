// clnt-morv: one craft line interface session of the multi-slot chassis,
// the login shell of an operator account. Start-up, the command lists and
// the dispatcher, the local commands and help, the notification forms, the
// housekeeping thread and the hub menu; the session machinery (prompt
// loop, idle time-out, event thread, logout) is the core's.
#pragma once

#include <pthread.h>

#include <chrono>
#include <csignal>
#include <cstdint>

#include "clnt/clntcore.h"
#include "clnt/session.h"
#include "device/chassis.h"
#include "hub/hubutil.h"
#include "msg/defload.h"
#include "msg/msgq.h"
#include "msg/systype.h"

constexpr int kInternalRows = 18;
constexpr int kAddonRows = 10;
extern CliCmdEntry internalList[kInternalRows];
extern CliCmdEntry internalList_addon[kAddonRows];

// Session state. Set at start-up before any thread runs, then read-only,
// except tsd_slotId (the prompt thread's alone) and running.
extern int sys_compat;
extern AttrCliTable* arrAttrCli;  // the system type's per-slot storage (see slots.cpp)
extern AttrCliTable arrCommonAttrCli;
extern int dev_fd;
extern int tsd_slotId;
extern char promptName[20];

constexpr const char* kOutOfRange = "Out of range";

void cliStartup(int argc, char** argv);
[[noreturn]] void cliShutdown();

void processCmd(char* line, int slot, UserEntry* login);
// The first row of internalList (and, while linked, of the hub menu) whose
// word is word, any case; null when none.
const CliCmdEntry* findCommand(const char* word);
// The list the chain row links now, or null.
const CliCmdEntry* chainedList();

// ---- slot state (slots.cpp) ---------------------------------------------
// The housekeeping thread writes the slot entries of clnt_sysinfo and swaps
// whole slot tables; readers on the prompt thread copy an entry or take a
// reference of their own to a table, both under hubPoolMutex(), so a table
// in use is never freed or rewritten under a command.

struct SlotView {
    uint32_t type = kCardTypeEmpty;
    uint8_t info = 0;
    char name[24] = "Unknown";  // display name, "Unknown" when none
    int width() const { return info & 7; }
};
// A copy of slot 1..max_num_slots (an empty view for any other slot).
SlotView slotView(int slot);

// A reference to a table of the pool, given back when it goes.
class TableRef {
   public:
    explicit TableRef(XmlPoolEntry* e = nullptr) : e_(e) {}
    ~TableRef() {
        if (e_) hubTableRelease(e_);
    }
    TableRef(const TableRef&) = delete;
    TableRef& operator=(const TableRef&) = delete;
    // The loaded table, or null (no entry, or nothing loaded).
    const AttrCliTable* get() const {
        return e_ && e_->table && e_->table->count > 0 ? e_->table : nullptr;
    }

   private:
    XmlPoolEntry* e_;
};
// The slot's table (a reference of the caller's own; empty when none).
XmlPoolEntry* slotTableAcquire(int slot);
// The housekeeping's writes: the type and the table in one step (the old
// table released), the card info byte, the display name.
void slotCommit(int slot, uint32_t type, XmlPoolEntry* table, bool replaceTable);
void slotSetInfo(int slot, uint8_t info);
void slotSetName(int slot, const char* name);
// Every slot empty, no tables (start-up, and the end of a session once the
// housekeeping has stopped).
void slotsReset();
// True while some slot holds a hub proxy card (type 18 or 19).
bool anyProxyCard();

// ---- local commands (local.cpp, help.cpp, factory.cpp) -------------------
void doInfo(char* line);
void doStatus(char* line);
void doAlarm(char* line);
void doSelectSlot(char* line);
void doModuleSupport(char* line);
void doCardType(char* line);
void doHelp(char* line);
void doHiddenHelp(char* line);
void printGenericHelp(char* line, int mode);
void doFactoryEeprom(char* line);

// The factory identity command over its two outlets, so that tests can
// script them: request sends an "EEprom ..." line (the reply replaces the
// line; -1 when not handled), writeCode stores the system type code and
// ":" at the identity area's offset 140 (false on failure).
struct FactoryIo {
    int (*request)(char* line);
    bool (*writeCode)(uint8_t code);
};
void factoryEeprom(char* line, const FactoryIo& io, const char* systemType);
// Decodes lower-case hexadecimal byte pairs (each followed by at most one
// blank) of the first length characters of text into out (outSize bytes,
// always terminated), until the byte ":" or the end of the text. -1 for a
// null argument, an empty text or one that is not such pairs.
int convertMotToHex(const char* text, size_t length, char* out, size_t outSize);

// ---- notifications (events.cpp) -------------------------------------------
// Each message the event thread receives: replies routed, notifications
// printed in the plain or the hub form.
void checkForNotification(const CommMsg* msg);
void vrn_checkForSubNotification(const CommMsg* msg);

// ---- housekeeping (housekeeping.cpp) --------------------------------------
// Where the housekeeping reads the slots (the system database; tests
// script it). Each returns 0, or -1 when the slot cannot be read.
struct SlotSource {
    int (*cardType)(int slot, uint32_t* type);
    int (*cardInfo)(int slot, uint8_t* info);
    int (*displayName)(int slot, char* name);  // 20 bytes
};
extern const SlotSource kSystemDatabaseSlots;
// One pass over the slots and the hub records.
void housekeepingPass(const SlotSource& db);
int update_slotAttrCli(uint32_t type, int slot);
// The first pass over the slots, on the caller's thread (so that the
// tables of the cards present are in place before the first prompt), then
// the thread of the passes that follow every 3 s.
void startHousekeepingThread();
// Ends the housekeeping thread and waits for it (the end of a session).
void stopHousekeepingThread();

// ---- hub menu (hubmenu.cpp) -----------------------------------------------
extern VornHubRecord vorn_ui[kHubRecords];
void vorn_init();
void vrn_updateCLIMenu(uint32_t type);
int vrn_update_InternalCli(CliCmdEntry* list, CliCmdEntry* addon, int operation);
void vrn_houseCleaning();
int vrn_isAlternativeMenu(char* line);
int vrn_doQueryModule(char* line);
void vrn_print_prompt_addon();
void vrn_doHelp(char* line);
void vrn_doSelectHubSlot(char* line);
void vrn_doSelectHub(char* line);
void vrn_doExitHub(char* line);
void vrn_doModuleSupport(char* line);
void vrn_doHiddenHelp(char* line);
void vrn_doInfo(char* line);
void vrn_doStatus(char* line);
void vrn_doAlarm(char* line);
// The selected hub and hub slot (0 and 0 outside the hub menu).
void hubSelection(int* hub, int* hubSlot);

// Words of a line split at tab, blank, line feed and carriage return.
inline constexpr const char* kWordSeparators = "\t \n\r";
// A whole decimal number (a sign allowed); false for anything else.
bool wholeNumber(const char* word, long* out);
