// Whole craft sessions on a virtual chassis (server, line-card daemon,
// boardsim, and on VORN the gateway), opened as an operator logs in: each
// session is a series of lines typed and texts expected, and each effect
// is checked where it lands (the EEPROM file, the board's expander
// exchanges, the stand-ins' journal, the server's registry).
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chassis.h"
#include "harness.h"
#include "session.h"
#include "webpost.h"

namespace {

using namespace systest;

// The supervision runs every 10 s, the housekeeping every 3 s.
constexpr Ms kCardKnown = 30000ms;

// One line typed and the texts its answer must hold.
struct Step {
    std::string line;
    std::vector<std::string> expect;
};

class CraftTest : public ChassisTest {
   protected:
    // A craft session as the account; on the board's console (the
    // launcher's login --console) when console is true.
    Session& login(const TypeCase& t, const std::string& user = "admin", bool console = false) {
        std::vector<std::string> args{"login", "--root", root(), "--user", user};
        if (console) args.push_back("--console");
        Session& s = openSession(program("sim/launch/chassis"), args,
                                 std::string(t.type) + "[slot-1] >", false);
        EXPECT_TRUE(s.waitFor(s.prompt, 0, 20000ms)) << s.output;
        return s;
    }
    // True when the craft session's program has a handler for the signal
    // (SigCgt of its status): the idle end and the hang-up are handled off
    // the console only.
    bool catches(int pid, int sig) {
        std::istringstream in(readFile("/proc/" + std::to_string(pid) + "/status"));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("SigCgt:", 0) == 0)
                return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
        ADD_FAILURE() << "no SigCgt for " << pid;
        return false;
    }
    // Types each step's line and checks its answer.
    void run(Session& s, const std::vector<Step>& steps) {
        for (const Step& st : steps) {
            SCOPED_TRACE(st.line);
            const std::string shown = s.command(st.line, 20000ms);
            for (const std::string& e : st.expect)
                EXPECT_NE(shown.find(e), std::string::npos) << "expected: " << e << "\n" << shown;
        }
    }
    // Polls a command until its answer holds text.
    bool until(Session& s, const std::string& line, const std::string& text,
               Ms timeout = kCardKnown) {
        return waitUntil([&] { return s.command(line).find(text) != std::string::npos; }, timeout);
    }
    std::vector<uint8_t> eeprom() {
        std::ifstream in(eepromWindow(), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    std::string journal() { return readFile(path("/var/log/standins.journal")); }
    // How often each word stands in a text (words split at blanks and line
    // ends).
    static size_t wordCount(const std::string& text, const std::string& word) {
        std::istringstream in(text);
        size_t n = 0;
        for (std::string w; in >> w;) n += w == word;
        return n;
    }
    // The post a browser makes of the system command page's form of a row,
    // as the page stands: its hidden fields, the free text box filled with
    // typed, and the Submit button pressed.
    std::string commandPagePost(const std::string& label, const std::string& typed) {
        const std::string page = readFile(path("/var/www/html/product/system-command.html"));
        const size_t at = page.find("<form name=\"" + label + "\"");
        if (at == std::string::npos) return "";
        const std::string form = page.substr(at, page.find("</form>", at) - at);
        std::string body = "username=admin";
        auto attr = [](const std::string& tag, const std::string& name) {
            const size_t a = tag.find(name + "=\"");
            if (a == std::string::npos) return std::string();
            const size_t v = a + name.size() + 2;
            return tag.substr(v, tag.find('"', v) - v);
        };
        for (size_t i = form.find("<input"); i != std::string::npos;
             i = form.find("<input", i + 1)) {
            const std::string tag = form.substr(i, form.find('>', i) - i);
            const std::string type = attr(tag, "type"), name = attr(tag, "name");
            std::string value = attr(tag, "value");
            if (type == "submit" && value != "Submit") continue;  // not the button pressed
            if (type == "radio") continue;                        // none chosen
            if (type == "text") value = name == "command-value" ? typed : value;
            body += "&" + name + "=" + value;
        }
        return body;
    }
    // True when the board's expander exchanges since the last clear hold the
    // module reset pulse: writes of expander 0x21's output pair whose port 1
    // byte has bit 7 (pin 0x1117) both low and high.
    bool resetPulseSeen() {
        std::istringstream in(board({"expander", "writes"}));
        bool low = false, high = false;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("0x21 W 3 02", 0) != 0 || line.size() < 15) continue;
            const unsigned port1 = std::stoul(line.substr(13, 2), nullptr, 16);
            (port1 & 0x80 ? high : low) = true;
        }
        return low && high;
    }
};

