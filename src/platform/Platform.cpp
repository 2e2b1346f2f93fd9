/*
 * Supplies what no backend implements itself. It keeps the process-wide choice of platform, which
 * ScopedPlatform swaps and platform() reads, falling back to systemPlatform(). It holds the
 * default per-thread last error and maps reader faults to error codes. It builds whole-file read
 * and write helpers from the virtual calls and converts between SYSTEMTIME and FILETIME. It also
 * releases Handle and PageBuffer, always through the platform current at the moment of release.
 */
#include "Platform.h"

#include <algorithm>
#include <atomic>

namespace purgix {

namespace {

// One code per thread, shared by every Platform that keeps the base GetLastError and SetLastError.
thread_local std::uint32_t lastError = NO_ERROR;

std::atomic<Platform*> current{nullptr};

} // namespace

Platform& platform() {
    // Acquire pairs with the release stores in ScopedPlatform, so a thread that sees the
    // replacement also sees it fully constructed.
    Platform* p = current.load(std::memory_order_acquire);
    return p ? *p : systemPlatform();
}

// Each destructor restores exactly what its constructor saw, so nested scopes must end in reverse
// order of their start.
ScopedPlatform::ScopedPlatform(Platform& replacement) : previous_(current.load()) {
    current.store(&replacement, std::memory_order_release);
}

ScopedPlatform::~ScopedPlatform() {
    current.store(previous_, std::memory_order_release);
}

bool ReportRead(const ByteReader& bytes, bool ok) {
    if (ok)
        return true;
    switch (bytes.fault()) {
    case ReadFault::None:
        break; // the reader gave up without a reason: the last error stands
    case ReadFault::Unreadable:
        SetLastError(bytes.systemError());
        break;
    case ReadFault::PastEnd:
        SetLastError(ERROR_IO_DEVICE);
        break;
    case ReadFault::NoMemory:
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        break;
    case ReadFault::Damaged:
        SetLastError(ERROR_INVALID_PARAMETER);
        break;
    case ReadFault::NotFound:
        SetLastError(ERROR_FILE_NOT_FOUND);
        break;
    case ReadFault::NotSupported:
        SetLastError(ERROR_NOT_SUPPORTED);
        break;
    }
    return false;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    LINK_TARGET target;
    if (!platform().ResolveLinks(path, target))
        return false;
    // Folders, block devices and other kinds fail with ERROR_ACCESS_DENIED. A failed ResolveLinks
    // keeps its own error.
    if (target.kind != LINK_TARGET::lt_file) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // Opens the fully resolved path, since CreateFile itself never follows links. Sharing all
    // three modes lets other holders keep the file open.
    Handle file = platform().CreateFile(target.Path, GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
    if (!file)
        return false;
    // Built in a local so that bytes stays untouched on any failure. The handle closes through its
    // destructor on every return.
    std::string content;
    // Reads until ReadFile reports 0 bytes. A 150000-byte file takes reads of 65536, 65536 and
    // 18928 bytes, then one of 0.
    std::vector<std::byte> chunk(64 * 1024);
    for (;;) {
        std::uint32_t got = 0;
        if (!platform().ReadFile(file, chunk, got))
            return false;
        if (got == 0)
            break;
        content.append(reinterpret_cast<const char*>(chunk.data()), got);
    }
    bytes = std::move(content);
    return true;
}

bool WriteWholeFile(const std::string& path, std::string_view bytes) {
    Handle file = platform().CreateFile(platform().GetFinalPathName(path), GENERIC_WRITE, 0,
                                        CREATE_ALWAYS, 0);
    if (!file)
        return false;
    while (!bytes.empty()) {
        std::uint32_t written = 0;
        // At most 1 << 30 bytes per call, so the count fits the uint32_t. A 3 GiB string takes at
        // least three writes, and a partial write is resumed from where it stopped.
        const auto chunk =
            std::as_bytes(std::span(bytes.data(), std::min<std::size_t>(bytes.size(), 1u << 30)));
        if (!platform().WriteFile(file, chunk, written))
            return false;
        // Zero progress would otherwise loop forever.
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        bytes.remove_prefix(written);
    }
    // Flushes before closing. If the flush fails, && skips Close and the destructor closes the
    // file, with that result lost.
    return platform().FlushFileBuffers(file) && file.Close();
}

std::uint32_t Platform::GetLastError() {
    return lastError;
}

std::uint32_t Platform::SetErrorMode(std::uint32_t mode) {
    static std::atomic<std::uint32_t> errorMode{0};
    return errorMode.exchange(mode);
}

std::string Platform::VolumeSignatureAt(Handle&, std::int64_t, std::int64_t) {
    return {};
}

void Platform::SetLastError(std::uint32_t code) {
    lastError = code;
}

// Serves the entries FindFirst left in rec.pending, moving each Name out so every entry is handed
// out once. Past the last entry, ERROR_NO_MORE_FILES is both the result and the last error.
int Platform::FindNext(TSearchRec& rec) {
    if (rec.next >= rec.pending.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return static_cast<int>(ERROR_NO_MORE_FILES);
    }
    TSearchRec& entry = rec.pending[rec.next++];
    rec.Name = std::move(entry.Name);
    rec.Attr = entry.Attr;
    rec.Size = entry.Size;
    rec.Time = entry.Time;
    return 0;
}

void Platform::FindClose(TSearchRec& rec) {
    rec.pending.clear();
    rec.pending.shrink_to_fit();
    rec.next = 0;
}

namespace {

// Days since 1601-01-01 of a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Counts years from March so that the leap day falls last. For 1601-01-01: y=1600, era=4,
    // yoe=0, doy=306, doe=306, and 4*146097+306-584694 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 584694; // 584694: 0000-03-01 to 1601
}

void civilFromDays(std::int64_t days, int& y, unsigned& m, unsigned& d) {
    // Inverse of daysFromCivil. For day 0: 584694 gives era=4, doe=306, yoe=0, mp=10, so d=1, m=1,
    // y=1601.
    days += 584694;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

// 86400 seconds of 10^7 intervals each.
constexpr FILETIME kPerDay = 864000000000LL;

} // namespace

bool SystemTimeToFileTime(const SYSTEMTIME& time, FILETIME& fileTime) {
    if (time.wMonth < 1 || time.wMonth > 12 || time.wDay < 1 || time.wDay > 31 || time.wHour > 23 ||
        time.wMinute > 59 || time.wSecond > 59 || time.wMilliseconds > 999 || time.wYear < 1601)
        return false;
    const std::int64_t days = daysFromCivil(time.wYear, time.wMonth, time.wDay);
    // For 1601-01-02 00:00:01.500: 864000000000 + 10000000 + 5000000 = 864015000000. wDayOfWeek is
    // not read.
    fileTime = days * kPerDay +
               ((time.wHour * 60 + time.wMinute) * 60 + time.wSecond) * 10000000LL +
               time.wMilliseconds * 10000LL;
    return true;
}

bool FileTimeToSystemTime(FILETIME fileTime, SYSTEMTIME& time) {
    if (fileTime < 0)
        return false;
    const std::int64_t days = fileTime / kPerDay;
    std::int64_t rest = fileTime % kPerDay;
    int year = 0;
    unsigned month = 0, day = 0;
    civilFromDays(days, year, month, day);
    time.wYear = static_cast<std::uint16_t>(year);
    time.wMonth = static_cast<std::uint16_t>(month);
    time.wDay = static_cast<std::uint16_t>(day);
    time.wDayOfWeek = static_cast<std::uint16_t>((days + 1) % 7); // 1601-01-01 was a Monday
    time.wHour = static_cast<std::uint16_t>(rest / 36000000000LL);
    rest %= 36000000000LL;
    time.wMinute = static_cast<std::uint16_t>(rest / 600000000LL);
    rest %= 600000000LL;
    time.wSecond = static_cast<std::uint16_t>(rest / 10000000LL);
    time.wMilliseconds = static_cast<std::uint16_t>((rest % 10000000LL) / 10000);
    return true;
}

void OutputSystemError(std::uint32_t code) {
    platform().OutputDebugString(platform().FormatMessage(code));
}

Handle& Handle::operator=(Handle&& other) noexcept {
    if (this != &other) {
        Close();
        native_ = other.native_;
        traits_ = other.traits_;
        other.native_ = -1;
        other.traits_ = 0;
    }
    return *this;
}

// Clears the fields before calling CloseHandle, so a second Close returns false without a call,
// and a moved-from handle holds -1.
bool Handle::Close() {
    if (!valid())
        return false;
    std::intptr_t native = native_;
    native_ = -1;
    traits_ = 0;
    return platform().CloseHandle(native);
}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
    if (this != &other) {
        if (data_)
            platform().VirtualFree(data_, size_);
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

PageBuffer::~PageBuffer() {
    if (data_)
        platform().VirtualFree(data_, size_);
}

} // namespace purgix
