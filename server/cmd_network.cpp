// The controller's own network: the network command (show or change the
// settings of eth0), its hardware address and its IPv4 address.
#include <cstdio>
#include <cstring>
#include <string>

#include "cmdargs.h"
#include "device/network.h"
#include "server.h"

namespace {

// Reads and changes the settings of eth0 through getNetworkCfg and setNetworkCfg. The three
// queries fetch each value by name through item at the time of the request. With words, doNetwork
// takes address, netmask and gateway in that order, cuts each to its buffer and passes them on in
// one call. A refused or failed change returns -1 with the reason in the reply.
constexpr const char* kEth0 = "eth0";
constexpr size_t kWordMax = 19;  // characters taken of each address word

std::string item(const char* name) {
    char out[100] = "";
    getNetworkCfg(kEth0, name, out);
    return out;
}

// Cuts an overlong word to 19 characters and always terminates it; a dotted IPv4 address needs at
// most 15.
void copyWord(char (&to)[kWordMax + 1], const char* word) {
    std::snprintf(to, sizeof to, "%s", word);
}

}  // namespace

int doNetwork(const char* arg, char* reply) {
    CmdArgs a;
    splitCmdArg(arg, a);
    if (a.count == 0) {
        std::snprintf(reply, kCmdReplySize,
                      "IpAddr: %-18s Mask: %-18s Gateway: %-18s\nBdCast: %-18s Mac: %-18s\n",
                      item("ip").c_str(), item("netmask").c_str(), item("gateway").c_str(),
                      item("broadcast").c_str(), item("mac").c_str());
        return 0;
    }
    if (a.count < 2) {
        setReply(reply, "Missing argument <netmask>");
        return -1;
    }
    if (a.count < 3) {
        setReply(reply, "Missing argument <gateway>");
        return -1;
    }
    char address[kWordMax + 1], netmask[kWordMax + 1], gateway[kWordMax + 1];
    copyWord(address, a.word[0]);
    copyWord(netmask, a.word[1]);
    copyWord(gateway, a.word[2]);
    dropLineFeed(gateway);
    // Checked before anything is applied, since an NFS root depends on the network settings this
    // would change.
    if (is_rootfs_NFS()) {
        setReply(reply, "Unable to change over NFS");
        return -1;
    }
    if (setNetworkCfg(kEth0, address, netmask, gateway) == -1) {
        setReply(reply, kAnsCommandFailed);
        return -1;
    }
    setReply(reply, kAnsSuccessful);
    return 0;
}

int doMac(const char*, char* reply) {
    std::snprintf(reply, kCmdReplySize, "Mac: %-18s\n", item("mac").c_str());
    return 0;
}

int doHostIP(const char*, char* reply) {
    std::snprintf(reply, 100, "%s", item("ip").c_str());
    return 0;
}