TEST_F(CraftTest, AdminOnVornAsANewUserWould) {
    startChassis(kVorn, false, {"1=VR-PIN"});
    ASSERT_FALSE(HasFailure());
    board({"plug", "3", "VA-EDFA17", "2"});
    Session& s = login(kVorn);
    EXPECT_NE(s.output.find(std::string(55, '*') + "\r\n     ZelVanta Craft Line Interface\r\n"),
              std::string::npos)
        << s.output;
    ASSERT_TRUE(until(s, "slot", "Slot 4 - VA-EDFA17")) << s.output;
    run(s, {
               {"help",
                {"Following commands are supported.\r\nSystem Commands:\r\n", "help              ",
                 "Module Commands: ", "use \"help <command>\" for specific command details."}},
               {"slot",
                {"Slot 1 - VR-PIN\r\n", "Slot 2 - Empty\r\n", "Slot 3 - VA-EDFA17\r\n",
                 "Slot 4 - VA-EDFA17\r\nSlot 5 - Empty\r\n", "Slot 10 - Empty\r\n"}},
               {"help WHOAMI", {"whoami:\r\n\tShow the current logged in user.\r\n"}},
           });
    EXPECT_EQ(s.command("hidden").find("uptime"), std::string::npos);
    s.prompt = "VORN[slot-0] >";
    run(s, {{"slot 0", {"Slot 0 selected"}}});
    std::string info = s.command("info");
    EXPECT_NE(info.find("System\r\n SwVer:\r\n\t "), std::string::npos) << info;
    EXPECT_EQ(info.find("Slot"), std::string::npos) << info;
    s.prompt = "VORN[slot-3] >";
    run(s, {
               {"slot 3", {"Slot 3 (VA-EDFA17) selected"}},
               {"info",
                {"System\r\n", "\r\nSlot 3 (VA-EDFA17)\r\n", " ModelName:\r\n\t VA-EDFA17",
                 " SerialNum:\r\n\t SN03"}},
               {"status", {"Slot 3 (VA-EDFA17)\r\n", " PumpPower: (mA)\r\n\t [1] "}},
               {"alarm", {"Slot 3 (VA-EDFA17)\r\n", " PumpPowerAlarm:\r\n\t [1] "}},
               {"help Gain", {"Gain:\r\nSyntax: Gain <channel> modify <value>\r\n"}},
               {"help nothing", {"Help (nothing) not supported"}},
               {"help a b", {"Wrong arguments\r\n\tusage: \t help [<cmd>]"}},
               {"CardType", {"Slot-1: VR-PIN\r\n", "Slot-3: VA-EDFA17\r\n", "Slot-4: Empty"}},
               {"CardType 3", {"VA-EDFA17\r\n"}},
               {"CardType 11", {"Out of range"}},
               {"slot x", {"Out of range"}},
               {"ModuleSupport", {"\tVR-PIN\r\n", "\tVA-EDFA17\r\n"}},
               {"uptime", {" seconds (", " days ", " hours ", " min ", " sec)"}},
               {"DownloadStatus", {"No download"}},
           });
    // Every value of the amplifier reads through the gateway's module
    // database, and only settings that the gateway forwards are offered.
    ASSERT_TRUE(until(s, "status", " 3V3Power: (V)\r\n\t 3.30\r\n")) << s.output;
    const std::string status = s.command("status");
    EXPECT_EQ(status.find("NA"), std::string::npos) << status;
    for (const char* word : {"Mode:", "Attenuation: (dB)", "GainReserve: (dB)"})
        EXPECT_NE(status.find(word), std::string::npos) << word << "\n" << status;
    const std::string help = s.command("help");
    for (const char* row : {"GainSet", "TestPoint", "CardPresence"})
        EXPECT_EQ(wordCount(help, row), 0u) << row << "\n" << help;
    for (const char* row : {"hostname", "network", "TrapAddr1", "SysLocation"})
        EXPECT_EQ(wordCount(help, row), 1u) << row << "\n" << help;
    // The slot's information lists its identity once.
    const std::string info3 = s.command("info");
    const std::string slotInfo = info3.substr(std::min(info3.find("Slot 3 ("), info3.size()));
    EXPECT_EQ(wordCount(slotInfo, "ModelName:"), 1u) << info3;
    s.command("Mode 1 modify 0");
    EXPECT_EQ(board({"get", "3", "50"}), "OK 0\n");
    s.prompt = "VORN[slot-1] >";
    run(s, {{"slot 1", {"Slot 1 (VR-PIN) selected"}}});
    const std::string receiver = s.command("status");
    EXPECT_NE(receiver.find(" RFPower: (dBuV)\r\n\t [1] 18.5"), std::string::npos) << receiver;
    EXPECT_EQ(receiver.find("NA"), std::string::npos) << receiver;
    s.type("logout\n");
    EXPECT_TRUE(s.waitFor("Logging off")) << s.output;
    EXPECT_EQ(s.waitExit(), 0) << s.output;
}

