// The stand-ins beyond the account programs, each one function of the
// journalled argument vector: busybox's network applets (ifconfig, ip,
// route), wget (FTP fetches from the root's FTP tree), mv and reboot.
#pragma once

#include <string>
#include <vector>

namespace standin {

using Args = std::vector<std::string>;

int ifconfig(const Args& a);
int ip(const Args& a);
int route(const Args& a);
int wget(const Args& a);
int mv(const Args& a);
int reboot(const Args& a);

// The role of that name; nullptr when it is none of these.
using Role = int (*)(const Args&);
Role findRole(const std::string& name);

// True when "<kStandinFaults>/<program>" has a line equal to word.
bool faultOn(const std::string& program, const std::string& word);

// "who: why" on standard error, status 1.
int fail(const std::string& who, const std::string& why);

// A board path inside the root (absolute, without ".."), as a host path.
bool rootedPath(const std::string& boardPath, std::string& host);

}  // namespace standin
