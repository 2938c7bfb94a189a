// A log line that an outside peer can make come in floods (one per refused
// connection): logged at most once a period, each time with the count of
// those held back since the line before, so that the log grows by a bound
// whatever the rate.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <type_traits>

namespace plat {

class BoundedLog {
   public:
    explicit BoundedLog(int64_t periodMs = 1000) : periodMs_(periodMs) {}

    // The first line is logged at once; a later one only when the period
    // has passed since the last logged (steady clock), with
    // " (and N more since the last such line)" when N were held back.
    // Those held back after the last line show with the next one.
    void log(int priority, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void vlog(int priority, const char* fmt, va_list ap) __attribute__((format(printf, 3, 0)));

   private:
    std::mutex mutex_;
    const int64_t periodMs_;
    int64_t lastMs_ = 0;
    bool logged_ = false;
    unsigned long heldBack_ = 0;
};

// One BoundedLog (of the default period) for each key, an account's name,
// so that the flood of one key holds back no line of another. Keys beyond
// the table's rows share its last one: the log stays bounded however many
// keys come.
class BoundedLogByKey {
   public:
    void log(const char* key, int priority, const char* fmt, ...)
        __attribute__((format(printf, 4, 5)));

   private:
    static constexpr size_t kRows = 32;
    static constexpr size_t kKeyMax = 32;
    struct Row {
        char key[kKeyMax + 1] = {};
        bool used = false;
        BoundedLog log;
    };

    BoundedLog& rowOf(const char* key);

    std::mutex mutex_;
    Row rows_[kRows];
};

// Kept at namespace or function scope by threads that may still log while
// the exit handlers run: nothing to destroy.
static_assert(std::is_trivially_destructible_v<BoundedLog>);
static_assert(std::is_trivially_destructible_v<BoundedLogByKey>);

}  // namespace plat
