// The description of the chassis that the web core serves. Each build's
// main fills one record before the registration; the shared core asks it
// what exists (slot pages, hub pages, refresh threads) and calls its three
// operations that differ between the builds: the page writers, the value
// cache and the routing of command posts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "httpd.h"

struct HttpChassis {
    const char* program;  // the program's name in its log lines
    uint32_t compat;      // chassis bit of the requests
    int slots;            // slots of the chassis, 1 and up
    bool slotPages;       // per-slot pages written at start and served
    bool hubPages;        // the hub sources ("vorn", "vorn-slot") served
    bool refreshThreads;  // status and alarm posts start the slot and login threads
    HttpPageWriters pages;
    // A fresh value of the row for the slot in buf: 0; -1 when the value
    // is to be asked from the server.
    int (*cachedValue)(const AttrCli* row, int slot, int system, char* buf, size_t size);
    // Forwards the command of a post and sets the reply; table is the
    // common attribute table.
    void (*routeCommand)(const CommandPost& c, AttrCliTable* table, UserEntry* user,
                         std::string* reply);
};

// The writers of the system pages, which every chassis has (gateway,
// system command, status and alarm); the others are null.
HttpPageWriters http_systemPageWriters();

// The record in force (the multi-slot chassis until a main sets another).
HttpChassis& http_chassis();
// Puts the record in force and sets system_compat and max_num_slots from it.
void http_setChassis(const HttpChassis& c);

// The record of the multi-slot chassis of the given chassis bit and slot
// count (pages.cpp).
HttpChassis http_multiSlotChassis(uint32_t compat, int slots);

// The command routing of the multi-slot chassis: slot 0 through the
// common table, a slot through its card's table with the setting
// confirmed by a read-back (cmdpost.cpp).
void http_routeSlotCommand(const CommandPost& c, AttrCliTable* table, UserEntry* user,
                           std::string* reply);

// The command reply of the command pages: the label and the reply text,
// or "Command processing failed" for a result of -1 (cmdpost.cpp).
std::string http_commandReply(const std::string& label, int result, const char* text);
