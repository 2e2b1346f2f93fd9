#include "WipeAlgorithm.h"

#include "PassStream.h"
#include "platform/Platform.h"

#include <algorithm>

namespace purgix {

void TWipePattern::GetPatternBuffer(std::span<std::byte> Dest, std::int32_t Size) const {
    if (PatternType == pt_invert)
        throw MethodError("TWipePattern.GetPatternBuffer: Invalid Call for pt_invert");
    if (Size < 0 || static_cast<std::size_t>(Size) > Dest.size())
        throw MethodError("TWipePattern.GetPatternBuffer: size outside the buffer");
    const PassStream stream(*this, static_cast<std::uint32_t>(std::max(Size, 1)), nullptr);
    stream.Fill(0, Dest.first(static_cast<std::size_t>(Size)));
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
