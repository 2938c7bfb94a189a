// boardsim on its own: its control interface, the expander lines it drives,
// the module micro-controllers behind the i2c-dev layer's bus 1, faults on
// demand, and the datagram peer of the multi-slot chassis.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "board.h"
#include "modmsg/frame.h"
#include "panel.h"
#include "pinctl/pin_table.h"
#include "platform/fd.h"
#include "platform/i2c.h"
#include "platform/i2c_expander_model.h"
#include "platform/sysfs.h"

namespace systest {
namespace {

using Clock = std::chrono::steady_clock;

// The gateway's command to a module: hub 1, slot field 0, bus channel,
// kind 2, payload {1, slot, ...}.
constexpr uint16_t kBusAddress = 0x1004;

std::vector<uint8_t> busPayload(int slot, const std::vector<uint8_t>& args = {}) {
    std::vector<uint8_t> p(2 + args.size());
    p[0] = 1;
    p[1] = uint8_t(slot);
    std::copy(args.begin(), args.end(), p.begin() + 2);
    return p;
}

// Reads a module's answer the way the gateway does: the length's first
// byte, its second, then the body in one read. nullopt while none is ready.
std::optional<Frame> readAnswer(plat::I2cDev& bus) {
    uint8_t hi = 0, lo = 0;
    if (bus.read(&hi, 1) != 1) return std::nullopt;
    if (bus.read(&lo, 1) != 1) return std::nullopt;
    std::vector<uint8_t> bytes = {hi, lo};
    size_t len = size_t(hi) << 8 | lo;
    bytes.resize(2 + len);
    if (bus.read(bytes.data() + 2, len) != (ssize_t)len) return std::nullopt;
    return parseFrame(bytes);
}

class BoardSimTest : public BoardTest {
   protected:
    // One exchange on bus 1: the command frame written, the answer polled
    // for until the deadline; *after is the time it took to show.
    std::optional<Frame> busExchange(int slot, uint16_t opcode, uint16_t command,
                                     const std::vector<uint8_t>& args = {}, Ms deadline = 1000ms,
                                     Ms* after = nullptr) {
        InRoot in(root());
        plat::I2cDev bus("/dev/i2c-1");
        EXPECT_TRUE(bus.isOpen()) << "bus 1: " << std::strerror(errno);
        EXPECT_EQ(bus.setSlave(slot), 0);
        std::vector<uint8_t> f =
            commandFrame(kBusAddress, opcode, command, busPayload(slot, args), 0);
        if (bus.write(f.data(), f.size()) != (ssize_t)f.size()) return std::nullopt;
        auto t0 = Clock::now();
        std::optional<Frame> answer;
        waitUntil([&] { return (answer = readAnswer(bus)).has_value(); }, deadline);
        if (after) *after = std::chrono::duration_cast<Ms>(Clock::now() - t0);
        return answer;
    }
};

TEST_F(BoardSimTest, RefusesToStartWithoutARoot) {
    Proc& p = start("/usr/bin/env", {"-u", "ZELV_ROOT", program("sim/boardsim/boardsim")});
    EXPECT_EQ(waitExit(p), 2);
    EXPECT_NE(err(p).find("ZELV_ROOT"), std::string::npos) << err(p);
}

TEST_F(BoardSimTest, ControlRefusesBadCommandsWithTheirReason) {
    startBoard("VORN");
    struct Case {
        const char* command;
        const char* answer;
    } cases[] = {
        {"plug 11 VA-EDFA17", "ERR bad slot 11"},
        {"plug 3 OA-EDFA17", "ERR no such model on this chassis"},
        {"plug 10 VA-EDFA17 2", "ERR card does not fit"},
        {"pull 4", "ERR slot 4 is empty"},
        {"fault 3 sometimes", "ERR slot 3 is empty"},
        {"dance", "ERR unknown command dance"},
        {"pull", "ERR usage: pull SLOT"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ctl(c.command).substr(0, std::string(c.answer).size()), c.answer) << c.command;
    plug(3, "VA-EDFA17", 2);
    EXPECT_EQ(ctl("plug 4 VA-EDFA17"), "ERR slot taken");  // covered by the wide card
    EXPECT_EQ(ctl("fault 3 sometimes").substr(0, 18), "ERR no fault somet");
}

TEST_F(BoardSimTest, PlugAndPullMoveThePresencePins) {
    startBoard("VORN");
    // Slot index -> presence pin; 0 reads present.
    const int presence[10] = {0x1000, 0x1001, 0x1002, 0x1003, 0x1004,
                              0x1005, 0x1011, 0x1010, 0x1007, 0x1006};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(pin(presence[i]), 1) << "slot " << i + 1;
    plug(1, "VT-1310");
    plug(7, "VR-PIN");
    plug(10, "VA-EDFA17");
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(pin(presence[i]), (i == 0 || i == 6 || i == 9) ? 0 : 1) << "slot " << i + 1;
    pull(7);
    EXPECT_EQ(pin(presence[6]), 1);
    EXPECT_EQ(pin(presence[0]), 0);
    // Power supplies: present (0) and good (1) until told otherwise.
    EXPECT_EQ(pin(0x1012), 0);
    EXPECT_EQ(pin(0x1014), 1);
    ctlOk("psu 1 alarm");
    ctlOk("psu 2 absent");
    EXPECT_EQ(pin(0x1014), 0);
    EXPECT_EQ(pin(0x1013), 1);
}

TEST_F(BoardSimTest, ChassisAlarmLineIsPulledWhileAlarmBytesArePending) {
    startBoard("VORN");
    plug(3, "VA-EDFA17");
    EXPECT_EQ(pin(0x1017), 1);
    ctlOk("alarm 3 0001");
    EXPECT_EQ(pin(0x1017), 0);  // active low on the hub chassis
    auto bytes = busExchange(3, 19, kMsgCmdGet);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->payload, (std::vector<uint8_t>{1, 3, 0x00, 0x01, 0, 0}));
    EXPECT_EQ(pin(0x1017), 0) << "reading the bytes does not clear them";
    auto reset = busExchange(3, 41, kMsgCmdSet);
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->command, kMsgCmdAck);
    EXPECT_EQ(pin(0x1017), 1);
}

TEST_F(BoardSimTest, ModuleAnswersFramesOnTheBusInTheFormsTheGatewayStores) {
    startBoard("VORN");
    plug(3, "VA-EDFA17");
    auto inv = busExchange(3, 37, kMsgCmdGet);
    ASSERT_TRUE(inv);
    EXPECT_TRUE(inv->checksumOk);
    EXPECT_EQ(inv->type, kMsgTypeResponse);
    EXPECT_EQ(inv->kind(), kMsgKindStored);
    EXPECT_EQ(inv->slot(), 3);
    EXPECT_EQ(inv->opcode, 37);
    std::vector<uint8_t> want = {1, 3, 0x40, 24, ' '};
    for (char c : std::string("VA-EDFA17")) want.push_back(uint8_t(c));
    want.push_back(0);
    EXPECT_EQ(inv->payload, want);

    auto serial = busExchange(3, 1, kMsgCmdGet);
    ASSERT_TRUE(serial);
    EXPECT_EQ(std::vector<uint8_t>(serial->payload.begin(), serial->payload.begin() + 2),
              (std::vector<uint8_t>{1, 3}));
    EXPECT_EQ(std::string(serial->payload.begin() + 2, serial->payload.end() - 1), value(3, 1));

    // The value list: count, slot, then {opcode, index, text} records.
    setValue(3, 2, "31.5 32.5");
    auto list = busExchange(3, 46, kMsgCmdGet);
    ASSERT_TRUE(list);
    ASSERT_GE(list->payload.size(), 8u);
    EXPECT_GT(list->payload[0], 1);
    EXPECT_EQ(list->payload[1], 3);
    EXPECT_EQ(std::vector<uint8_t>(list->payload.begin() + 2, list->payload.begin() + 10),
              (std::vector<uint8_t>{0, 2, 0, '3', '1', '.', '5', 0}));
    EXPECT_LE(list->payload.size(), kMsgPayloadMax);

    // Settings: a channel's value written, answered ACK; no such setting, NAK.
    auto set = busExchange(3, 44, kMsgCmdSet, textBytes("2 7.5"));
    ASSERT_TRUE(set);
    EXPECT_EQ(set->command, kMsgCmdAck);
    EXPECT_EQ(set->payload.size(), 0u);
    EXPECT_EQ(value(3, 44), "0.0 7.5");
    auto refused = busExchange(3, 47, kMsgCmdSet, textBytes("2"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->command, kMsgCmdNak);

    auto got = frames(3);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().opcode, 47);
    EXPECT_EQ(got.back().command, kMsgCmdSet);
    EXPECT_EQ(got[got.size() - 2].payload, busPayload(3, textBytes("2 7.5")));

    // An empty slot does not acknowledge its address.
    InRoot in(root());
    plat::I2cDev bus("/dev/i2c-1");
    ASSERT_EQ(bus.setSlave(4), 0);
    std::vector<uint8_t> f = commandFrame(kBusAddress, 37, kMsgCmdGet, busPayload(4), 0);
    EXPECT_EQ(bus.write(f.data(), f.size()), -1);
}

TEST_F(BoardSimTest, FaultsAndDelaysOnDemand) {
    startBoard("VORN");
    plug(5, "VR-PIN");
    // A fault with an opcode is limited to it: the read of opcode 5 meets it
    // or not.
    struct Case {
        const char* fault;
        int delayMs;
        bool answers;
        Ms earliest;
        uint16_t command;
        bool checksumOk;
    } cases[] = {
        {"none", 0, true, 0ms, kMsgCmdGet, true},   {"none", 150, true, 140ms, kMsgCmdGet, true},
        {"late", 0, true, 550ms, kMsgCmdGet, true}, {"badsum", 0, true, 0ms, kMsgCmdGet, false},
        {"nak", 0, true, 0ms, kMsgCmdNak, true},    {"silent", 0, false, 0ms, 0, false},
        {"silent 5", 0, false, 0ms, 0, false},      {"silent 9", 0, true, 0ms, kMsgCmdGet, true},
        {"nak 5", 0, true, 0ms, kMsgCmdNak, true},  {"nak 9", 0, true, 0ms, kMsgCmdGet, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + " delay " + std::to_string(c.delayMs));
        fault(5, c.fault);
        delay(5, c.delayMs);
        Ms after{};
        auto a = busExchange(5, 5, kMsgCmdGet, {}, 900ms, &after);
        ASSERT_EQ(a.has_value(), c.answers);
        if (!a) continue;
        EXPECT_GE(after, c.earliest);
        EXPECT_EQ(a->command, c.command);
        EXPECT_EQ(a->checksumOk, c.checksumOk);
        EXPECT_EQ(a->opcode, 5);
    }
    EXPECT_EQ(frames(5).size(), std::size(cases)) << "every frame is logged, answered or not";
}

// A module answers its commands in order: a late answer is read before the
// answer of the command that followed it, and each carries its own
// command's sequence and opcode, with the module's slot in the address.
TEST_F(BoardSimTest, LateAnswersOnTheBusComeInOrderWithTheirCommandsSequence) {
    startBoard("VORN");
    plug(3, "VR-PIN");
    InRoot in(root());
    plat::I2cDev bus("/dev/i2c-1");
    ASSERT_TRUE(bus.isOpen()) << "bus 1: " << std::strerror(errno);
    ASSERT_EQ(bus.setSlave(3), 0);
    auto send = [&](uint16_t sequence, const std::string& text) {
        std::vector<uint8_t> f =
            commandFrame(kBusAddress, 49, kMsgCmdSet, busPayload(3, textBytes(text)), sequence);
        EXPECT_EQ(bus.write(f.data(), f.size()), (ssize_t)f.size());
    };
    fault(3, "late 49");
    send(0x0101, "1 -11.5");
    fault(3, "nak 49");
    send(0x0102, "1 -21.5");
    struct Want {
        uint16_t sequence, command;
    } want[] = {{0x0101, kMsgCmdAck}, {0x0102, kMsgCmdNak}};
    for (const Want& w : want) {
        std::optional<Frame> a;
        ASSERT_TRUE(waitUntil([&] { return (a = readAnswer(bus)).has_value(); }, 2000ms));
        EXPECT_EQ(a->sequence, w.sequence);
        EXPECT_EQ(a->command, w.command);
        EXPECT_EQ(a->opcode, 49);
        EXPECT_EQ(a->slot(), 3);
    }
    EXPECT_EQ(value(3, 49), "-11.5");
}

TEST_F(BoardSimTest, PeerOnOndessaAnswersEachDatagramWithTheWholeFrame) {
    startBoard("Ondessa");
    plug(3, "OA-EDFA17");

    auto topo = exchange(3, 37, kMsgCmdGet);
    ASSERT_TRUE(topo);
    EXPECT_TRUE(topo->checksumOk);
    EXPECT_EQ(topo->type, kMsgTypeResponse);
    EXPECT_EQ(topo->address & ~0x1E, lcAddress(3));
    EXPECT_EQ(topo->sequence, 1);
    std::vector<uint8_t> want = {0x20, 5, ' '};
    for (char c : std::string("OA-EDFA17")) want.push_back(uint8_t(c));
    want.push_back(0);
    EXPECT_EQ(topo->payload, want);

    setValue(3, 2, "24.5 25.5");
    auto temp = exchange(3, 2, kMsgCmdGet);
    ASSERT_TRUE(temp);
    EXPECT_EQ(temp->text(), "24.5 25.5");
    EXPECT_EQ(temp->command, kMsgCmdGet);

    // Settings, the two opcodes the gateway has no row for included.
    struct Write {
        uint16_t opcode;
        const char* text;
        uint16_t command;
        const char* after;
    } writes[] = {
        {44, "2 7.5", kMsgCmdAck, "0.0 7.5"},
        {56, "15.5", kMsgCmdAck, "15.5"},
        {57, " set 4", kMsgCmdAck, "4"},
        {47, "1", kMsgCmdNak, ""},  // an amplifier has no switch
    };
    for (const Write& w : writes) {
        auto a = exchange(3, w.opcode, kMsgCmdSet, textBytes(w.text));
        ASSERT_TRUE(a) << w.opcode;
        EXPECT_EQ(a->command, w.command) << w.opcode;
        EXPECT_EQ(value(3, w.opcode), w.after) << w.opcode;
    }
    auto got = frames(3);
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(got[got.size() - 3].opcode, 56);
    EXPECT_EQ(got[got.size() - 3].text(), "15.5");

    // Alarm mask and its reset.
    ctlOk("alarm 3 0081 0002");
    auto mask = exchange(3, 19, kMsgCmdGet);
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->payload, (std::vector<uint8_t>{0x00, 0x81, 0x00, 0x02}));
    auto reset = exchange(3, 41, kMsgCmdSet, textBytes("0"));
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->command, kMsgCmdAck);
    EXPECT_EQ(exchange(3, 19, kMsgCmdGet).value().payload, (std::vector<uint8_t>(4, 0)));

    // The identity window of opcode 7, never read or written past its end.
    std::string w = "000a0004ABCD";
    auto ee = exchange(3, 7, kMsgCmdSet, std::vector<uint8_t>(w.begin(), w.end()));
    ASSERT_TRUE(ee);
    EXPECT_EQ(ee->command, kMsgCmdAck);
    std::string r = "000a0004";
    auto back = exchange(3, 7, kMsgCmdGet, std::vector<uint8_t>(r.begin(), r.end()));
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(back->payload.begin(), back->payload.end()), "ABCD");
    for (std::string bad : {"00900010", "0093zzzz", "000a0008AB"}) {
        bool write = bad.size() > 8;
        auto a = exchange(3, 7, write ? kMsgCmdSet : kMsgCmdGet,
                          std::vector<uint8_t>(bad.begin(), bad.end()));
        ASSERT_TRUE(a) << bad;
        EXPECT_EQ(a->command, kMsgCmdNak) << bad;
    }

    // An empty slot's inventory reads empty; its values are refused. Slot 0
    // is the controller unit.
    auto empty = exchange(5, 37, kMsgCmdGet);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->payload, (std::vector<uint8_t>{0, 255, ' ', 'E', 'm', 'p', 't', 'y', 0}));
    EXPECT_EQ(exchange(5, 2, kMsgCmdGet).value().command, kMsgCmdNak);
    EXPECT_EQ(exchange(0, 5, kMsgCmdGet).value().text(), "Ondessa");

    // The module's delay holds its answer back.
    delay(3, 200);
    auto t0 = Clock::now();
    ASSERT_TRUE(exchange(3, 2, kMsgCmdGet));
    EXPECT_GE(Clock::now() - t0, 190ms);
    delay(3, 0);

    // Faults at the peer: a NAK; silence past the daemon's 0.5 s wait.
    fault(3, "nak");
    EXPECT_EQ(exchange(3, 2, kMsgCmdGet).value().command, kMsgCmdNak);
    fault(3, "silent");
    EXPECT_FALSE(exchange(3, 2, kMsgCmdGet, {}, 600ms));
}