TEST_F(CraftTest, CardsChangingUnderTheSession) {
    startChassis(kVorn, false);
    ASSERT_FALSE(HasFailure());
    Session& s = login(kVorn);
    s.prompt = "VORN[slot-5] >";
    run(s, {{"slot 5", {"Slot 5 (Empty) selected"}}});
    EXPECT_NE(s.command("Gain").find("Command (Gain) not supported"), std::string::npos);
    board({"plug", "5", "VA-EDFA17"});
    ASSERT_TRUE(until(s, "slot", "Slot 5 - VA-EDFA17")) << s.output;
    EXPECT_TRUE(until(s, "Gain", "Gain")) << s.output;
    std::string gain = s.command("Gain");
    EXPECT_EQ(gain.find("not supported"), std::string::npos) << gain;
    EXPECT_NE(gain.find(" dB"), std::string::npos) << gain;

    // An alarm raised on the module prints its line between prompts.
    const size_t from = s.output.size();
    board({"set", "5", "2", "25.0", "26.5"});
    board({"set", "5", "20", "Normal", "MinorHi", "Normal", "Normal"});
    board({"alarm", "5", "1"});
    const std::string line =
        "Notification:slot 5 LaserTempAlarm[2] type=Start level=Hi value=26.5\r\n";
    ASSERT_TRUE(s.waitFor(line, from, kCardKnown)) << s.output;
    // It stands between prompts: after a prompt or a line end, never in
    // the middle of a listing's line.
    const size_t at = s.output.find(line, from);
    EXPECT_TRUE(s.output[at - 1] == '>' || s.output[at - 1] == '\n') << s.output;

    board({"pull", "5"});
    ASSERT_TRUE(until(s, "Gain", "Command (Gain) not supported")) << s.output;
    EXPECT_NE(s.command("slot").find("Slot 5 - Empty"), std::string::npos);
}

