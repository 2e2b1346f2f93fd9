/*
 * Reads back what a pass wrote and compares it with the bytes the pass stream says it meant, and
 * turns verify modes to and from text. VerifyRange does the reading: it opens a second, unbuffered
 * view of the written handle, reads in block-aligned chunks, counts differing bytes and, when a
 * read fails, narrows the failure down to one block by bisection. TPassVerifier wraps it for one
 * item: BeginItem resets it, Check runs after each pass, and Failure and Summary give the report
 * text.
 */
#include "Verify.h"

#include "LxWiper.h"

#include <algorithm>
#include <cstring>

namespace purgix {

namespace {

// Large enough for the device's speed, small enough that a job beside the pass writer's ring stays
// within a few MiB.
constexpr std::int64_t kReadChunk = 1 << 20;
// Unbuffered reads take whole blocks; a range of a file may end inside one.
constexpr std::int64_t kReadAlign = 4096;

// Builds the pass label used in both failure and summary texts, e.g. round 2 of 3 gives "Durchgang
// 2 von 3".
std::string passText(std::int32_t Round, std::int32_t PassCount) {
    return "Durchgang " + std::to_string(Round) + " von " + std::to_string(PassCount);
}

} // namespace

TVerifyMode EffectiveVerifyMode(TVerifyMode Mode, std::uint8_t JobKind) {
    // An explicit mode always wins; only vm_default depends on the job kind.
    if (Mode != vm_default)
        return Mode;
    return JobKind == jk_disk || JobKind == jk_partition ? vm_last : vm_off;
}

const char* VerifyModeName(TVerifyMode Mode) {
    // vm_default, and any value outside the enum, fall through to "default".
    switch (Mode) {
    case vm_off:
        return "off";
    case vm_last:
        return "last";
    case vm_all:
        return "all";
    case vm_default:
        break;
    }
    return "default";
}

bool ParseVerifyMode(const std::string& Text, TVerifyMode& Mode) {
    // Exact, case-sensitive match against the four names; Mode is left untouched when nothing
    // matches.
    for (const TVerifyMode m : {vm_default, vm_off, vm_last, vm_all})
        if (Text == VerifyModeName(m)) {
            Mode = m;
            return true;
        }
    return false;
}

// A Count of zero or less returns an ok result without opening anything. The second handle is
// opened with FILE_FLAG_NO_BUFFERING, so reads come from the medium rather than from the cache the
// write went through.
TVerifyResult VerifyRange(Handle& Written, std::int64_t Offset, std::int64_t Count,
                          const ExpectedBytes& Expected, const std::function<bool()>& KeepGoing) {
    TVerifyResult result;
    // Keeps any DifferentBytes already counted but replaces FirstOffset with the position of the
    // failed read.
    auto readFailed = [&](std::int64_t at, std::uint32_t error) {
        result.ReadFailed = true;
        result.Error = error;
        result.FirstOffset = at;
        return result;
    };
    if (Count <= 0)
        return result;
    Handle view = platform().ReOpenFile(Written, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        FILE_FLAG_NO_BUFFERING);
    // The chunk is Count rounded up to whole blocks, capped at kReadChunk: Count 10000 gives
    // 12288, so small ranges allocate little.
    const std::int64_t chunk =
        std::min(kReadChunk, (Count + kReadAlign - 1) / kReadAlign * kReadAlign);
    PageBuffer read = platform().VirtualAlloc(static_cast<std::size_t>(chunk));
    PageBuffer expected = platform().VirtualAlloc(static_cast<std::size_t>(chunk));
    if (!view.valid() || !read || !expected)
        return readFailed(Offset, GetLastError());
    if (platform().SetFilePointer(view, Offset, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
        GetLastError() != NO_ERROR)
        return readFailed(Offset, GetLastError());

    for (std::int64_t done = 0; done < Count;) {
        if (KeepGoing && !KeepGoing()) {
            result.Stopped = true;
            break;
        }
        const std::int64_t at = Offset + done;
        const std::int64_t want = std::min(chunk, Count - done);
        // Unbuffered reads must be whole blocks, so a tail of 100 bytes is requested as 4096; only
        // the first want bytes are compared.
        const auto request =
            static_cast<std::size_t>((want + kReadAlign - 1) / kReadAlign * kReadAlign);
        std::uint32_t got = 0;
        if (!platform().ReadFile(view, read.span().first(std::min(request, read.size())), got)) {
            // Halving the unread part names the first block that cannot be read in a few reads.
            const std::uint32_t error = GetLastError();
            // good counts blocks known readable from at, and the first bad block lies in [good,
            // bad). With 16 blocks and block 5 unreadable: reading 0..8 fails (bad 8), 0..4
            // succeeds (good 4), 4..6 fails (bad 6), 4..5 succeeds (good 5), so block 5 is
            // reported. Each probe rereads from the block at good.
            std::int64_t good = 0, bad = static_cast<std::int64_t>(request) / kReadAlign;
            while (bad - good > 1) {
                const std::int64_t middle = (good + bad) / 2;
                const auto size = static_cast<std::size_t>((middle - good) * kReadAlign);
                const bool readable =
                    platform().SetFilePointer(view, at + good * kReadAlign, FILE_BEGIN) !=
                        INVALID_SET_FILE_POINTER &&
                    platform().ReadFile(view, read.span().first(size), got) && got == size;
                (readable ? good : bad) = middle;
            }
            // The rounded-up request may reach past the range; the clamp keeps the reported byte
            // inside it.
            return readFailed(std::min(at + good * kReadAlign, Offset + Count - 1), error);
        }
        if (got == 0) // the range ends before its end: what lies there was never read
            return readFailed(at, ERROR_HANDLE_EOF);
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(got, want));
        const std::span<std::byte> meant = expected.span().first(n);
        Expected(at, meant);
        // memcmp settles the usual equal case in one call; only a differing chunk is scanned byte
        // by byte, and FirstOffset is kept from the first difference of the whole range.
        if (std::memcmp(read.data(), meant.data(), n) != 0)
            for (std::size_t i = 0; i < n; ++i)
                if (read.data()[i] != meant[i]) {
                    if (result.FirstOffset < 0)
                        result.FirstOffset = at + static_cast<std::int64_t>(i);
                    ++result.DifferentBytes;
                }
        done += static_cast<std::int64_t>(n);
        // A read that ended inside the range continues at the byte behind it, which unbuffered
        // access only takes on a block boundary.
        if (n < static_cast<std::size_t>(want) && n % kReadAlign != 0)
            return readFailed(Offset + done, ERROR_HANDLE_EOF);
    }
    return result;
}

void TPassVerifier::BeginItem() {
    failure_.clear();
    first_ = last_ = passCount_ = 0;
    stopped_ = false;
}

bool TPassVerifier::Check(Handle& Written, std::int32_t Round, std::int32_t PassCount,
                          std::int64_t Offset, std::int64_t Count, const ExpectedBytes& Expected) {
    // A pass the mode does not ask for passes unchanged; once a failure is recorded, later passes
    // are not read and keep returning false.
    if (!Wanted(Round, PassCount) || !failure_.empty())
        return failure_.empty();
    const TVerifyResult found = VerifyRange(Written, Offset, Count, Expected, KeepGoing);
    const std::string pass = passText(Round, PassCount);
    if (found.ReadFailed) {
        platform().OutputDebugString("read-back: " + platform().FormatMessage(found.Error));
        failure_ =
            "Prüfung von " + pass + ": Lesefehler bei Byte " + std::to_string(found.FirstOffset);
    } else if (found.DifferentBytes > 0) {
        failure_ = "Prüfung von " + pass + ": " + std::to_string(found.DifferentBytes) +
                   " Byte abweichend, erste Abweichung bei Byte " +
                   std::to_string(found.FirstOffset);
    }
    // A cancelled read still counts the pass as checked below, but Summary then reports the check
    // as cancelled.
    stopped_ = stopped_ || found.Stopped;
    // first_ stays 0 until some pass was read, which Summary uses to tell that nothing was
    // verified.
    if (first_ == 0 || Round < first_)
        first_ = Round;
    last_ = std::max(last_, Round);
    passCount_ = PassCount;
    return failure_.empty();
}

std::string TPassVerifier::Summary() const {
    // With vm_all over 3 passes and no difference, first_ 1 and last_ 3 give "Durchgänge 1 bis 3
    // von 3 ohne Abweichung geprüft".
    if (!failure_.empty() || first_ == 0)
        return {};
    if (stopped_)
        return "Prüfung abgebrochen";
    const std::string passes = first_ == last_ ? passText(last_, passCount_)
                                               : "Durchgänge " + std::to_string(first_) + " bis " +
                                                     std::to_string(last_) + " von " +
                                                     std::to_string(passCount_);
    return passes + " ohne Abweichung geprüft";
}

} // namespace purgix
