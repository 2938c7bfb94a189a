// The simulated-board fixture: boardsim, the gateway, control commands and
// the datagram client of the module endpoint.
#include "board.h"

#include <poll.h>
#include <semaphore.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "control.h"
#include "modmsg/endpoint.h"
#include "modmsg/frame.h"
#include "pinctl/pin_table.h"
#include "platform/i2c.h"
#include "platform/i2c_expander_model.h"

namespace systest {

namespace {

// The gateway empties its serial buffers (4 s) and tests its LEDs at start.
constexpr Ms kGatewayStart = 20000ms;

// The address starts zeroed and at most sizeof sa.sun_path - 1 characters are copied, so the path
// stays zero-terminated. A path that does not fit fails the test, but EXPECT_LT does not leave the
// function, so a cut address is still returned.
sockaddr_un unixAddress(const std::string& path) {
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    EXPECT_LT(path.size(), sizeof sa.sun_path) << path;
    std::strncpy(sa.sun_path, path.c_str(), sizeof sa.sun_path - 1);
    return sa;
}

std::vector<uint8_t> fromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    // Testing i + 1 leaves out a last single digit and gives no bytes for an empty string: "0a1f"
    // becomes 0x0a, 0x1f.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace

std::string Frame::text() const {
    auto end = std::find(payload.begin(), payload.end(), uint8_t(0));
    return std::string(payload.begin(), end);
}

std::vector<uint8_t> textBytes(const std::string& s) {
    std::vector<uint8_t> out(s.begin(), s.end());
    out.push_back(0);
    return out;
}

std::optional<Frame> parseFrame(const std::vector<uint8_t>& bytes) {
    // The upper limit bounds the copy into f; the lower one makes sure that the header fields read
    // below came from the input.
    if (bytes.size() < kMsgHeaderSize || bytes.size() > kMsgFrameMax) return std::nullopt;
    _MsgBuf f{};
    std::memcpy(f.bytes(), bytes.data(), bytes.size());
    // The length word comes from the sender, so it is held against its limits and against the
    // bytes that arrived before payloadLength() decides how much is copied. Bytes after the
    // frame's own wire size are accepted and ignored.
    if (f.length() < kMsgLengthMin || f.length() > kMsgLengthMax || f.wireSize() > bytes.size())
        return std::nullopt;
    Frame out;
    out.address = f.address().raw;
    out.sequence = f.sequence();
    out.type = f.type();
    out.opcode = f.opcode();
    out.command = f.command();
    out.payload.assign(f.payload, f.payload + f.payloadLength());
    // A wrong checksum does not reject the frame; it is only noted, so a test can still look at
    // the fields of a damaged one.
    out.checksumOk = msgFrameValid(f);
    return out;
}

std::vector<uint8_t> commandFrame(uint16_t address, uint16_t opcode, uint16_t command,
                                  const std::vector<uint8_t>& payload, uint16_t sequence) {
    _MsgBuf f{};
    size_t n = msgComposeFrame(f, MsgAddress{address}, sequence, kMsgTypeCommand, opcode, command,
                               payload.data(), payload.size());
    return std::vector<uint8_t>(f.bytes(), f.bytes() + n);
}

// The base class stops the programs and removes the root, so the semaphore is unlinked after it,
// when they have ended. Its name is system-wide and does not go away with the root. The result is
// ignored because a test may never have created it.
void BoardTest::TearDown() {
    if (client_ >= 0) ::close(client_);
    client_ = -1;
    SystemTest::TearDown();
    sem_unlink("/eepromsem");
}

// The steps build on each other: the image must be written before eeinit runs, and both must have
// ended with 0 before boardsim starts. A failed step leaves through the exception of failStart, so
// a returned board has answered a ping.
Proc& BoardTest::startBoard(const std::string& type) {
    type_ = type;
    addPinctlKeyFile();
    Proc& image = start(program("sim/eeimage"), {eepromWindow(), type});
    if (waitExit(image) != 0) failStart("eeimage " + type + " failed:\n" + err(image));
    Proc& init = start(program("eeprom_service/eeinit"));
    if (waitExit(init) != 0) failStart("eeinit failed:\n" + err(init));
    Proc& board = start(program("sim/boardsim/boardsim"), {"-t", type});
    std::string answer;
    bool up = waitUntil([&] { return boardsim::controlRequest(root(), "ping", answer); });
    if (!up) failStart("boardsim does not answer: " + answer + "\n" + err(board));
    return board;
}

Proc& BoardTest::startGateway() {
    Proc& gw = start(program("board/p1010/board/vorn_module"));
    const std::string endpoint = path(kEndpointPath);
    bool bound = waitUntil(
        [&] {
            // Bound: a datagram socket can be connected to it.
            if (!running(gw)) return false;
            sockaddr_un sa = unixAddress(endpoint);
            plat::Fd s(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
            // Connecting a datagram socket sends nothing to the gateway. It fails while the path
            // is missing or no socket is bound to it, so a leftover socket file alone does not
            // count.
            return s && ::connect(s.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        },
        kGatewayStart);
    if (!bound)
        failStart(std::string("vorn_module does not serve ") + kEndpointPath + ":\n" + err(gw));
    return gw;
}

std::string BoardTest::ctl(const std::string& command) {
    std::string answer;
    if (!boardsim::controlRequest(root(), command, answer))
        ADD_FAILURE() << "boardsim " << command << ": " << answer;
    return answer;
}

void BoardTest::ctlOk(const std::string& command) {
    std::string answer = ctl(command);
    // substr(0, 2) also accepts an empty answer, which then fails the comparison instead of
    // throwing.
    EXPECT_EQ(answer.substr(0, 2), "OK") << command << ": " << answer;
}

void BoardTest::plug(int slot, const std::string& model, int width) {
    ctlOk("plug " + std::to_string(slot) + " " + model + " " + std::to_string(width));
}

void BoardTest::pull(int slot) {
    ctlOk("pull " + std::to_string(slot));
}

void BoardTest::setValue(int slot, int opcode, const std::string& text) {
    ctlOk("set " + std::to_string(slot) + " " + std::to_string(opcode) + " " + text);
}

std::string BoardTest::value(int slot, int opcode) {
    std::string answer = ctl("get " + std::to_string(slot) + " " + std::to_string(opcode));
    // "OK 12" gives "12". Any other answer gives an empty string without failing the test, so a
    // caller cannot tell a refused get from an empty value.
    return answer.compare(0, 3, "OK ") == 0 ? answer.substr(3) : "";
}

void BoardTest::fault(int slot, const std::string& name) {
    ctlOk("fault " + std::to_string(slot) + " " + name);
}

void BoardTest::delay(int slot, int ms) {
    ctlOk("delay " + std::to_string(slot) + " " + std::to_string(ms));
}

std::vector<Frame> BoardTest::frames(int slot) {
    std::vector<Frame> out;
    std::istringstream in(ctl("frames " + std::to_string(slot)));
    std::string line;
    std::getline(in, line);  // "OK"
    // Lines that hold no frame are dropped silently, so the result can be shorter than the board's
    // list.
    while (std::getline(in, line))
        if (auto f = parseFrame(fromHex(line))) out.push_back(*f);
    return out;
}

void BoardTest::clearFrames(int slot) {
    ctlOk("clear " + std::to_string(slot));
}

int BoardTest::pin(int code) {
    // The guard must come before the bus: the device path is resolved under the root only while
    // ZELV_ROOT is set.
    InRoot in(root());
    plat::I2cDev bus("/dev/i2c-0");
    uint8_t reg = 0, v[2] = {};
    const pinctl::ExpanderLine l = pinctl::expanderLine(code);
    // Register 0 is selected by the write, then two bytes are read, one for each port of the chip.
    if (bus.setSlave(plat::expander_model::kChipAddr[l.chip]) != 0 || bus.write(&reg, 1) != 1 ||
        bus.read(v, 2) != 2)
        return -1;
    // The shift binds tighter than the mask: for port 1, bit 3 and v[1] = 0x28, 0x28 >> 3 is 5 and
    // 5 & 1 is 1.
    return v[l.port] >> l.bit & 1;
}

std::optional<Frame> BoardTest::exchangeRaw(const std::vector<uint8_t>& frame, Ms timeout) {
    // The client socket is opened at the first exchange and kept until TearDown. It is bound to a
    // path because the endpoint needs an address to answer to, and bind fails on a path that
    // exists, hence the unlink.
    if (client_ < 0) {
        const std::string self = path(kEndpointClientPath);
        ::unlink(self.c_str());
        client_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un sa = unixAddress(self);
        if (client_ < 0 || ::bind(client_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            ADD_FAILURE() << "cannot bind " << self << ": " << std::strerror(errno);
            return std::nullopt;
        }
    }
    // Stale answers of earlier exchanges go first, as the line-card daemon
    // drops them.
    uint8_t buf[1024];
    // MSG_DONTWAIT makes the loop end with an error as soon as the queue is empty.
    while (::recv(client_, buf, sizeof buf, MSG_DONTWAIT) >= 0) {
    }
    sockaddr_un to = unixAddress(path(kEndpointPath));
    if (::sendto(client_, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to) != (ssize_t)frame.size()) {
        ADD_FAILURE() << "cannot send to " << kEndpointPath << ": " << std::strerror(errno);
        return std::nullopt;
    }
    pollfd p{client_, POLLIN, 0};
    // Silence is not a test failure here: a timeout returns nullopt, so that a test can also
    // expect no answer. An answer that does not parse does fail the test below.
    if (::poll(&p, 1, int(timeout.count())) != 1) return std::nullopt;
    ssize_t n = ::recv(client_, buf, sizeof buf, 0);
    if (n < 0) return std::nullopt;
    std::optional<Frame> f = parseFrame(std::vector<uint8_t>(buf, buf + n));
    if (!f) ADD_FAILURE() << "an answer of " << n << " bytes that holds no frame";
    return f;
}

std::optional<Frame> BoardTest::exchange(int slot, uint16_t opcode, uint16_t command,
                                         const std::vector<uint8_t>& payload, Ms timeout) {
    // For slot 3 the address word is 0x3000 | 0x0300 | 0x00E0 = 0x33E0, from which Frame::slot()
    // reads 3 again.
    return exchangeRaw(commandFrame(lcAddress(slot), opcode, command, payload), timeout);
}

}  // namespace systest