TEST_F(CraftTest, MaintenanceCommandsNeedTheAdministrationRight) {
    startChassis(kVorn, false);
    ASSERT_FALSE(HasFailure());
    // An account without a row of the user table: read rights only.
    std::string passwd = readFile(path("/etc/passwd"));
    addFile("/etc/passwd", passwd + "viewer:x:1777:0::/home/zelv:/bin/Zelv/clnt\n");
    const std::vector<uint8_t> before = eeprom();
    board({"expander", "clear"});
    Session& s = login(kVorn, "viewer");
    for (const char* line :
         {"resetUc", "factoryEE", "factoryEE set ModelName X", "!shell", "resetEE"}) {
        SCOPED_TRACE(line);
        EXPECT_NE(s.command(line).find("Permission denied"), std::string::npos) << s.output;
    }
    EXPECT_TRUE(eeprom() == before);
    EXPECT_EQ(journal().find("sh account="), std::string::npos) << journal();
    EXPECT_FALSE(resetPulseSeen());
    // Off the console the session ends when idle, and logout ends it.
    const int offConsole = craftPid();
    ASSERT_NE(offConsole, 0);
    EXPECT_TRUE(catches(offConsole, SIGALRM));
    EXPECT_TRUE(catches(offConsole, SIGHUP));
    s.type("logout\n");
    EXPECT_TRUE(s.waitFor("Logging off")) << s.output;
    EXPECT_EQ(s.waitExit(), 0) << s.output;
    EXPECT_TRUE(waitUntil([&] { return craftPid() == 0; }));

    // The same account on the board's console: the administration right,
    // no idle end (no alarm is armed: its signal is not even handled), and
    // a logout that prints nothing; only the end of input ends it.
    Session& c = login(kVorn, "viewer", true);
    const int onConsole = craftPid();
    ASSERT_NE(onConsole, 0) << c.output;
    EXPECT_FALSE(catches(onConsole, SIGALRM));
    EXPECT_FALSE(catches(onConsole, SIGHUP));
    board({"expander", "clear"});
    EXPECT_EQ(c.command("resetUc").find("denied"), std::string::npos) << c.output;
    EXPECT_TRUE(resetPulseSeen()) << board({"expander", "writes"});
    const size_t shell = c.output.size();
    c.type("!shell\n");
    EXPECT_TRUE(c.waitFor("it runs no command.", shell)) << c.output;
    c.command("exit");
    EXPECT_NE(journal().find("sh account=viewer"), std::string::npos) << journal();
    EXPECT_EQ(c.command("logout"), "logout\r\n" + c.prompt) << c.output;
    EXPECT_NE(c.command("whoami").find("viewer"), std::string::npos) << c.output;
    c.type("\x04");
    EXPECT_EQ(c.waitExit(), 0) << c.output;
    // The console is named only while its session runs.
    EXPECT_FALSE(std::filesystem::exists(path("/dev/console")));
    EXPECT_FALSE(std::filesystem::is_symlink(path("/dev/console")));
}

struct MaintenanceCase {
    const TypeCase* type;
    int code;  // the system type code at offset 140
};

class CraftMaintenanceTest : public CraftTest,
                             public ::testing::WithParamInterface<MaintenanceCase> {};

