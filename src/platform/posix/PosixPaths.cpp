// Resolving the paths of calls that change things so that nobody who can change the folders
// on the way can redirect them: below the mount that holds a path no link is followed and no
// other mount is entered.
#include "LinuxSystem.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/openat2.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace purgix {

namespace {

std::string absolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd))
        return path;
    const std::string folder = cwd;
    return path.empty() || path == "." ? folder : (folder == "/" ? "" : folder) + "/" + path;
}

// The deepest mount point that path (absolute, no trailing '/') lies in. This runs for every
// call that changes a file, so the table is searched where it is kept, not copied.
std::string mountHolding(const std::string& path) {
    const auto table = CurrentMountTable();
    const std::string* holder = nullptr;
    for (const MountEntry& mount : table->mounts) {
        const std::string& point = mount.mountPoint;
        const bool contains =
            path.compare(0, point.size(), point) == 0 &&
            (point == "/" || path.size() == point.size() || path[point.size()] == '/');
        if (contains && (!holder || point.size() > holder->size()))
            holder = &point;
    }
    return holder ? *holder : "/";
}

} // namespace

std::shared_ptr<const MountTable> CurrentMountTable() {
    static std::mutex lock;
    static int watched = -1;
    static std::shared_ptr<const MountTable> table;
    static std::uint64_t readings = 0;
    // A forked child must not consume the change events of its parent's open table.
    static std::atomic<bool> forked{false};
    static std::once_flag registered;
    std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, [] { forked = true; }); });
    std::lock_guard<std::mutex> guard(lock);
    if (forked.exchange(false) || watched < 0) {
        if (watched >= 0)
            close(watched);
        watched = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        table.reset();
    }
    // The kernel marks the open table with POLLPRI once after every change.
    pollfd changed{watched, POLLPRI, 0};
    if (!table || watched < 0 || (poll(&changed, 1, 0) > 0 && changed.revents)) {
        auto fresh = std::make_shared<MountTable>();
        fresh->mounts = ReadMountInfo();
        fresh->generation = ++readings;
        table = std::move(fresh);
    }
    return table;
}

int OpenBeneathMount(const std::string& path, int flags, unsigned mode) {
    std::string full = absolutePath(path);
    while (full.size() > 1 && full.back() == '/')
        full.pop_back();
    const std::string mount = mountHolding(full);
    std::string rest = full.substr(mount.size());
    while (!rest.empty() && rest[0] == '/')
        rest.erase(0, 1);
    if (rest.empty())
        rest = ".";
    const int root = open(mount.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
        return -1;
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_BENEATH;
    const int fd = static_cast<int>(syscall(SYS_openat2, root, rest.c_str(), &how, sizeof how));
    const int err = errno;
    close(root);
    errno = err;
    return fd;
}

ParentFolder::ParentFolder(const std::string& path) {
    std::string entry = absolutePath(path);
    while (entry.size() > 1 && entry.back() == '/')
        entry.pop_back();
    if (entry == "/") {
        fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        name = ".";
        return;
    }
    const auto slash = entry.rfind('/');
    name = entry.substr(slash + 1);
    fd = OpenBeneathMount(slash == 0 ? "/" : entry.substr(0, slash), O_PATH | O_DIRECTORY);
}

ParentFolder::~ParentFolder() {
    if (fd >= 0)
        close(fd);
}

} // namespace purgix