// On Morvessa too the slot field names the module that answers, and every
// answer carries the request's sequence and its address with kind 2.
TEST_F(BoardSimTest, PeerOnMorvessaAnswersFromTheSlotTheAddressNames) {
    startBoard("Morvessa");
    plug(2, "MT-1310");
    plug(4, "MR-PIN");
    auto topo = exchange(2, 37, kMsgCmdGet);
    ASSERT_TRUE(topo);
    std::vector<uint8_t> want = {1, ' '};
    for (char c : std::string("MT-1310")) want.push_back(uint8_t(c));
    want.insert(want.end(), {0, 1, 1, 0});
    EXPECT_EQ(topo->payload, want);
    EXPECT_EQ(exchange(4, 5, kMsgCmdGet).value().text(), "MR-PIN");
    EXPECT_EQ(exchange(3, 5, kMsgCmdGet).value().command, kMsgCmdNak);
    pull(2);
    EXPECT_EQ(exchange(2, 5, kMsgCmdGet).value().command, kMsgCmdNak);
    EXPECT_EQ(exchange(4, 5, kMsgCmdGet).value().text(), "MR-PIN");
    for (uint16_t seq : {7, 4242}) {
        auto a = exchangeRaw(commandFrame(lcAddress(4), 9, kMsgCmdGet, {}, seq));
        ASSERT_TRUE(a);
        EXPECT_EQ(a->sequence, seq);
        EXPECT_EQ(a->address, lcAddress(4) | kMsgKindGateway << 1);
        EXPECT_EQ(a->type, kMsgTypeResponse);
    }
}

