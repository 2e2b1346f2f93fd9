/*
 * Checks wipe methods and their passes, and gives the pattern bytes of a single pass. Problem
 * checks the method as a whole first, then each pass against the one before it, and returns the
 * first problem found with its 1-based pass number. RequireUsable turns that problem into a
 * MethodError in German and English. TWipeAlgorithm owns its passes by unique_ptr; Insert, Delete
 * and Move change their order and throw std::out_of_range on a bad index.
 */
#include "WipeAlgorithm.h"

#include "PassStream.h"
#include "formats/Strings.h"
#include "platform/Platform.h"

#include <algorithm>

namespace purgix {

namespace {

// Why the pass cannot be written after the one before it (nullptr for the first); empty if it can.
TMethodProblem passProblem(const TWipePattern& Pass, const TWipePattern* Previous) {
    switch (Pass.PatternType) {
    case pt_pattern:
        // A trailing single digit is ignored, but it must still be a digit.
        if (Pass.PatternData.size() < 2)
            return {0, "Der feste Wert braucht mindestens zwei Hex-Ziffern (ein Byte).",
                    "the fixed pattern needs at least two hexadecimal digits (one byte)"};
        // Every character is checked, the odd trailing one included, although decoding skips it.
        for (const char c : Pass.PatternData)
            if (HexDigitValue(c) < 0)
                return {0, "Der feste Wert darf nur Hex-Ziffern (0-9, A-F) enthalten.",
                        "the fixed pattern may hold hexadecimal digits (0-9, A-F) only"};
        return {};
    case pt_random:
        if (Pass.RandomLength < 1 || Pass.RandomLength > kMaxRandomLength)
            return {0,
                    "Die Länge der Zufallswerte muss zwischen 1 und " +
                        std::to_string(kMaxRandomLength) + " liegen.",
                    "the random length must lie between 1 and " + std::to_string(kMaxRandomLength)};
        return {};
    case pt_invert:
        if (!Previous)
            return {0, "Der erste Durchlauf kann keinen vorherigen Durchlauf invertieren.",
                    "the first pass has no pass before it to invert"};
        // Matches PassStream's constructor, which throws for an invert pass whose previous stream
        // is itself inverted.
        if (Previous->PatternType == pt_invert)
            return {0, "Ein invertierter Durchlauf kann nicht auf einen invertierten folgen.",
                    "an invert pass cannot follow an invert pass"};
        return {};
    }
    // Reached only for a PatternType outside the three cases.
    return {0, "Die Art des Durchlaufs ist unbekannt.", "the kind of pass is unknown"};
}

} // namespace

std::string TMethodProblem::GermanText() const {
    // Pass 0 marks a problem of the whole method and gets no prefix; Pass 3 gives "Durchlauf 3:
    // ...".
    return Pass > 0 ? "Durchlauf " + std::to_string(Pass) + ": " + German : German;
}

std::string TMethodProblem::EnglishText() const {
    return Pass > 0 ? "pass " + std::to_string(Pass) + ": " + English : English;
}

void TWipePattern::GetPatternBuffer(std::span<std::byte> Dest, std::int32_t Size) const {
    if (PatternType == pt_invert)
        throw MethodError("TWipePattern.GetPatternBuffer: Invalid Call for pt_invert");
    if (Size < 0 || static_cast<std::size_t>(Size) > Dest.size())
        throw MethodError("TWipePattern.GetPatternBuffer: size outside the buffer");
    // The period is at least 1 because PassStream rejects 0. With Size 0, a pattern pass writes
    // nothing. A random pass draws a new key on every call.
    const PassStream stream(*this, static_cast<std::uint32_t>(std::max(Size, 1)), nullptr);
    stream.Fill(0, Dest.first(static_cast<std::size_t>(Size)));
}

std::string NewGUID() {
    static constexpr char digits[] = "0123456789ABCDEF";
    const auto bytes = platform().CoCreateGuid();
    std::string text = "{";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 group 16 bytes as 4-2-2-2-6, each byte as two
        // uppercase hex digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text + "}";
}

TWipeAlgorithm::TWipeAlgorithm() : GUID(NewGUID()) {}

TWipePattern& TWipeAlgorithm::Add(std::unique_ptr<TWipePattern> pass) {
    passes_.push_back(std::move(pass));
    return *passes_.back();
}

TMethodProblem TWipeAlgorithm::Problem() const {
    if (passes_.empty())
        return {0, "Das Verfahren hat keinen Durchlauf.", "the method has no pass"};
    if (Count() > kMaxPassCount)
        return {0,
                "Das Verfahren hat " + std::to_string(Count()) + " Durchläufe, höchstens " +
                    std::to_string(kMaxPassCount) + " sind möglich.",
                "the method has " + std::to_string(Count()) + " passes, at most " +
                    std::to_string(kMaxPassCount) + " are possible"};
    for (std::size_t i = 0; i < passes_.size(); ++i)
        if (TMethodProblem problem =
                passProblem(*passes_[i], i > 0 ? passes_[i - 1].get() : nullptr)) {
            // Stored 1-based so the texts read "pass 1" for the first pass.
            problem.Pass = static_cast<std::int32_t>(i + 1);
            return problem;
        }
    return {};
}

void TWipeAlgorithm::RequireUsable() const {
    if (const TMethodProblem problem = Problem())
        throw MethodError("Die Löschmethode \"" + Name +
                              "\" kann nicht verwendet werden: " + problem.GermanText(),
                          "method '" + Name + "' cannot be used: " + problem.EnglishText());
}

TWipePattern& TWipeAlgorithm::Insert(std::int32_t index, std::unique_ptr<TWipePattern> pass) {
    if (index < 0 || index > Count())
        throw std::out_of_range("TWipeAlgorithm::Insert: index out of range");
    // Index Count() is allowed and appends.
    return **passes_.insert(passes_.begin() + index, std::move(pass));
}

void TWipeAlgorithm::Delete(std::int32_t index) {
    if (index < 0 || index >= Count())
        throw std::out_of_range("TWipeAlgorithm::Delete: index out of range");
    passes_.erase(passes_.begin() + index);
}

void TWipeAlgorithm::Move(std::int32_t from, std::int32_t to) {
    if (from < 0 || from >= Count() || to < 0 || to >= Count())
        throw std::out_of_range("TWipeAlgorithm::Move: index out of range");
    auto pass = std::move(passes_[static_cast<std::size_t>(from)]);
    passes_.erase(passes_.begin() + from);
    // Inserted into the shortened vector, so the pass ends at index to. Example: A B C D with
    // Move(0, 2) gives B C A D.
    passes_.insert(passes_.begin() + to, std::move(pass));
}

} // namespace purgix
