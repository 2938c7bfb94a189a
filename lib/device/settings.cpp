/*
 * Reads the setting from disk on every call, trimming trailing blanks and carriage returns from
 * the line.
 */
#include "device/settings.h"

#include <fstream>

#include "platform/root.h"

std::string deviceSetting(const char* path) {
    std::ifstream in(plat::rootPath(path));
    std::string line;
    if (!in || !std::getline(in, line)) return "";
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}
