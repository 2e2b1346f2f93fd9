// Clocks, memory, the user and the console over Win32.
#include "WindowsPlatform.h"

#include <atomic>
#include <cstring>
#include <wininet.h>

namespace purgix {

using win32::Fail;
using win32::FailWith;
using win32::FromNative;
using win32::Narrow;
using win32::ToNative;
using win32::Wide;

// Takes the system's message for the code in the default language. Trailing line breaks are
// removed, an unknown code gives 'Error ' followed by the number, and the text is cut to 500
// bytes.
std::string WindowsPlatform::FormatMessage(std::uint32_t code) {
    wchar_t* text = nullptr;
    const DWORD size = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = size ? Narrow(std::wstring(text, size)) : std::string();
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    if (message.empty())
        message = "Error " + std::to_string(code);
    return message.substr(0, 500);
}

void WindowsPlatform::OutputDebugString(const std::string& text) {
    OutputDebugStringW(Wide(text).c_str());
}

void WindowsPlatform::GetLocalTime(SYSTEMTIME& time) {
    ::SYSTEMTIME now{};
    ::GetLocalTime(&now);
    // Copies field by field, in the order the native struct declares them.
    time = {now.wYear, now.wMonth,  now.wDayOfWeek, now.wDay,
            now.wHour, now.wMinute, now.wSecond,    now.wMilliseconds};
}

// Milliseconds since the system started, in 32 bits, so the count wraps after about 49.7 days.
std::uint32_t WindowsPlatform::GetTickCount() {
    return ::GetTickCount();
}

namespace {

// Atomic because the system runs console handlers on a thread of their own while the program may
// change the handler.
std::atomic<PHANDLER_ROUTINE> ctrlHandler{nullptr};

BOOL WINAPI onConsoleEvent(DWORD type) {
    const PHANDLER_ROUTINE handler = ctrlHandler.load();
    // Only Ctrl+C and window close reach the program's handler. FALSE passes every other event,
    // and every event when no handler is set, on to the next handler.
    if (!handler || (type != CTRL_C_EVENT && type != CTRL_CLOSE_EVENT))
        return FALSE;
    return handler(type) ? TRUE : FALSE;
}

} // namespace

bool WindowsPlatform::LocalFileTimeToFileTime(FILETIME local, FILETIME& utc) {
    const ::FILETIME in = ToNative(local);
    ::FILETIME out{};
    if (!::LocalFileTimeToFileTime(&in, &out))
        return Fail();
    utc = FromNative(out);
    return true;
}

bool WindowsPlatform::FileTimeToLocalFileTime(FILETIME utc, FILETIME& local) {
    const ::FILETIME in = ToNative(utc);
    ::FILETIME out{};
    if (!::FileTimeToLocalFileTime(&in, &out))
        return Fail();
    local = FromNative(out);
    return true;
}

void WindowsPlatform::Sleep(std::uint32_t milliseconds) {
    ::Sleep(milliseconds);
}

// The memory comes back zeroed and page-aligned, and the system rounds size up to whole pages. A
// failure records the error and returns an empty PageBuffer.
PageBuffer WindowsPlatform::VirtualAlloc(std::size_t size) {
    void* data = ::VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!data)
        return Fail(), PageBuffer();
    return {static_cast<std::byte*>(data), size};
}

// MEM_RELEASE frees the whole reservation and requires a size of 0, so the given size goes unused.
void WindowsPlatform::VirtualFree(std::byte* data, std::size_t) {
    ::VirtualFree(data, 0, MEM_RELEASE);
}

// If CoCreateGuid fails, 16 bytes from the system's preferred random generator are used instead.
std::array<std::uint8_t, 16> WindowsPlatform::CoCreateGuid() {
    std::array<std::uint8_t, 16> bytes{};
    GUID guid{};
    if (::CoCreateGuid(&guid) == S_OK)
        std::memcpy(bytes.data(), &guid, bytes.size());
    else
        BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                        BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    return bytes;
}

std::string WindowsPlatform::GetModuleFileName() {
    std::wstring path(32768, L'\0');
    // A failure returns 0, so the result is an empty string.
    const DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(size);
    return Narrow(path);
}

bool WindowsPlatform::GetUserIdentity(std::uint32_t& userId, std::string& userName,
                                      std::string& homeFolder) {
    wchar_t name[257] = {};
    // 257 units hold the longest user name plus its terminator.
    DWORD size = 257;
    if (!GetUserNameW(name, &size))
        return Fail();
    wchar_t profile[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, 0, profile) != S_OK)
        return FailWith(ERROR_PATH_NOT_FOUND);
    userId = 0; // Windows names users by SIDs, not numbers
    userName = Narrow(name);
    homeFolder = Narrow(profile);
    if (!homeFolder.ends_with('\\'))
        homeFolder += '\\';
    return true;
}

// The program runs as the person who started it (elevated, still their account): what it
// writes is theirs already.
bool WindowsPlatform::GiveFileTo(const std::string&, std::uint32_t) {
    return true;
}

bool WindowsPlatform::IsUserAnAdmin() {
    return ::IsUserAnAdmin();
}

bool WindowsPlatform::IsConsole(std::uint32_t stdHandle) {
    HANDLE handle = GetStdHandle(stdHandle);
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console, so a stream redirected to a file or a pipe gives
    // false.
    return handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// One handler at a time: the program has one way to end its work.
bool WindowsPlatform::SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, bool add) {
    // Adding installs onConsoleEvent with the system and replaces the stored handler. Removing
    // clears the stored handler only if it is the same one, and leaves onConsoleEvent installed,
    // where it then passes every event on.
    if (add) {
        ctrlHandler.store(handler);
        return ::SetConsoleCtrlHandler(onConsoleEvent, TRUE) || Fail();
    }
    PHANDLER_ROUTINE expected = handler;
    ctrlHandler.compare_exchange_strong(expected, nullptr);
    return true;
}

bool WindowsPlatform::InternetGetConnectedState() {
    DWORD flags = 0;
    return ::InternetGetConnectedState(&flags, 0);
}

// Created on the first call and shared by every later one.
Platform& systemPlatform() {
    static WindowsPlatform instance;
    return instance;
}

} // namespace purgix
