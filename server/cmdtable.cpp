// The server's own commands: the table, its matching rule (name equal to
// the request's label, case ignored) and the running of a handler.
#include <strings.h>

#include <cstring>

#include "server.h"

// A request's label picks a handler, whose text passes through a local buffer into the reply; a
// label found in no row leaves the reply untouched and the request is forwarded.
int dev = -1;

const SrvrCmdEntry intenalList[kSrvrCmdCount] = {
    {doNetwork, "network"},
    {doMac, "Mac"},
    {doDownload, "download"},
    {doReboot, "reboot"},
    {doDate, "date"},
    {doHostname, "hostname"},
    {doChassisType, "chassis"},
    {doSystemType, "system"},
    {doFwVer, "FwVer"},
    {doCommunity, "Community"},
    {doTrapCommunity, "TrapCommunity"},
    {doTrapAddressWithNoIndex, "TrapAddr"},
    {doTrapAddress1, "TrapAddr1"},
    {doTrapAddress2, "TrapAddr2"},
    {doHostIP, "HostIP"},
    {doOemVendor, "OEMVendor"},
    {doSnmpSysContact, "SysContact"},
    {doSnmpSysLocation, "SysLocation"},
};

const SrvrCmdEntry* findSrvrCmd(const char* label) {
    for (const auto& row : intenalList)
        if (strcasecmp(row.name, label) == 0) return &row;
    return nullptr;
}

int getSysInfo(const ReqStruct* req, NotifyStruct* reply) {
    const SrvrCmdEntry* row = findSrvrCmd(req->attrLabel);
    if (!row) return 0;
    char text[kCmdReplySize] = {};
    int rc = row->handler(req->value, text);
    // A handler's buffer has 507 bytes; ending the text at index 505 keeps 505 characters, so the
    // 506 bytes copied next include a terminator.
    text[kCmdReplyMaxChars] = '\0';
    std::memcpy(reply->value, text, kCmdReplyMaxChars + 1);
    // A handler's 0 becomes 1, since 0 from here means no row matched and would make parseSrvrCmd
    // forward the request.
    return rc >= 0 ? 1 : -1;
}

int parseSrvrCmd(const ReqStruct* req, NotifyStruct* reply) {
    int rc = getSysInfo(req, reply);
    return rc != 0 ? rc : getModuleInfo(req);
}
