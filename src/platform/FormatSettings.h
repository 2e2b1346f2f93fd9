// How numbers, dates and times are written for the user: German unless told otherwise.
#pragma once

#include "Platform.h"

#include <string>

namespace purgix {

struct TFormatSettings {
    char DecimalSeparator = ',';
    char ThousandSeparator = '.'; // 0: digits not grouped
    // Patterns of d, dd, m, mm, yy, yyyy (date) and h, hh, n, nn, s, ss (time); other
    // characters stand for themselves.
    std::string ShortDateFormat = "dd.mm.yyyy";
    std::string LongTimeFormat = "hh:nn:ss";
};

// The settings in force for this process.
const TFormatSettings& FormatSettings();

std::string DateToStr(const SYSTEMTIME& time, const TFormatSettings& format = FormatSettings());
// Date, a blank and time; a time of exactly midnight is written as the date alone.
std::string DateTimeToStr(const SYSTEMTIME& time, const TFormatSettings& format = FormatSettings());
// A value with two decimals and the separators ("1.234,56").
std::string FormatFloat2(double value, const TFormatSettings& format = FormatSettings());

} // namespace purgix
