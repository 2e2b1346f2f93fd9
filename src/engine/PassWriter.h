// The one routine that overwrites data: every pass of a method over a byte range.
#pragma once

#include "Verify.h"
#include "methods/PassStream.h"
#include "methods/WipeAlgorithm.h"
#include "platform/Platform.h"

#include <cstdint>
#include <vector>

namespace purgix {

// Writes each pass of Algorithm over Count bytes from Offset of an open handle, in writes of
// at most BufferSize bytes, firing Algorithm.OnProgress after every write, and makes each pass
// durable (FlushFileBuffers) before the next begins. A fixed pattern restarts every BufferSize
// bytes from Offset. False when a seek, write or flush failed; true otherwise, also when the
// progress handler asked to stop. Raises MethodError for a method that is not usable
// (TWipeAlgorithm::Problem) before any byte is written.
bool WritePasses(TWipeAlgorithm& Algorithm, Handle& handle, std::uint32_t BufferSize,
                 std::int64_t Offset, std::int64_t Count);

// Runs after every pass written in full, with the pass (1-based), the pass count, the range and
// the bytes the pass meant to write there; false ends the call as a failure.
using PassCheck =
    std::function<bool(std::int32_t Round, std::int32_t PassCount, std::int64_t Offset,
                       std::int64_t Count, const ExpectedBytes& Expected)>;

// Who makes the last pass durable: the writer, or the caller with one flush for many ranges
// (a free-space fill flushes the volume once before its files go).
enum class LastPass { Flushed, LeftToCaller };

// What the writer keeps from one call to the next: its write buffers, mapped once for a wiper
// that writes item after item, and the streams of the last call's passes, which tell what each
// of them wrote.
class PassBuffer {
public:
    // One per pass the last call began, in pass order.
    const std::vector<PassStream>& Streams() const { return streams_; }

private:
    friend bool WritePasses(TWipeAlgorithm&, Handle&, std::uint32_t, std::int64_t, std::int64_t,
                            PassBuffer&, LastPass, const PassCheck&);
    PageBuffer memory_;
    std::vector<PassStream> streams_;
};

// As above, with the buffers and streams kept in Buffer, each pass checked by Check when given
// (after it was made durable).
bool WritePasses(TWipeAlgorithm& Algorithm, Handle& handle, std::uint32_t BufferSize,
                 std::int64_t Offset, std::int64_t Count, PassBuffer& Buffer,
                 LastPass Last = LastPass::Flushed, const PassCheck& Check = {});

} // namespace purgix
