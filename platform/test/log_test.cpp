/*
 * Writes two lines through the log calls under a temporary root, then reads that root's log file
 * back to check their text.
 */
#include "platform/log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testsupport/temp_root.h"

TEST(Log, UnderARootLinesGoToTheRootsLogFile) {
    testsupport::TempRoot root("zelvlog", {"/var/log"});
    ASSERT_TRUE(root.ok());

    plat::logOpen("unit");
    plat::logMsg(LOG_ERR, "createRequestStr: XML string truncated for #%s#\n", "Hostname");
    plat::logFault(LOG_INFO, "ZVrecvInit", 42, 13);

    std::ifstream in(root.path("/var/log/zelv.log"));
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    // Searching for the text, not comparing the whole file, allows anything to stand before the
    // priority word.
    EXPECT_NE(text.find("err: createRequestStr: XML string truncated for #Hostname#\n"),
              std::string::npos);
    EXPECT_NE(text.find("info: ZVrecvInit:42 failed, errno 13\n"), std::string::npos);
}