TEST_P(CraftMaintenanceTest, AdminRunsTheMaintenanceCommands) {
    const TypeCase& t = *GetParam().type;
    startChassis(t, false);
    ASSERT_FALSE(HasFailure());
    Session& s = login(t);
    // Each system command is listed once, and a host name typed into the
    // command page's Host name row is the one stored.
    const std::string help = s.command("help");
    for (const char* row :
         {"network", "Mac", "hostname", "chassis", "system", "Community", "TrapCommunity",
          "TrapAddr", "TrapAddr1", "TrapAddr2", "HostIP", "OEMVendor", "SysContact", "SysLocation"})
        EXPECT_EQ(wordCount(help, row), 1u) << row << "\n" << help;
    const std::string post = commandPagePost("hostname", "NewHost");
    ASSERT_NE(post, "") << readFile(path("/var/www/html/product/system-command.html"));
    EXPECT_EQ(postForm(post), "hostname &nbsp;&nbsp;|&nbsp;&nbsp; Successful") << post;
    run(s, {{"hostname", {"NewHost"}}});
    // The addresses are reads: no setting form on the page, no argument in
    // their help.
    for (const std::string row : {"Mac", "HostIP"}) {
        EXPECT_EQ(commandPagePost(row, "10.1.2.3"), "") << row;
        EXPECT_NE(s.command("help " + row).find("Syntax: " + row + "\r\n"), std::string::npos)
            << s.output;
    }
    run(s, {
               {"factoryEE set ModelName \"ZV 100 A\"", {"Successful"}},
               {"factoryEE get modelname", {"ZV 100 A\r\n"}},
               {"factoryEE set SerialNumber 0123456789abcdef", {"exceeds maximum length."}},
               {"factoryEE set Colour red", {"Invalid attribute: Colour"}},
               {"factoryEE set", {"Invalid Command Syntax"}},
           });
    std::vector<uint8_t> ee = eeprom();
    ASSERT_GE(ee.size(), 4096u);
    EXPECT_EQ(std::string(ee.begin() + 10, ee.begin() + 19), "ZV 100 A:");
    EXPECT_EQ(ee[140], GetParam().code);
    EXPECT_EQ(ee[141], ':');
    char code[64];
    std::snprintf(code, sizeof code, "SystemType: %02x (read only)", GetParam().code);
    run(s, {{"factoryEE", {"ModelName: ZV 100 A\r\n", "SerialNumber: ", code}}});

    // The reset pulse on the module reset line (expander 0x21, port 1).
    board({"expander", "clear"});
    EXPECT_EQ(s.command("resetUc").find("denied"), std::string::npos) << s.output;
    EXPECT_TRUE(resetPulseSeen()) << board({"expander", "writes"});

    // The shell's stand-in: it says what it is and how to leave, is
    // journalled with the account, runs nothing, and ends at "exit" or at
    // the end of its input.
    for (const char* leave : {"exit\n", "\x04"}) {
        SCOPED_TRACE(leave);
        const size_t from = s.output.size();
        s.type("!shell\n");
        ASSERT_TRUE(s.waitFor("it runs no command. Type exit (or Ctrl-D) to go back.\r\n$ ", from))
            << s.output;
        s.type("ls /\n");
        ASSERT_TRUE(s.waitFor("ls /\r\n$ ", from)) << s.output;
        s.type(leave);
        ASSERT_TRUE(s.waitFor(s.prompt, s.output.rfind("$ "))) << s.output;
    }
    EXPECT_NE(journal().find("sh account=admin"), std::string::npos) << journal() << s.output;

    const std::vector<uint8_t> kept = eeprom();
    const std::string reset = s.command("resetEE");
    size_t lines = 0;
    for (size_t at = reset.find("Reset EEPROM sucessfully at offset"); at != std::string::npos;
         at = reset.find("Reset EEPROM sucessfully at offset", at + 1))
        lines++;
    EXPECT_EQ(lines, 21u) << reset;
    EXPECT_NE(reset.find("at offset 20\r\n"), std::string::npos) << reset;
    EXPECT_NE(reset.find("at offset 520\r\n"), std::string::npos) << reset;
    ee = eeprom();
    EXPECT_TRUE(std::equal(ee.begin() + 1536, ee.begin() + 1568, kept.begin() + 1536));
    EXPECT_EQ(std::count(ee.begin() + 1568, ee.begin() + 2852, 0xFF), 2852 - 1568);

    // The end of input while a card's table is swapped in ends the session
    // cleanly, and its registration is released.
    const int pid = craftPid();
    ASSERT_NE(pid, 0) << ::testing::PrintToString(processesUnder(root())) << s.output;
    board({"plug", "2", t.card});
    s.type("\x04");
    EXPECT_EQ(s.waitExit(), 0) << s.output;
    EXPECT_FALSE(stillRegistered(pid));
}

