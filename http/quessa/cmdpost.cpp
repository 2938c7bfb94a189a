// Command posts of the system command page and the slot pages: the form
// fields become one command line, which the chassis routes. On the
// multi-slot chassis it goes to the controller (slot 0) or to a slot, and
// a slot setting is then confirmed by reading the value back.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "chassis.h"
#include "form.h"
#include "httpd.h"
#include "msg/replies.h"
#include "platform/clock.h"

namespace {

constexpr size_t kLabelMax = 49;
constexpr size_t kButtonMax = 10;
constexpr int64_t kRetryPauseMs = 200;
constexpr int kFirstWaitTries = 20;
constexpr int kSecondWaitTries = 10;
constexpr const char* kSep = " &nbsp;&nbsp;|&nbsp;&nbsp; ";

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string plusToSpace(std::string s) {
    for (char& c : s)
        if (c == '+') c = ' ';
    return s;
}

// Sends cmd to the slot; the reply text, or nullptr-like "" with -1.
int sendToSlot(const std::string& cmd, int slot, UserEntry* user, std::string* reply) {
    char buf[kLineMax] = {};
    std::snprintf(buf, sizeof buf, "%s", cmd.c_str());
    int r = http_processSlotCmd(buf, &http_sysinfo, slot, user);
    *reply = buf;
    return r;
}

int waitSlotValue(const std::string& cmd, const std::string& expected, int slot, int tries,
                  UserEntry* user, std::string* lastReply) {
    for (int i = 0; i < tries; i++) {
        plat::sleepMs(kRetryPauseMs);
        sendToSlot(cmd, slot, user, lastReply);
        if (contains(*lastReply, expected)) return 0;
    }
    return -1;
}

void publishSlotContents(int slot, UserEntry* user) {
    HttpPageWriters& w = http_pages();
    if (w.shmTouchSlot) w.shmTouchSlot(slot);
    http_writePublished(LOCK_SLOT_CONTENTS, w.slotContents, slot, user, http_slotWorkPage(slot),
                        http_slotPage(slot), false);
}

// The reply says the module took the setting: read it back, and when the
// module does not show the value yet, wait for it and store it in the
// card value cache.
void confirmSuccessful(const std::string& label, int index, const std::string& cvalue, int slot,
                       UserEntry* user) {
    const std::string readback = label + " " + std::to_string(index);
    std::string reply;
    sendToSlot(readback, slot, user, &reply);
    if (!contains(reply, cvalue)) {
        waitSlotValue(readback, cvalue, slot, kFirstWaitTries, user, &reply);
        HttpPageWriters& w = http_pages();
        if (w.shmStoreValue) w.shmStoreValue(label.c_str(), slot, index, cvalue.c_str());
    }
    publishSlotContents(slot, user);
}

void confirmSlotCommand(const std::string& sent, const std::string& reply, const std::string& label,
                        int index, const std::string& cvalue, int slot, UserEntry* user) {
    if (contains(reply, kAnsSuccessful)) {
        confirmSuccessful(label, index, cvalue, slot, user);
        return;
    }
    std::string latest;
    if (waitSlotValue(sent, cvalue, slot, kSecondWaitTries, user, &latest) == 0) return;
    if (contains(latest, kAnsSuccessful)) {
        confirmSuccessful(label, index, cvalue, slot, user);
        return;
    }
    waitSlotValue(sent, cvalue, slot, kSecondWaitTries, user, &latest);
}

}  // namespace

int http_waitSlotValue(char* line, const char* expected, int slot, int tries, UserEntry* user) {
    if (!line || !expected) return -1;
    std::string reply;
    return waitSlotValue(line, expected, slot, tries, user, &reply);
}

bool http_parseCommand(const PostFields& post, CommandPost* c) {
    if (!post.has("slot-id") || !post.has("command-name")) return false;
    c->slot = http_numberOf(post.value("slot-id"));
    c->label = post.value("command-name").substr(0, kLabelMax);

    const bool system = post.has("Submit-System");
    if (!system && (!post.has("Submit") || !post.has("ifIndex"))) return false;
    const std::string button =
        post.value(system ? "Submit-System" : "Submit").substr(0, kButtonMax);
    const bool read = strcasecmp(button.c_str(), "Readback") == 0;
    const std::string ifIndex = post.value("ifIndex");
    c->index =
        !ifIndex.empty() && ifIndex[0] >= '0' && ifIndex[0] <= '9' ? http_numberOf(ifIndex) : 0;

    c->cvalue.clear();
    if (read) {
        c->line = system ? c->label : c->label + " " + std::to_string(c->index);
        return true;
    }
    if (!post.has("command-value") && !post.has("cvalue*")) return false;
    c->cvalue = post.value("cvalue*");
    if (c->cvalue.size() > size_t(kCvalueMax)) return false;
    std::string commandValue = post.value("command-value");
    if (system) {
        c->cvalue = plusToSpace(c->cvalue);
        commandValue = plusToSpace(commandValue);
    }
    if (!system || c->index != 0) {
        c->line = c->label + " " + std::to_string(c->index) + " modify " + c->cvalue;
        return true;
    }
    // The label and the values the form filled, one blank between them: an
    // empty value adds no blank, which a text setting would store.
    c->line = c->label;
    for (const std::string* v : {&c->cvalue, &commandValue})
        if (!v->empty()) c->line += " " + *v;
    return true;
}

std::string http_commandReply(const std::string& label, int result, const char* text) {
    return htmlEscape(label) + kSep +
           (result == -1 ? std::string("Command processing failed") : htmlEscape(text));
}

void http_routeSlotCommand(const CommandPost& c, AttrCliTable* table, UserEntry* user,
                           std::string* reply) {
    char buf[kLineMax] = {};
    std::snprintf(buf, sizeof buf, "%s", c.line.c_str());
    const std::string sent = buf;
    int r = c.slot == 0 ? processCmdToServer(buf, table->attr, table->count, 0, user)
                        : http_processSlotCmd(buf, &http_sysinfo, c.slot, user);
    if (r == -1 || c.slot == 0) {
        *reply = http_commandReply(c.label, r, buf);
        return;
    }
    confirmSlotCommand(sent, buf, c.label, c.index, c.cvalue, c.slot, user);
    *reply = "reply&source=slot&slot-id=" + std::to_string(c.slot);
}

bool http_serveCommand(const PostFields& post, AttrCliTable* table, UserEntry* user,
                       std::string* reply) {
    CommandPost c;
    if (!http_parseCommand(post, &c)) return false;
    const HttpChassis& ch = http_chassis();
    if (ch.routeCommand)
        ch.routeCommand(c, table, user, reply);
    else
        *reply = http_commandReply(c.label, -1, "");
    *reply = htmlCut(*reply, kLineMax - 1);
    return true;
}
