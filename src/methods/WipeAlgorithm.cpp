#include "WipeAlgorithm.h"

#include "Random.h"
#include "platform/Platform.h"
#include "platform/Strings.h"

#include <cstring>

namespace purgix {

namespace {

// Pairs of digits; a trailing single digit is ignored.
std::vector<std::byte> decodePattern(const std::string& text) {
    std::vector<std::byte> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        int high = HexDigitValue(text[i]);
        int low = HexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            throw MethodError("'" + text.substr(i, 2) + "' is not a valid integer value");
        bytes.push_back(static_cast<std::byte>(high * 16 + low));
    }
    return bytes;
}

std::string randomBlock(std::int32_t length) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text(static_cast<std::size_t>(length) * 2, '0');
    for (std::size_t i = 0; i < text.size(); i += 2) {
        std::uint32_t value = Random(255); // 0..254: the value 255 never occurs
        text[i] = digits[value >> 4];
        text[i + 1] = digits[value & 0xF];
    }
    return text;
}

} // namespace

void TWipePattern::GetPatternBuffer(std::span<std::byte> Dest, std::int32_t Size) {
    if (PatternType == pt_invert)
        throw MethodError("TWipePattern.GetPatternBuffer: Invalid Call for pt_invert");
    if (Size < 0 || static_cast<std::size_t>(Size) > Dest.size())
        throw MethodError("TWipePattern.GetPatternBuffer: size outside the buffer");
    if (PatternType == pt_random && PatternData.empty()) {
        if (RandomLength <= 0)
            throw MethodError("TWipePattern.GetPatternBuffer: random pass of length " +
                              std::to_string(RandomLength));
        PatternData = randomBlock(RandomLength);
    }
    if (decoded_.empty() || decodedFrom_ != PatternData) {
        decoded_ = decodePattern(PatternData);
        decodedFrom_ = PatternData;
    }
    const std::vector<std::byte>& pattern = decoded_;
    if (pattern.empty())
        throw MethodError("TWipePattern.GetPatternBuffer: pattern '" + PatternData +
                          "' holds no byte");

    // One copy of the pattern, then doubling copies of what is already there.
    const auto size = static_cast<std::size_t>(Size);
    std::size_t filled = std::min(pattern.size(), size);
    std::memcpy(Dest.data(), pattern.data(), filled);
    while (filled < size) {
        std::size_t n = std::min(filled, size - filled);
        std::memcpy(Dest.data() + filled, Dest.data(), n);
        filled += n;
    }
}

std::string NewGUID() {
    static constexpr char digits[] = "0123456789ABCDEF";
    const auto bytes = platform().CoCreateGuid();
    std::string text = "{";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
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

void TWipeAlgorithm::RequireUsable() const {
    if (!Usable())
        throw MethodError("Die Löschmethode \"" + Name +
                          "\" hat keinen Durchlauf und kann nicht verwendet werden");
}

TWipePattern& TWipeAlgorithm::Insert(std::int32_t index, std::unique_ptr<TWipePattern> pass) {
    if (index < 0 || index > Count())
        throw std::out_of_range("TWipeAlgorithm::Insert: index out of range");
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
    passes_.insert(passes_.begin() + to, std::move(pass));
}

} // namespace purgix
