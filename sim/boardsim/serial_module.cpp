/*
 * Turns a stream of request bytes into timed answer pieces for one module. received() gathers the
 * bytes in in_ and cuts complete frames out of it; each goes to answer(), which queues the reply
 * in out_ with its due times. nextDueMs() tells when writeDue() next has something to send from
 * the front of that queue. serialCommand() changes the board's serial settings, which answer()
 * reads anew for each frame, so pieces already queued keep their form.
 */
#include "serial_module.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "modmsg/frame.h"

namespace boardsim {

namespace {

constexpr int kSerialSlot = 1;

}  // namespace

void SerialModule::received(const uint8_t* bytes, size_t n, int64_t now) {
    in_.insert(in_.end(), bytes, bytes + n);
    // Frames by their length word; a byte that starts no frame is skipped,
    // so the stream finds the next frame again.
    while (in_.size() >= 2) {
        // The length word leaves out its own two bytes: a word of 40 means a frame of 42. Until
        // all of them are here, the part received waits in in_ for the next call.
        uint16_t len = msgGetBe16(in_.data());
        if (len < kMsgLengthMin || len > kMsgLengthMax) {
            in_.erase(in_.begin());
            continue;
        }
        if (in_.size() < size_t(len) + 2) break;
        Bytes frame(in_.begin(), in_.begin() + len + 2);
        in_.erase(in_.begin(), in_.begin() + len + 2);
        answer(frame, now);
    }
}

void SerialModule::answer(const Bytes& frame, int64_t now) {
    Answer a = answerFrame(b_, kSerialSlot, frame.data(), frame.size(), Form::Peer);
    if (!a.send) return;
    Bytes bytes = std::move(a.bytes);
    int64_t due = now + a.delayMs;
    // Due times never decrease along out_, which lets nextDueMs() and writeDue() look at the front
    // alone.
    if (!out_.empty()) due = std::max(due, out_.back().dueMs);
    if (b_.serial.overlong) {
        // One record the receive path cannot hold as a frame.
        bytes.resize(kSerialOverlong, 0);
        // Braces evaluate left to right, so the size is read before the move; 300 bytes at 2 a
        // millisecond come due after 150 ms.
        out_.push_back({due + int64_t(bytes.size()) / kSerialBytesPerMs, std::move(bytes)});
        return;
    }
    size_t piece = b_.serial.splitBytes > 0 ? size_t(b_.serial.splitBytes) : bytes.size();
    for (size_t at = 0; at < bytes.size(); at += piece) {
        size_t n = std::min(piece, bytes.size() - at);
        // Rounded up, and summed over the pieces: 12 bytes split by 5 come due 3, 6 and 7 ms after
        // the start.
        due += (int64_t(n) + kSerialBytesPerMs - 1) / kSerialBytesPerMs;
        out_.push_back({due, Bytes(bytes.begin() + long(at), bytes.begin() + long(at + n))});
    }
}

int64_t SerialModule::nextDueMs() const {
    return out_.empty() ? -1 : out_.front().dueMs;
}

void SerialModule::writeDue(int fd, int64_t now) {
    while (!out_.empty() && out_.front().dueMs <= now) {
        Piece& p = out_.front();
        ssize_t n = ::write(fd, p.bytes.data(), p.bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;  // the terminal is full: later
        if (n < 0) {
            out_.clear();  // nobody reads the port
            return;
        }
        if (size_t(n) < p.bytes.size()) {
            // The unsent rest stays in front with its past due time, so the next call goes on with
            // it before any later piece.
            p.bytes.erase(p.bytes.begin(), p.bytes.begin() + n);
            return;
        }
        out_.pop_front();
    }
}

std::string serialCommand(Board& b, const std::vector<std::string>& a) {
    if (!b.chassis->single) return "ERR only the single unit has a module serial port";
    const std::string what = a.size() > 1 ? a[1] : "";
    const std::string arg = a.size() > 2 ? a[2] : "";
    if (what == "split") {
        if (arg == "off") {
            b.serial.splitBytes = 0;
            return "OK";
        }
        char* end = nullptr;
        long n = std::strtol(arg.c_str(), &end, 10);
        if (arg.empty() || *end || n < 1 || n > long(kMsgFrameMax)) return "ERR bad piece " + arg;
        b.serial.splitBytes = int(n);
        return "OK";
    }
    if (what == "overlong" && (arg == "on" || arg == "off")) {
        b.serial.overlong = arg == "on";
        return "OK";
    }
    if (what == "versions" && (arg == "accept" || arg == "refuse")) {
        b.slots[kSerialSlot].refuseVersions = arg == "refuse";
        return "OK";
    }
    if (what == "show") {
        return "OK split " + std::to_string(b.serial.splitBytes) + " overlong " +
               (b.serial.overlong ? "on" : "off") + " versions " +
               (b.slots[kSerialSlot].refuseVersions ? "refuse" : "accept");
    }
    return "ERR usage: serial show | split BYTES|off | overlong on|off | versions accept|refuse";
}

}  // namespace boardsim
