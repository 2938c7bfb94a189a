// The page writers of the web interface and their shared helpers. Each
// writer takes its page lock (15 s at most), writes its page and returns
// 0, or -1 when the page was not (or not wholly) written.
#pragma once

#include <cstdint>
#include <string>

#include "device/sysdb.h"
#include "msg/defload.h"

// The custom label of a row, or its label when it has none.
std::string http_shownLabel(const AttrCli& a);
// The first line of a help text that holds "Syntax:", at most max
// characters; empty for any other help text.
std::string http_syntaxTitle(const char* help, size_t max);
// Whether the user's permission holds the write bit.
bool http_mayWrite(const UserEntry* user);

// The system command page (lock 2).
int http_genSysCommandPage(AttrCliTable* table, int count, UserEntry* user);

// The gateway frame page (lock 0) and its contents page (lock 1), which
// sets the chassis model and serial of the banner.
int http_genSysGatewayPage(AttrCliTable* table, int count, UserEntry* user);
int http_genSysGatewayiFramePage(AttrCliTable* table, int count, UserEntry* user);
