// The one check of a date and time typed by an operator: the date word
// "month/day/year" and the time word "hour:minute:second", each exactly
// three decimal numbers and nothing else, every value in its range (years
// 1970 to 2100, days by the month's length with the Gregorian leap years,
// hours 0 to 23, minutes and seconds 0 to 59). Shared by the server's date
// command and rtcctl.
#pragma once

#include <linux/rtc.h>

// Fills tm (month 0 to 11, years since 1900, every other field 0) and
// returns true when both words are valid; false leaves tm unchanged.
bool parseDateTime(const char* date, const char* time, struct rtc_time* tm);

// The same rules on numbers already split.
bool dateValid(int month, int day, int year);
bool timeValid(int hour, int minute, int second);
