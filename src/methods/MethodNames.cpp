/*
 * Resolves the text a user gives for a wipe method to one entry of a TWipeAlgorithms. It tries a
 * GUID first, then a digit 0 to 4 or a short name mapped through kBuiltinMethodGUIDs, then a
 * case-insensitive name prefix that fits exactly one method. ResolveMethod clears Error and
 * supplies FillIn as the default writer before delegating to resolve.
 */
#include "MethodNames.h"

#include "formats/Strings.h"
#include "platform/FormatSettings.h"

#include <algorithm>

namespace purgix {

namespace {

// The index of each name equals its digit, so "dod" and "1" pick the same kBuiltinMethodGUIDs
// entry.
constexpr const char* kShortNames[] = {"random", "dod", "schneier", "vsitr", "gutmann"};

TWipeAlgorithm* resolve(const TWipeAlgorithms& Algorithms, const std::string& Text,
                        std::string& Error, MessageWriter Say) {
    if (Text.empty()) {
        Error = Say("no method given", {});
        return nullptr;
    }
    if (TWipeAlgorithm* byGUID = Algorithms.FindByGUID(Text))
        return byGUID;

    const std::string wanted = AsciiLowerCase(Text);
    int position = -1;
    // Only a single character counts as a digit: "04" or "5" fall through to the name search.
    if (wanted.size() == 1 && wanted[0] >= '0' && wanted[0] <= '4')
        position = wanted[0] - '0';
    for (int i = 0; i < 5 && position < 0; ++i)
        if (wanted == kShortNames[i])
            position = i;
    if (position >= 0) {
        if (TWipeAlgorithm* builtin = Algorithms.FindByGUID(kBuiltinMethodGUIDs[position]))
            return builtin;
        Error = Say("the built-in method '{}' is missing from the method store", {Text});
        return nullptr;
    }

    TWipeAlgorithm* found = nullptr;
    for (std::int32_t i = 0; i < Algorithms.Count(); ++i) {
        TWipeAlgorithm& method = Algorithms.Items(i);
        // A full name is also a prefix, so a name that is the start of another method's name is
        // reported as ambiguous.
        if (AsciiLowerCase(method.Name).compare(0, wanted.size(), wanted) != 0)
            continue;
        // Stops at the second match, so the message lists only the first two candidates.
        if (found) {
            Error = Say("method '{}' is ambiguous: '{}', '{}'", {Text, found->Name, method.Name});
            return nullptr;
        }
        found = &method;
    }
    if (!found)
        Error = Say("unknown method '{}'", {Text});
    return found;
}

} // namespace

TWipeAlgorithm* ResolveMethod(const TWipeAlgorithms& Algorithms, const std::string& Text,
                              std::string& Error, MessageWriter Say) {
    Error.clear();
    if (!Say)
        Say = [](const char* message, std::initializer_list<std::string> names) {
            return FillIn(message, names);
        };
    return resolve(Algorithms, Text, Error, Say);
}

} // namespace purgix
