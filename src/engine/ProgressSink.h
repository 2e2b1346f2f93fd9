// Where a running job leaves its progress: the wiper stores after every write, without waiting
// for anyone; the window and the terminal read the latest values when they draw.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace purgix {

// Phases of a job, as reported with progress.
enum class TWipePhase : std::int32_t {
    phFiles = 0,
    phClusterTips = 1,
    phFreeSpace = 2,
    phDeletedNames = 3,
    phDevice = 4
};
using enum TWipePhase;

struct TProgress {
    std::string Item;
    TWipePhase Phase = phFiles;
    std::int32_t Pass = 0; // 1-based
    std::int32_t PassCount = 0;
    std::int64_t PassDone = 0; // bytes of the current pass of the current item
    std::int64_t PassTotal = 0;
    std::int64_t JobDone = 0; // bytes of the whole job, every pass included
    std::int64_t JobTotal = 0;
    // How often progress was stored: a reader sees whether it moved since it last looked.
    std::uint64_t Stores = 0;
};

class TProgressSink {
public:
    virtual ~TProgressSink() = default;
    // Counts the store; Stores of the argument is ignored.
    virtual void Store(const TProgress& Progress) {
        std::lock_guard lock(mutex_);
        const std::uint64_t stores = last_.Stores + 1;
        last_ = Progress;
        last_.Stores = stores;
    }
    TProgress Read() const {
        std::lock_guard lock(mutex_);
        return last_;
    }

private:
    mutable std::mutex mutex_;
    TProgress last_;
};

} // namespace purgix