// The hub menu on Ondessa: a one-hub proxy card in slot 2 with a hub behind
// it (a wide card in hub slot 4, a receiver in hub slot 7), then an
// eight-hub card.
TEST_F(CraftTest, HubMenuOnOndessa) {
    startChassis(kOndessa, false, {"2=OH-PROXY"});
    ASSERT_FALSE(HasFailure());
    // The receiver's RF level given six instances, to see that a hub row
    // is read up to its fourth.
    std::string receiver = readFile(path("/bin/Zelv/def/vrpin.xml"));
    const std::string rf = "customLabel=\"RF output level\" numIndex=\"2\"";
    ASSERT_NE(receiver.find(rf), std::string::npos);
    receiver.replace(receiver.find(rf), rf.size(),
                     "customLabel=\"RF output level\" numIndex=\"6\"");
    addFile("/bin/Zelv/def/vrpin.xml", receiver);
    board({"hub", "plug", "2", "1"});
    board({"hub", "card", "2", "1", "4", "VA-EDFA17", "2"});
    board({"hub", "card", "2", "1", "7", "VR-PIN"});
    board({"hub", "set", "2", "1", "7", "34", "18.5", "18.1", "18.2", "18.3", "18.4", "18.6"});
    Session& s = login(kOndessa);
    s.prompt = "Ondessa[slot-0] >";
    run(s, {{"slot 0", {"Slot 0 selected"}}});
    ASSERT_TRUE(until(s, "Vorn", "Not proxy capable slot")) << s.output;
    s.prompt = "Ondessa[slot-2] >";
    run(s, {{"slot 2", {"Slot 2 (OH-PROXY) selected"}}});
    ASSERT_TRUE(until(s, "Vorn", "Vorn 2 - VORN\r\n")) << s.output;
    EXPECT_EQ(s.command("Vorn").find("Vorn 1 -"), std::string::npos) << s.output;
    run(s, {{"Vorn 1", {"Selection not allow"}}, {"Vorn x", {"Selection not allow"}}});
    s.prompt = "Ondessa[slot-2] >[vorn-2 slot-1] >";
    run(s,
        {
            {"Vorn 2", {"Vorn 2 (VORN) selected"}},
            {"slot",
             {"Slot 1 - Empty\r\n", "Slot 4 - VA-EDFA17\r\nSlot 5 - VA-EDFA17\r\n",
              "Slot 7 - VR-PIN\r\n", "Slot 10 - Empty\r\n"}},
            {"slot 11", {"Out of range"}},
            {"slot x", {"Out of range"}},
            {"info", {"Vorn 2\r\n", " ModelName:\r\n\t VORN\r\n", "\r\nVorn 2 Slot 1 (Empty)\r\n"}},
            {"status", {"Vorn 2\r\n"}},
            {"uptime", {" seconds ("}},
            {"ChannelMode", {"Command (ChannelMode) not supported"}},
            {"help", {"System Commands: help              slot              Vorn"}},
            {"help whoami", {"whoami:\r\n\tShow the current logged in user."}},
        });
    // The hub's presence and inventory rows are not offered: nothing
    // answers them.
    EXPECT_EQ(s.command("status").find("CardPresence"), std::string::npos);
    s.prompt = "Ondessa[slot-2] >[vorn-2 slot-4] >";
    run(s,
        {
            {"slot 4", {"Slot 4 (VA-EDFA17) selected"}},
            {"info", {"\r\nVorn 2 Slot 4 (VA-EDFA17)\r\n", " ModelName:\r\n\t VA-EDFA17\r\n"}},
            {"Gain", {" Gain (dB):\r\n\t 14.0\r\n"}},
            {"PumpPower 2", {" [2] 118.0\r\n"}},
            {"PumpPower x", {" PumpPower (mA):\r\n\t [1] 120.0\r\n"}},
            // Every row of a card behind a hub reads a value.
            {"Mode", {" Mode:\r\n\t 1\r\n"}},
            {"GainReserve", {" GainReserve (dB):\r\n\t 3.0\r\n"}},
            {"Attenuation", {" Attenuation (dB):\r\n\t 0.0\r\n"}},
            {"3V3Power", {" 3V3Power (V):\r\n\t 3.30\r\n"}},
            // Hub rows are reads: their help offers the read the menu
            // makes, and a setting typed after the word is not made.
            {"help Gain", {"Gain:\r\nSyntax: Gain (read only behind a hub unit)\r\n"}},
            {"help OPoutPower",
             {"OPoutPower:\r\nSyntax: OPoutPower [<channel>] (read only behind a hub unit)\r\n"}},
            {"Mode 1 modify 0", {" Mode:\r\n\t 1\r\n"}},
        });
    EXPECT_EQ(s.command("status").find("NA"), std::string::npos) << s.output;
    for (const char* word : {"Gain", "Mode", "Attenuation", "OPoutPower"})
        EXPECT_EQ(s.command(std::string("help ") + word).find("modify"), std::string::npos) << word;
    // Instances above the fourth of a hub row are not read.
    s.prompt = "Ondessa[slot-2] >[vorn-2 slot-7] >";
    run(s, {{"slot 7", {"Slot 7 (VR-PIN) selected"}},
            {"status", {" RFPower (dBuV):\r\n\t [1] 18.5 [2] 18.1 [3] 18.2 [4] 18.3\r\n"}},
            {"RFPower 4", {" [4] 18.3\r\n"}}});
    for (const char* line : {"status", "RFPower 5", "RFPower 6"}) {
        const std::string shown = s.command(line);
        EXPECT_EQ(shown.find("[5]"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("18.4"), std::string::npos) << shown;
    }
    // A card plugged into a hub slot is announced in the hub form.
    const size_t from = s.output.size();
    board({"hub", "card", "2", "1", "9", "VR-PIN"});
    ASSERT_TRUE(
        s.waitFor("Notification: slot 2 CardPresence [Vorn 2 slot 9] type=", from, kCardKnown))
        << s.output;
    s.prompt = "Ondessa[slot-2] >";
    run(s, {{"exit", {}}});
    EXPECT_NE(s.command("slot").find("Slot 2 - OH-PROXY"), std::string::npos);

    // Pulled, the card takes the menu with it on the next pass.
    board({"pull", "2"});
    EXPECT_TRUE(until(s, "Vorn", "Command (Vorn) not supported")) << s.output;

    // Behind an eight-hub card, hubs 1 to 8 under their own numbers.
    board({"plug", "5", "OH-PROXY8"});
    board({"hub", "plug", "5", "3"});
    s.prompt = "Ondessa[slot-5] >";
    run(s, {{"slot 5", {}}});
    ASSERT_TRUE(until(s, "Vorn", "Vorn 8 - ")) << s.output;
    const std::string all = s.command("Vorn");
    EXPECT_NE(all.find("Vorn 1 - "), std::string::npos) << all;
    s.prompt = "Ondessa[slot-5] >[vorn-3 slot-1] >";
    run(s, {{"Vorn 3", {"Vorn 3 ("}}});
    s.prompt = "Ondessa[slot-5] >";
    run(s, {{"exit", {}}});
    s.type("logout\n");
    EXPECT_EQ(s.waitExit(), 0) << s.output;
}

INSTANTIATE_TEST_SUITE_P(Chassis, CraftMaintenanceTest,
                         ::testing::Values(MaintenanceCase{&kVorn, 16},
                                           MaintenanceCase{&kOndessa, 26},
                                           MaintenanceCase{&kMorvessa, 7}),
                         [](const auto& info) { return std::string(info.param.type->type); });

}  // namespace
