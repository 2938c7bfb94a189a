/*
 * Lets one line through per period and adds the number held back since to the next one. The mutex
 * covers only that decision; formatting and logging come after it is released. The keyed form
 * first picks a row, each with its own period and count.
 */
#include "platform/bounded_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/log.h"

namespace plat {

void BoundedLog::log(int priority, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vlog(priority, fmt, ap);
    va_end(ap);
}

void BoundedLog::vlog(int priority, const char* fmt, va_list ap) {
    unsigned long more = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const int64_t now = monotonicMs();
        // With a period of 1000 ms, lines at 0, 400 and 900 ms log only the first; one at 1000 ms
        // reports 2 more.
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
    std::vsnprintf(text, sizeof text, fmt, ap);
    if (more > 0)
        logMsg(priority, "%s (and %lu more since the last such line)", text, more);
    else
        logMsg(priority, "%s", text);
}

BoundedLog& BoundedLogByKey::rowOf(const char* key) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Row& r : rows_) {
        if (!r.used) {
            std::snprintf(r.key, sizeof r.key, "%s", key);
            r.used = true;
            return r.log;
        }
        if (std::strncmp(r.key, key, kKeyMax) == 0) return r.log;
    }
    // Once the table is full, further keys share the last row, and its count, with the key stored
    // there.
    return rows_[kRows - 1].log;
}

void BoundedLogByKey::log(const char* key, int priority, const char* fmt, ...) {
    BoundedLog& row = rowOf(key ? key : "");
    va_list ap;
    va_start(ap, fmt);
    row.vlog(priority, fmt, ap);
    va_end(ap);
}

}  // namespace plat
