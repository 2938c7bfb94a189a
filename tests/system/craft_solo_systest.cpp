// Craft sessions on a virtual single-unit chassis (boardsim's single unit,
// server, lc-solo), opened as an operator logs in through the launcher:
// the banner, the prompt from the chassis name, the listings with the
// module's values, help, a set refused for a read-only login, logout; an
// alarm raised on the board printed at the prompt; the end of input and
// every start-up failure releasing the registration.
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "chassis.h"
#include "harness.h"
#include "session.h"

namespace {

using namespace systest;

constexpr TypeCase kSoloUnit{"SOLO", 1, nullptr, false};
// The unit's chassis name is its model (code 21).
constexpr const char* kSoloPrompt = "SA-EDFA20 >";
// The supervision passes every 30 s; a value or an alarm shows within one.
constexpr Ms kSupervised = 45000ms;

class SoloCraftTest : public ChassisTest {
   protected:
    Session& login(const std::string& user) {
        Session& s = openSession(program("sim/launch/chassis"),
                                 {"login", "--root", root(), "--user", user}, kSoloPrompt, false);
        EXPECT_TRUE(s.waitFor(s.prompt, 0, 20000ms)) << s.output;
        return s;
    }
    // An account without a row of the user table: read rights only.
    void addViewer() {
        addFile("/etc/passwd",
                readFile(path("/etc/passwd")) + "viewer:x:1777:0::/home/zelv:/bin/Zelv/clnt\n");
    }
    bool until(Session& s, const std::string& line, const std::string& text,
               Ms timeout = kSupervised) {
        return waitUntil([&] { return s.command(line).find(text) != std::string::npos; }, timeout);
    }
};

TEST_F(SoloCraftTest, ReadOnlyOperatorSeesTheUnitAndCannotSet) {
    startChassis(kSoloUnit, false);
    ASSERT_FALSE(HasFailure());
    board({"set", "1", "2", "27.5", "27.0"});
    addViewer();
    Session& s = login("viewer");
    EXPECT_NE(s.output.find(std::string(55, '*') + "\r\n     ZelVanta Craft Line Interface\r\n" +
                            std::string(55, '*') + "\r\n"),
              std::string::npos)
        << s.output;
    // The module's identity, learnt by the supervision's handshake.
    ASSERT_TRUE(until(s, "info", " ModelName:\r\n\t SA-EDFA20\r\n")) << s.output;
    ASSERT_TRUE(until(s, "status", " LaserTemp: (C)\r\n\t [1] 27.5 [2] 27.0\r\n")) << s.output;
    const std::string info = s.command("info");
    EXPECT_EQ(info.find("System"), std::string::npos) << info;  // no headings
    EXPECT_NE(info.find(" Wavelength: (nm)\r\n\t [1] "), std::string::npos) << info;
    EXPECT_NE(s.command("alarm").find(" LaserTempAlarm:\r\n\t [1] "), std::string::npos)
        << s.output;
    const std::string help = s.command("help");
    for (const char* text :
         {"Following commands are supported.\r\nCommon Commands:\r\n",
          "help              uptime            ", "\r\n\r\nSpecific Commands:\r\n", "ModelName",
          "use \"help <command>\" for specific command details."})
        EXPECT_NE(help.find(text), std::string::npos) << text << "\n" << help;
    EXPECT_EQ(help.find("resetUc"), std::string::npos) << help;
    EXPECT_NE(s.command("help hidden").find("hidden:\r\n\tPrint the hidden commands.\r\n"),
              std::string::npos);
    EXPECT_NE(s.command("whoami").find("viewer"), std::string::npos);
    for (const char* line : {"Gain 5", "Attenuation 1 set 3.0", "resetEE", "!shell"})
        EXPECT_NE(s.command(line).find("Permission denied"), std::string::npos) << line;
    EXPECT_NE(s.command("slot 1").find("Command (slot) not supported"), std::string::npos);
    // A line over 99 characters: the rest is dropped, not run as a command.
    const std::string shown = s.command(std::string(99, ' ') + "logout");
    EXPECT_EQ(shown.find("Logging off"), std::string::npos) << shown;
    s.type("logout\n");
    EXPECT_TRUE(s.waitFor("Logging off")) << s.output;
    EXPECT_EQ(s.waitExit(), 0) << s.output;
}

TEST_F(SoloCraftTest, AnAlarmOnTheBoardIsPrintedAtThePromptAndTheEndOfInputReleases) {
    startChassis(kSoloUnit, false);
    ASSERT_FALSE(HasFailure());
    Session& s = login("admin");
    const int pid = craftPid();
    ASSERT_GT(pid, 0);
    // The module's gain rows answer a write like a read: their help says
    // so and promises no setting, and the value stays.
    const std::string help = s.command("help Gain");
    EXPECT_EQ(help.find("Syntax:"), std::string::npos) << help;
    EXPECT_NE(help.find("Read only on this unit"), std::string::npos) << help;
    ASSERT_TRUE(until(s, "Gain", "14.0 dB")) << s.output;
    EXPECT_NE(s.command("Gain 1 set 21").find("\r\n14.0 dB\r\n"), std::string::npos) << s.output;
    EXPECT_EQ(board({"get", "1", "15"}), "OK 14.0\n");
    // The README's example: a value, the alarm state word, the mask bit.
    const size_t from = s.output.size();
    board({"set", "1", "2", "27.5", "27.0"});
    board({"set", "1", "20", "MinorHi", "Normal"});
    board({"alarm", "1", "0001"});
    EXPECT_TRUE(s.waitFor("Notification:LaserTempAlarm[1] type=Start level=Hi value=27.5", from,
                          kSupervised))
        << s.output;
    // The end of input ends the session and gives the registration back.
    s.type("\x04");
    EXPECT_EQ(s.waitExit(), 0) << s.output;
    EXPECT_FALSE(stillRegistered(pid));
}

// What the launcher's banner and the unit's help offer works as typed: the
// banner's board lines of an alarm give a notification at the prompt, and
// each system command's help form is taken by the server.
TEST_F(SoloCraftTest, TheBannerAndTheHelpFormsWorkAsTyped) {
    startChassis(kSoloUnit, false, {}, {}, {{"ZELV_ADMIN_PASSWORD", "ftp-Pass.1"}});
    ASSERT_FALSE(HasFailure());
    Session& s = login("admin");
    const size_t from = s.output.size();
    EXPECT_FALSE(runBannerBoardLines().empty());
    EXPECT_TRUE(s.waitFor("Notification:LaserTempAlarm[1] type=Start", from, kSupervised))
        << s.output;

    const struct {
        const char* word;
        const char* syntax;  // what help gives
        const char* typed;   // a line of that form
        const char* answer;  // what the server then answers
    } forms[] = {
        {"Community", "Syntax: Community [add <name> [rw] | del <name>]", "Community add ops rw",
         "Successful"},
        {"Community", "", "Community", "ops\trw"},
        {"TrapCommunity", "Syntax: TrapCommunity [add <name> | del <name>]",
         "TrapCommunity add traps", "Successful"},
        {"TrapAddr", "Syntax: TrapAddr [add <address> | del <address>]", "TrapAddr add 10.0.0.9",
         "Successful"},
        {"TrapAddr", "", "TrapAddr del 10.0.0.9", "Successful"},
        {"date", "Syntax: date <MM/DD/YYYY> <hh:mm:ss>", "date 01/02/2027 03:04:05", ""},
        {"date", "", "date", "01/02/2027 03:0"},
        {"download", "Syntax: download <user> <password> <host> <path> [rescue]",
         "download zelv ftp-Pass.1 images.example images/rescue.img rescue", ""},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.typed);
        if (*f.syntax) {
            EXPECT_NE(s.command(std::string("help ") + f.word).find(f.syntax), std::string::npos)
                << s.output;
        }
        const std::string shown = s.command(f.typed, 20000ms);
        if (*f.answer) {
            EXPECT_NE(shown.find(f.answer), std::string::npos) << shown;
        }
        for (const char* refusal :
             {"Unknown operation", "Malformed command", "Invalid input", "Failed", "not supported"})
            EXPECT_EQ(shown.find(refusal), std::string::npos) << shown;
    }
    EXPECT_TRUE(until(s, "download", "Successful", 60000ms)) << s.output;
    EXPECT_TRUE(std::filesystem::exists(path("/mnt/images/rescue.img")));
}

