#include "platform/log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

TEST(Log, UnderARootLinesGoToTheRootsLogFile) {
    char tmpl[] = "/tmp/zelvlogXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::filesystem::create_directories(std::string(tmpl) + "/var/log");
    setenv("ZELV_ROOT", tmpl, 1);

    plat::logOpen("unit");
    plat::logMsg(LOG_ERR, "createRequestStr: XML string truncated for #%s#\n", "Hostname");
    plat::logFault(LOG_INFO, "ZVrecvInit", 42, 13);

    std::ifstream in(std::string(tmpl) + "/var/log/zelv.log");
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    EXPECT_NE(text.find("err: createRequestStr: XML string truncated for #Hostname#\n"),
              std::string::npos);
    EXPECT_NE(text.find("info: ZVrecvInit:42 failed, errno 13\n"), std::string::npos);
    unsetenv("ZELV_ROOT");
    std::filesystem::remove_all(tmpl);
}
