// The module bus as the modules' micro-controllers see it: a write hands a
// command frame to the module at the slave address (= slot number); its
// answer becomes readable after the module's delay and is read in pieces,
// as the gateway reads it. A slot without a module, or a module with no
// answer ready, does not acknowledge its address (ENXIO).
#include <errno.h>

#include <algorithm>
#include <cstring>

#include "boardsim.h"

namespace boardsim {

namespace {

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
        m.answerPending = a.send;
        m.answer = std::move(a.bytes);
        m.answerPos = 0;
        m.answerReadyMs = nowMs() + a.delayMs;
        rp.result = int32_t(n);
        return kReplyHeader;
    }
    if (!m.answerPending || nowMs() < m.answerReadyMs) return nack(rp);
    size_t n = std::min<size_t>(rq.len, plat::module_bus::kMaxTransfer);
    size_t have = std::min(n, m.answer.size() - m.answerPos);
    std::memcpy(rp.data, m.answer.data() + m.answerPos, have);
    std::memset(rp.data + have, 0xFF, n - have);  // an idle bus reads ones
    m.answerPos += have;
    if (m.answerPos >= m.answer.size()) m.answerPending = false;
    rp.result = int32_t(n);
    return kReplyHeader + n;
}

}  // namespace boardsim
