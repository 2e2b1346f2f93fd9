// Reading back what a pass wrote, past every cache, and comparing it with what was meant.
#pragma once

#include "platform/Platform.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace purgix {

// Which passes of an item are read back. vm_default: last pass for disks, partitions and
// unpartitioned areas, none for files and free space.
enum TVerifyMode : std::int8_t { vm_default = -1, vm_off = 0, vm_last = 1, vm_all = 2 };

// The mode a job of the kind (TWipeJobKind) runs with.
TVerifyMode EffectiveVerifyMode(TVerifyMode Mode, std::uint8_t JobKind);
// "off", "last", "all" (and "default") as the command line and the configuration write them.
const char* VerifyModeName(TVerifyMode Mode);
bool ParseVerifyMode(const std::string& Text, TVerifyMode& Mode);

// Fills Out with the bytes a pass meant to write at [Offset, Offset + Out.size()).
using ExpectedBytes = std::function<void(std::int64_t Offset, std::span<std::byte> Out)>;

// What reading back a range found.
struct TVerifyResult {
    bool ReadFailed = false;
    std::uint32_t Error = 0; // of the failed read
    std::int64_t DifferentBytes = 0;
    std::int64_t FirstOffset = -1; // of the first difference or of the failed read
    bool Stopped = false;          // KeepGoing said no before the end
    bool ok() const { return !ReadFailed && DifferentBytes == 0 && !Stopped; }
};

// Reads Count bytes from Offset through a second, uncached view of Written and compares them
// with Expected. KeepGoing runs between reads (pause, cancel); false ends the reading.
TVerifyResult VerifyRange(Handle& Written, std::int64_t Offset, std::int64_t Count,
                          const ExpectedBytes& Expected, const std::function<bool()>& KeepGoing);

// The read-back of one item's passes and what it found, for its report lines.
class TPassVerifier {
public:
    TVerifyMode Mode = vm_off;
    // Runs between reads; false stops the reading (the user cancelled).
    std::function<bool()> KeepGoing;

    void BeginItem();
    bool Wanted(std::int32_t Round, std::int32_t PassCount) const {
        return Mode == vm_all || (Mode == vm_last && Round == PassCount);
    }
    // Reads the pass back when the mode asks for it; false when it differs or cannot be read.
    bool Check(Handle& Written, std::int32_t Round, std::int32_t PassCount, std::int64_t Offset,
               std::int64_t Count, const ExpectedBytes& Expected);

    // The first failure of the item, empty when none: which pass, how many bytes differ and
    // where the first lies, or where reading failed.
    const std::string& Failure() const { return failure_; }
    // How the item was verified when nothing failed ("Durchgang 3 von 3 ohne Abweichung
    // geprüft"); empty when nothing was read back.
    std::string Summary() const;

private:
    std::string failure_;
    std::int32_t first_ = 0, last_ = 0, passCount_ = 0;
    bool stopped_ = false;
};

} // namespace purgix
