// How numbers, sizes, percents, dates and times are written for the user: German unless told
// otherwise. The one place that writes them: the C library's locale never takes part, so a
// process that set LC_NUMERIC (Qt does) writes the same text as one that did not.
#pragma once

#include "Platform.h"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace purgix {

struct TFormatSettings {
    char DecimalSeparator = ',';
    char ThousandSeparator = '.'; // 0: digits not grouped
    // Patterns of d, dd, m, mm, yy, yyyy (date) and h, hh, n, nn, s, ss (time); other
    // characters stand for themselves.
    std::string ShortDateFormat = "dd.mm.yyyy";
    std::string LongTimeFormat = "hh:nn:ss";
    // The unit after a count of bytes: for exactly one, and for every other count.
    std::string ByteUnit = "Byte";
    std::string BytesUnit = "Byte";
};

// The settings in force for this process.
const TFormatSettings& FormatSettings();
// English separators and units ("1,234.56", "1 byte", "2 bytes").
const TFormatSettings& EnglishFormatSettings();

std::string DateToStr(const SYSTEMTIME& time, const TFormatSettings& format = FormatSettings());
// Date, a blank and time; a time of exactly midnight is written as the date alone.
std::string DateTimeToStr(const SYSTEMTIME& time, const TFormatSettings& format = FormatSettings());
// A value with two decimals and the separators ("1.234,56").
std::string FormatFloat2(double value, const TFormatSettings& format = FormatSettings());
// A share with two decimals and a blank before the sign ("66,67 %").
std::string FormatPercent(double value, const TFormatSettings& format = FormatSettings());
// A whole number with the thousands grouped ("1.024").
std::string FormatCount(std::int64_t value, const TFormatSettings& format = FormatSettings());
// A message with each "{}" replaced by the next value, in order.
std::string FillIn(std::string message, std::initializer_list<std::string> values);

} // namespace purgix
