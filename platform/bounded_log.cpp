#include "platform/bounded_log.h"

#include <cstdarg>
#include <cstdio>

#include "platform/clock.h"
#include "platform/log.h"

namespace plat {

void BoundedLog::log(int priority, const char* fmt, ...) {
    unsigned long more = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const int64_t now = monotonicMs();
        if (logged_ && now - lastMs_ < periodMs_) {
            heldBack_++;
            return;
        }
        logged_ = true;
        lastMs_ = now;
        more = heldBack_;
        heldBack_ = 0;
    }
    // Formatted only when logged: a held-back line costs a clock read.
    char text[1400];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (more > 0)
        logMsg(priority, "%s (and %lu more since the last such line)", text, more);
    else
        logMsg(priority, "%s", text);
}

}  // namespace plat
