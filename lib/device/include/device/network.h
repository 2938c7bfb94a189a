// Network settings: the stored interface, address, netmask and gateway of
// the system database applied to the Ethernet interface (busybox commands
// through the command runner), changed on request, and the interface's
// current values. On an NFS root nothing is ever changed.
#pragma once

#include <netinet/in.h>

// An IPv4 datagram socket for interface requests; -1 until network_init.
extern int ipsockfd;

// Applies the stored settings at start, brings the interface up and sets
// the host name; 0, or -1 when the socket or the interface list cannot be
// had.
int network_init();

// Applies and stores new settings; 0, or -1 (NFS root, a text that is not
// one IPv4 address, a failed command: the stored settings are then applied
// again, five times at most, and nothing is stored).
int setNetworkCfg(const char* interface, const char* address, const char* netmask,
                  const char* gateway);
// doIfconfig then doRouteAdd; 0, or -1 when either fails.
int doNetworkCfg(const char* interface, const char* address, const char* netmask,
                 const char* gateway);
int doIfconfig(const char* interface, const char* address, const char* netmask);
int doRouteAdd(const char* interface, const char* gateway);

// The current value of one item ("ip", "mac", "netmask", "broadcast",
// "gateway", case ignored) of the stored interface into output (at least
// 20 bytes); 0, or -1 when the interface list cannot be had.
int getNetworkCfg(const char* interface, const char* item, char* output);
// The default gateway of the interface from "/proc/net/route"; 0 (output
// unchanged when there is none), or -1 when the file cannot be opened.
int getGateway(const char* interface, char* output);

// 1 when the kernel command line names the NFS root "root=/dev/nfs".
int is_rootfs_NFS();
int network_exit();

// True when the whole text is one IPv4 address (nothing before or after
// it, no blank); its canonical dotted form goes to out when given.
bool ipv4Canonical(const char* text, char (*out)[INET_ADDRSTRLEN] = nullptr);

// The interface as the interface list spells it (name compared ignoring
// case) into out; false when the system has no such interface.
bool interfaceListName(const char* name, char (*out)[16]);
