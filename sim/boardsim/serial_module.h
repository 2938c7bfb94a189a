// The single unit's module behind the module serial port: the frames the
// line-card daemon writes to the pseudo-terminal are gathered from the
// byte stream, answered by the module of slot 1, and the answers leave
// paced at the port's speed, whole or in pieces.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "boardsim.h"

namespace boardsim {

// 19200 baud, 8N1: about half a millisecond a byte.
inline constexpr int kSerialBytesPerMs = 2;
// An over-long answer: one record longer than any frame.
inline constexpr size_t kSerialOverlong = 300;

class SerialModule {
   public:
    explicit SerialModule(Board& b) : b_(b) {}
    // Bytes the daemon wrote, received at now.
    void received(const uint8_t* bytes, size_t n, int64_t now);
    // When the next answer piece is due; -1 when none waits.
    int64_t nextDueMs() const;
    // Writes every piece that is due to the terminal's master.
    void writeDue(int fd, int64_t now);

   private:
    struct Piece {
        int64_t dueMs;
        Bytes bytes;
    };
    void answer(const Bytes& frame, int64_t now);

    Board& b_;
    Bytes in_;
    std::deque<Piece> out_;
};

// The control command "serial ...": the port's answer forms and the
// module's version pushes.
std::string serialCommand(Board& b, const std::vector<std::string>& args);

}  // namespace boardsim
