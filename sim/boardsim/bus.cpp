// The module bus as the modules' micro-controllers see it: a write hands a
// command frame to the module at the slave address (= slot number); its
// answer becomes readable after the module's delay and is read in pieces,
// as the gateway reads it. The module answers its commands in order: an
// answer not read before the next command (a late one) is read first. A
// slot without a module, or a module with no answer ready, does not
// acknowledge its address (ENXIO).
#include <errno.h>

#include <algorithm>
#include <cstring>

#include "boardsim.h"

namespace boardsim {

namespace {

constexpr size_t kBusAnswersKept = 4;

size_t nack(plat::module_bus::Reply& rp) {
    rp.result = -1;
    rp.error = ENXIO;
    return plat::module_bus::kReplyHeader;
}

}  // namespace

size_t busTransfer(Board& b, const plat::module_bus::Request& rq, size_t len,
                   plat::module_bus::Reply& rp) {
    using plat::module_bus::kReplyHeader;
    using plat::module_bus::kRequestHeader;
    const int slot = rq.addr;
    if (slot < 1 || slot > b.chassis->slots || !b.slots[slot].plugged) return nack(rp);
    Module& m = b.slots[slot];
    rp.error = 0;
    if (!rq.read) {
        size_t n = std::min<size_t>(rq.len, len - kRequestHeader);
        Answer a = answerFrame(b, slot, rq.data, n, Form::Bus);
        if (a.send) {
            // A module that is never read keeps only its newest answers.
            if (m.busAnswers.size() == kBusAnswersKept) m.busAnswers.pop_front();
            m.busAnswers.push_back({std::move(a.bytes), 0, nowMs() + a.delayMs});
        }
        rp.result = int32_t(n);
        return kReplyHeader;
    }
    if (m.busAnswers.empty() || nowMs() < m.busAnswers.front().readyMs) return nack(rp);
    Module::BusAnswer& head = m.busAnswers.front();
    size_t n = std::min<size_t>(rq.len, plat::module_bus::kMaxTransfer);
    size_t have = std::min(n, head.bytes.size() - head.pos);
    std::memcpy(rp.data, head.bytes.data() + head.pos, have);
    std::memset(rp.data + have, 0xFF, n - have);  // an idle bus reads ones
    head.pos += have;
    if (head.pos >= head.bytes.size()) m.busAnswers.pop_front();
    rp.result = int32_t(n);
    return kReplyHeader + n;
}

}  // namespace boardsim
