// Parsing and range checks of an operator's date and time words.
#include "device/datetime.h"

#include <cstring>

namespace {

constexpr int kMinYear = 1970;
constexpr int kMaxYear = 2100;
constexpr int kMaxDigits = 4;  // a longer number is out of every range

bool leapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int monthLength(int month, int year) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

// Three decimal numbers separated by sep, filling the whole word. No sign,
// no blank, no trailing text.
bool threeNumbers(const char* word, char sep, int out[3]) {
    if (!word) return false;
    const char* s = word;
    for (int i = 0; i < 3; i++) {
        int digits = 0, value = 0;
        while (*s >= '0' && *s <= '9') {
            if (++digits > kMaxDigits) return false;
            value = value * 10 + (*s - '0');
            s++;
        }
        if (digits == 0) return false;
        out[i] = value;
        if (i < 2) {
            if (*s != sep) return false;
            s++;
        }
    }
    return *s == '\0';
}

}  // namespace

bool dateValid(int month, int day, int year) {
    if (month < 1 || month > 12 || year < kMinYear || year > kMaxYear) return false;
    return day >= 1 && day <= monthLength(month, year);
}

bool timeValid(int hour, int minute, int second) {
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

bool parseDateTime(const char* date, const char* time, struct rtc_time* tm) {
    int d[3], t[3];
    if (!tm || !threeNumbers(date, '/', d) || !threeNumbers(time, ':', t)) return false;
    if (!dateValid(d[0], d[1], d[2]) || !timeValid(t[0], t[1], t[2])) return false;
    std::memset(tm, 0, sizeof *tm);
    tm->tm_mon = d[0] - 1;
    tm->tm_mday = d[1];
    tm->tm_year = d[2] - 1900;
    tm->tm_hour = t[0];
    tm->tm_min = t[1];
    tm->tm_sec = t[2];
    return true;
}
