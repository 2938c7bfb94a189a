// The program-wide state of the web server.
#include "httpd.h"

SysInfo http_sysinfo;
AttrCliTable arrCommonAttrCli;
AttrCliTable* arrAttrCli = nullptr;
SysTypeConf http_sysTypeConf;
uint32_t system_compat = 0;
std::atomic<int> dev_fd{-1};
std::atomic<int> process_running{1};
std::atomic<int32_t>* slotAlarmState = nullptr;
