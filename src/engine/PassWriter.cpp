#include "PassWriter.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace purgix {

namespace {

// Large enough for a device's full speed, small enough that a job stays within a few MiB.
constexpr std::uint32_t kMaxChunk = 4 << 20;
// One chunk being written while the next ones are generated.
constexpr std::int64_t kSlots = 3;

// The chunks of a pass, generated ahead of the writer on a thread of its own so that random
// bytes cost no wall time. Chunk k lives in slot k mod kSlots until it is released.
class Generator {
public:
    Generator(std::span<std::byte> memory, std::uint32_t chunk)
        : memory_(memory), chunk_(chunk), thread_([this] { run(); }) {}
    Generator(const Generator&) = delete;
    Generator& operator=(const Generator&) = delete;
    ~Generator() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // Starts the chunks of a pass of Count bytes; the last pass is over or given up.
    void begin(const PassStream& stream, std::int64_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !busy_; });
        stream_ = &stream;
        count_ = count;
        chunks_ = (count + chunk_ - 1) / chunk_;
        generated_ = released_ = 0;
        lock.unlock();
        changed_.notify_all();
    }
    // Chunk k once generated; raises what its generation raised.
    std::span<std::byte> take(std::int64_t k) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return generated_ > k || error_; });
        if (error_)
            std::rethrow_exception(error_);
        return slot(k);
    }
    // Chunk k is written: its slot may take the next one.
    void release(std::int64_t k) {
        {
            std::lock_guard lock(mutex_);
            released_ = k + 1;
        }
        changed_.notify_all();
    }

private:
    std::span<std::byte> slot(std::int64_t k) const {
        const auto size =
            static_cast<std::size_t>(std::min<std::int64_t>(chunk_, count_ - k * chunk_));
        return memory_.subspan(static_cast<std::size_t>(k % kSlots) * chunk_, size);
    }
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] {
                return quit_ || (stream_ && !error_ && generated_ < chunks_ &&
                                 generated_ < released_ + kSlots);
            });
            if (quit_)
                return;
            const std::int64_t k = generated_;
            busy_ = true;
            lock.unlock();
            std::exception_ptr error;
            try {
                stream_->Fill(k * chunk_, slot(k));
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            busy_ = false;
            if (error)
                error_ = error;
            else
                ++generated_;
            changed_.notify_all();
        }
    }

    const std::span<std::byte> memory_;
    const std::int64_t chunk_;
    std::mutex mutex_;
    std::condition_variable changed_;
    const PassStream* stream_ = nullptr;
    std::int64_t count_ = 0;
    std::int64_t chunks_ = 0;
    std::int64_t generated_ = 0;
    std::int64_t released_ = 0;
    bool busy_ = false;
    bool quit_ = false;
    std::exception_ptr error_;
    std::thread thread_; // last: starts once everything above is set
};

} // namespace

bool WritePasses(TWipeAlgorithm& Algorithm, Handle& handle, std::uint32_t BufferSize,
                 std::int64_t Offset, std::int64_t Count) {
    PassBuffer buffer;
    return WritePasses(Algorithm, handle, BufferSize, Offset, Count, buffer);
}

bool WritePasses(TWipeAlgorithm& Algorithm, Handle& handle, std::uint32_t BufferSize,
                 std::int64_t Offset, std::int64_t Count, PassBuffer& Buffer, LastPass Last,
                 const PassCheck& Check) {
    if (BufferSize == 0 || BufferSize > std::uint32_t(std::numeric_limits<std::int32_t>::max()))
        throw std::invalid_argument("WritePasses: buffer size " + std::to_string(BufferSize));
    // Callers delete the data once this returns: without a pass it would go unwritten.
    Algorithm.RequireUsable();
    const std::uint32_t chunk = std::min(BufferSize, kMaxChunk);
    const std::int64_t chunks = Count > 0 ? (Count + chunk - 1) / chunk : 0;
    // A pass of one chunk is generated where it is written: small files start no thread.
    const std::size_t needed = static_cast<std::size_t>(chunk) * (chunks > 1 ? kSlots : 1);
    if (Buffer.memory_.size() < needed) {
        Buffer.memory_ = {};
        // Mapped in full but touched only where filled: small files stay cheap.
        Buffer.memory_ = platform().VirtualAlloc(needed);
        if (!Buffer.memory_) {
            OutputSystemError(GetLastError());
            return false;
        }
    }
    const std::span<std::byte> memory = Buffer.memory_.span();
    std::vector<PassStream>& streams = Buffer.streams_;
    streams.clear();
    const std::int32_t passCount = Algorithm.Count();
    streams.reserve(static_cast<std::size_t>(passCount));
    std::optional<Generator> generator;

    bool failed = false;
    bool stop = false;
    for (std::int32_t round = 0; round < passCount && !failed && !stop; ++round) {
        if (platform().SetFilePointer(handle, Offset, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
            GetLastError() != NO_ERROR) {
            OutputSystemError(GetLastError());
            return false;
        }
        const PassStream& stream = streams.emplace_back(Algorithm.Passes(round), BufferSize,
                                                        round > 0 ? &streams.back() : nullptr);
        if (chunks > 1) {
            if (!generator)
                generator.emplace(memory, chunk);
            generator->begin(stream, Count);
        }
        std::int64_t done = 0;
        for (std::int64_t k = 0; k < chunks && !failed && !stop; ++k) {
            std::span<std::byte> bytes;
            if (generator) {
                bytes = generator->take(k);
            } else {
                bytes = memory.first(static_cast<std::size_t>(Count));
                stream.Fill(0, bytes);
            }
            // A short write is no failure: the next one continues where it stopped.
            while (!bytes.empty()) {
                std::uint32_t written = 0;
                if (!platform().WriteFile(handle, bytes, written)) {
                    OutputSystemError(GetLastError());
                    failed = true;
                    break;
                }
                if (written == 0) {
                    // Success without progress would repeat forever.
                    platform().OutputDebugString("WriteFile reported success but wrote no byte");
                    failed = true;
                    break;
                }
                done += written;
                bytes = bytes.subspan(written);
                if (Algorithm.OnProgress)
                    Algorithm.OnProgress(Algorithm, round + 1, passCount, done, Count, stop);
                if (stop)
                    break;
            }
            if (generator)
                generator->release(k);
        }
        // The next pass must not overtake this one in a cache on its way to the medium.
        const bool flush = round + 1 < passCount || Last == LastPass::Flushed;
        if (!failed && done > 0 && flush && !platform().FlushFileBuffers(handle)) {
            OutputSystemError(GetLastError());
            failed = true;
        }
        auto expected = [&](std::int64_t at, std::span<std::byte> out) {
            stream.Fill(at - Offset, out);
        };
        if (!failed && !stop && Check && !Check(round + 1, passCount, Offset, Count, expected))
            failed = true;
    }
    return !failed;
}

} // namespace purgix