// Without a gateway (Ondessa) nothing reads the key inputs: boardctl's key
// and chord end with an error soon instead of waiting for ever, and the
// keys are let go.
TEST_F(BoardSimTest, KeysThatNothingReadsAnswerAnErrorSoon) {
    startBoard("Ondessa");
    for (const char* command : {"key 1", "chord 0+3", "key 4 50"}) {
        const auto t0 = Clock::now();
        std::vector<std::string> args;
        std::istringstream words(command);
        for (std::string w; words >> w;) args.push_back(w);
        Proc& p = start(program("sim/boardsim/boardctl"), args);
        ASSERT_EQ(waitExit(p, Ms(boardsim::kKeyStallMs) + 8000ms), 1) << command;
        EXPECT_GE(Clock::now() - t0, Ms(boardsim::kKeyStallMs)) << command;
        EXPECT_NE((out(p) + err(p)).find(boardsim::kKeysUnread), std::string::npos)
            << command << ": " << out(p) << err(p);
    }
    // Released: a read of the key pins finds them up.
    for (int key : pinctl::pin::kButtons) EXPECT_EQ(pin(key), 1) << "key pin " << key;
}

// The LED history keeps the newest changes only, however many come.
TEST_F(BoardSimTest, LedHistoryKeepsTheNewestChanges) {
    startBoard("VORN");
    InRoot in(root());
    plat::I2cDev bus("/dev/i2c-0");
    const pinctl::ExpanderLine a = pinctl::expanderLine(pinctl::pin::kLedA);
    const pinctl::ExpanderLine b = pinctl::expanderLine(pinctl::pin::kLedB);
    ASSERT_EQ(a.chip, b.chip);
    ASSERT_EQ(a.port, b.port);
    ASSERT_EQ(bus.setSlave(plat::expander_model::kChipAddr[a.chip]), 0);
    // Green (A high, B low) and red (A low, B high) in turns, each held
    // past the settle time so that none is merged away: each write paced
    // from the end of the one before, however late that came.
    constexpr int kChanges = int(boardsim::kLedKept) + 40;
    for (int i = 0; i < kChanges; ++i) {
        const uint8_t port = uint8_t(i % 2 ? 1u << b.bit : 1u << a.bit);
        const uint8_t w[2] = {uint8_t(2 + a.port), port};
        ASSERT_EQ(bus.write(w, 2), 2) << "change " << i;
        std::this_thread::sleep_until(Clock::now() + Ms(boardsim::kLedSettleMs + 10));
    }
    const std::string answer = ctl("led");
    const std::string last = (kChanges - 1) % 2 ? "red" : "green";
    EXPECT_EQ(answer.rfind("OK " + last + "\n", 0), 0u) << answer;
    const size_t lines = size_t(std::count(answer.begin(), answer.end(), '\n'));
    EXPECT_EQ(lines, boardsim::kLedKept) << answer;
    // Still in turns: the newest were kept, in order.
    std::istringstream in2(answer);
    std::string line, before;
    std::getline(in2, line);
    while (std::getline(in2, line)) {
        const std::string colour = line.substr(line.find(' ') + 1);
        EXPECT_NE(colour, before) << answer;
        before = colour;
    }
    EXPECT_EQ(before, last);
}

