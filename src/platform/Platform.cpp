#include "Platform.h"

#include <atomic>

namespace purgix {

namespace {

thread_local std::uint32_t lastError = NO_ERROR;

PosixPlatform& systemPlatform() {
    static PosixPlatform instance;
    return instance;
}

std::atomic<Platform*> current{nullptr};

} // namespace

Platform& platform() {
    Platform* p = current.load(std::memory_order_acquire);
    return p ? *p : systemPlatform();
}

ScopedPlatform::ScopedPlatform(Platform& replacement) : previous_(current.load()) {
    current.store(&replacement, std::memory_order_release);
}

ScopedPlatform::~ScopedPlatform() {
    current.store(previous_, std::memory_order_release);
}

std::uint32_t Platform::GetLastError() {
    return lastError;
}

std::uint32_t Platform::SetErrorMode(std::uint32_t mode) {
    static std::atomic<std::uint32_t> errorMode{0};
    return errorMode.exchange(mode);
}

void Platform::SetLastError(std::uint32_t code) {
    lastError = code;
}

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
