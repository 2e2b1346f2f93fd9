// A wipe method: an ordered list of passes, and the bytes each pass writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace purgix {

// Broken method data: unusable passes, a malformed or unreadable method store.
class MethodError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum TWipePatternType : std::uint8_t { pt_pattern = 0, pt_random = 1, pt_invert = 2 };

// The longest random length the method editor offers and the store accepts.
inline constexpr std::int32_t kMaxRandomLength = 16 << 20;

// One pass.
class TWipePattern {
public:
    // Hexadecimal digit pairs of a fixed pattern.
    std::string PatternData;
    // Kept in the store; a random pass writes a stream of its own however long its range is.
    std::int32_t RandomLength = 0;
    TWipePatternType PatternType = pt_pattern;

    // Fills Size bytes of Dest with the pass's bytes from its first one on: the pattern, or
    // fresh random bytes on every call. Raises MethodError for an invert pass, a Size beyond
    // Dest, and the unusable passes PassStream names.
    void GetPatternBuffer(std::span<std::byte> Dest, std::int32_t Size) const;
};

class TWipeAlgorithm;

// Sender, Round (1-based), PassCount, Done, Total, Cancel (in/out).
using TWipeProgressEvent =
    std::function<void(TWipeAlgorithm& Sender, std::int32_t Round, std::int32_t PassCount,
                       std::int64_t Done, std::int64_t Total, bool& Cancel)>;

class TWipeAlgorithm {
public:
    // An empty method with a freshly generated GUID.
    TWipeAlgorithm();
    TWipeAlgorithm(const TWipeAlgorithm&) = delete;
    TWipeAlgorithm& operator=(const TWipeAlgorithm&) = delete;

    std::string Name;
    std::string GUID;
    bool ReadOnly = false;
    TWipeProgressEvent OnProgress;

    std::int32_t Count() const { return static_cast<std::int32_t>(passes_.size()); }
    // A method without a pass would delete files without overwriting them: it is kept in the
    // store but can be neither chosen nor run.
    bool Usable() const { return !passes_.empty(); }
    // Raises MethodError, naming the method, unless it is usable.
    void RequireUsable() const;
    TWipePattern& Passes(std::int32_t index) {
        return *passes_.at(static_cast<std::size_t>(index));
    }
    const TWipePattern& Passes(std::int32_t index) const {
        return *passes_.at(static_cast<std::size_t>(index));
    }
    TWipePattern& Add(std::unique_ptr<TWipePattern> pass);
    TWipePattern& Insert(std::int32_t index, std::unique_ptr<TWipePattern> pass);
    void Delete(std::int32_t index);
    void Move(std::int32_t from, std::int32_t to);
    void Clear() { passes_.clear(); }

private:
    std::vector<std::unique_ptr<TWipePattern>> passes_;
};

// A GUID in registry form: braces, upper-case hex groups of 8-4-4-4-12 digits.
std::string NewGUID();

} // namespace purgix