TEST_F(BoardSimTest, StopsCleanlyAndRemovesItsEndpoints) {
    Proc& board = startBoard("Ondessa");
    for (const char* p :
         {"/sim/boardsim.ctl", "/sim/i2c1.sock", "/tmp/ZelvSrvr", "/dev/ttyS1", "/dev/tts/1"})
        EXPECT_EQ(::access(path(p).c_str(), F_OK), 0) << p;
    // The ports are terminals that take what the programs write.
    for (const char* p : {"/dev/ttyS1", "/dev/tts/1"}) {
        plat::Fd tty(::open(path(p).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        ASSERT_TRUE(tty) << p << ": " << std::strerror(errno);
        EXPECT_TRUE(::isatty(tty.get())) << p;
        EXPECT_EQ(::write(tty.get(), "frame", 5), 5) << p;
    }
    EXPECT_EQ(stop(board), 0);
    for (const char* p :
         {"/sim/boardsim.ctl", "/sim/i2c1.sock", "/tmp/ZelvSrvr", "/dev/ttyS1", "/dev/tts/1"})
        EXPECT_NE(::access(path(p).c_str(), F_OK), 0) << p;
}

// The files that the gateway keeps open and polls (plat::SysfsReader): a
// reader opened once sees each change the board makes at its next read, and
// a reader polling meanwhile sees only texts the board wrote, never a mix of
// two (the temperature's texts change in length).
TEST_F(BoardSimTest, KeptReadersSeeEveryChangeOfThePolledFilesWhole) {
    struct Case {
        const char* file;
        std::string (*command)(int i);
        std::string (*text)(int i);
    };
    static const Case kCases[] = {
        {plat::kHwmonTempPath,
         [](int i) { return "temp " + std::to_string(i % 2 ? 100000 + i : 1000 + i % 9000); },
         [](int i) { return std::to_string(i % 2 ? 100000 + i : 1000 + i % 9000); }},
        {"/sys/class/gpio/gpio231/value",
         [](int i) { return std::string(i % 2 ? "sfp 2 alarm" : "sfp 2 ok"); },
         [](int i) { return std::string(i % 2 ? "1" : "0"); }},
    };
    constexpr int kChanges = 10000;
    startBoard("VORN");
    InRoot in(root());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.file);
        auto firstLine = [](plat::SysfsReader& r) {
            char buf[64];
            const ssize_t n = r.read(buf, sizeof buf);
            const std::string all(buf, n > 0 ? size_t(n) : 0);
            return all.substr(0, all.find('\n'));
        };
        plat::SysfsReader held(c.file);
        const std::string initial = firstLine(held);
        ASSERT_FALSE(initial.empty());
        auto textAt = [&](int i) { return i == 0 ? initial : c.text(i); };
        // Changes made so far; the text read lies between the last one made
        // before the read and the one in the making after it.
        std::atomic<int> made{0};
        std::atomic<bool> done{false};
        std::atomic<long> mixes{0}, reads{0};
        std::string mixed;
        std::thread poller([&] {
            plat::SysfsReader r(c.file);
            while (!done.load()) {
                const int before = made.load();
                const std::string seen = firstLine(r);
                const int after = made.load();
                bool known = false;
                for (int i = std::max(before - 1, 0); i <= after + 1 && !known; ++i)
                    known = seen == textAt(i);
                reads++;
                if (!known && mixes++ < 4) mixed += " \"" + seen + "\"";
            }
        });
        for (int i = 1; i <= kChanges; ++i) {
            const std::string answer = ctl(c.command(i));
            if (answer != "OK") {
                ADD_FAILURE() << c.command(i) << ": " << answer;
                break;
            }
            made.store(i);
            const std::string seen = firstLine(held);
            if (seen != c.text(i)) {
                ADD_FAILURE() << "change " << i << ": the kept reader reads \"" << seen
                              << "\", not \"" << c.text(i) << "\"";
                break;
            }
        }
        done.store(true);
        poller.join();
        EXPECT_EQ(mixes.load(), 0) << "mixed reads of " << reads.load() << ":" << mixed;
    }
}

// The fixture with the gateway: vorn_module polls the simulated module over
// the bus and answers the line-card daemon's inventory read from what it
// stored.
TEST_F(BoardSimTest, GatewayPollsTheSimulatedModule) {
    if (::access(program("board/p1010/board/vorn_module").c_str(), X_OK) != 0)
        GTEST_SKIP() << "vorn_module is not built";
    startBoard("VORN");
    plug(3, "VA-EDFA17");
    startGateway();
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const Frame& f : frames(3))
                if (f.opcode == 37 && f.command == kMsgCmdGet) return true;
            return false;
        },
        5000ms))
        << "no inventory request reached the module";
    std::optional<Frame> inv;
    EXPECT_TRUE(waitUntil(
        [&] {
            inv = exchange(3, 37, kMsgCmdGet);
            return inv && inv->payload.size() > 1 && inv->payload[1] == 24;
        },
        5000ms));
    ASSERT_TRUE(inv);
    ASSERT_GE(inv->payload.size(), 4u);
    EXPECT_EQ(inv->payload[1], 24);
    EXPECT_EQ(inv->text().substr(3), "VA-EDFA17");
}

}  // namespace
}  // namespace systest