// Each way out of the start-up after the registration gives it back: no
// password entry for the process, a definition file without attributes, a
// program that does not fit the stored system type.
TEST_F(SoloCraftTest, StartUpFailuresReleaseTheRegistration) {
    namespace fs = std::filesystem;
    startChassis(kSoloUnit, false);
    ASSERT_FALSE(HasFailure());
    const std::string exe = program("clnt/clnt-solo");

    Session& nobody = openSession(exe, {}, kSoloPrompt);
    EXPECT_EQ(nobody.waitExit(), 1) << nobody.output;
    EXPECT_NE(nobody.output.find("has no password entry -- Abort"), std::string::npos)
        << nobody.output;
    EXPECT_EQ(nobody.output.find(kSoloPrompt), std::string::npos) << nobody.output;
    EXPECT_FALSE(stillRegistered(nobody.pid));

    addFile("/etc/passwd", readFile(path("/etc/passwd")) + "oper:x:" +
                               std::to_string(sessionUid()) + ":0::/home/zelv:/bin/Zelv/clnt\n");
    Session& noDefs = openSession(exe, {"/bin/Zelv/def/missing.xml"}, kSoloPrompt);
    EXPECT_EQ(noDefs.waitExit(), 1) << noDefs.output;
    EXPECT_FALSE(stillRegistered(noDefs.pid));

    fs::remove(path("/bin/Zelv/clnt"));
    fs::create_symlink("clnt-morv", path("/bin/Zelv/clnt"));
    Session& wrong = openSession(exe, {}, kSoloPrompt);
    EXPECT_EQ(wrong.waitExit(), 128 + SIGABRT) << wrong.output;
    EXPECT_NE(wrong.output.find("Wrong system type SOLO vs clnt-morv -- abort"
                                "Failed to validate system type -- Abort"),
              std::string::npos)
        << wrong.output;
    EXPECT_FALSE(stillRegistered(wrong.pid));
}

}  // namespace
