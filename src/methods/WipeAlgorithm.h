// A wipe method: an ordered list of passes, and the bytes each pass writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace purgix {

// Broken method data: unusable passes, a malformed or unreadable method store. what() is for
// the window and the reports; English() for a terminal that does not speak German.
class MethodError : public std::runtime_error {
public:
    explicit MethodError(const std::string& Text) : MethodError(Text, Text) {}
    MethodError(const std::string& German, std::string English)
        : std::runtime_error(German), english_(std::move(English)) {}
    const std::string& English() const { return english_; }

private:
    std::string english_;
};

enum TWipePatternType : std::uint8_t { pt_pattern = 0, pt_random = 1, pt_invert = 2 };

// The longest random length the method editor offers and the store accepts.
inline constexpr std::int32_t kMaxRandomLength = 16 << 20;
// Far beyond any published method: more passes are a mistake or a trap, never a method.
inline constexpr std::int32_t kMaxPassCount = 1000;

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

// Why a method cannot be written, in both languages the program speaks; empty when it can.
struct TMethodProblem {
    std::int32_t Pass = 0; // 1-based number of the pass at fault; 0: the method as a whole
    std::string German;    // a sentence
    std::string English;   // lower case, no full stop, as the command line words it

    explicit operator bool() const { return !German.empty(); }
    // The reason with the pass it concerns ("Durchlauf 2: ..."/"pass 2: ...").
    std::string GermanText() const;
    std::string EnglishText() const;
};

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
    // The first reason why the passes cannot all be written: none, more than kMaxPassCount, a
    // pattern without a whole byte or with a character that is no hexadecimal digit, a random
    // length outside 1 to kMaxRandomLength, an invert pass first or after another one. Such a
    // method is kept in the store but can be neither chosen nor run: found only once a pass
    // is due, it would fail after the earlier passes were written or a disk's table deleted.
    TMethodProblem Problem() const;
    bool Usable() const { return !Problem(); }
    // Raises MethodError, naming the method and the problem, unless it is usable.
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
