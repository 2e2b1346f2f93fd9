// Writes the passes of a stored method over a new file the way a file wipe does: unbuffered,
// with a buffer size of 51.2 MB. Used by bench/passwriter.
#include "engine/PassWriter.h"
#include "methods/MethodNames.h"
#include "methods/WipeAlgorithms.h"

#include <cstdio>
#include <cstdlib>
#include <string>

// Loads the method store given first, resolves the named method, creates the target file with
// write-through and no system caching, and hands the method, the handle, the 51,200,000-byte
// buffer, a 0 and the byte count to WritePasses. Exit code 2 means wrong usage or an unknown
// method. Exit code 1 means the store could not be loaded, the file could not be created, or a
// write failed.
int main(int argc, char** argv) {
    using namespace purgix;
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s STORE METHOD FILE BYTES\n", argv[0]);
        return 2;
    }
    TWipeAlgorithms algorithms;
    std::string error;
    try {
        algorithms.LoadFromFile(argv[1]);
    } catch (const MethodError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // On failure ResolveMethod returns null and leaves in error the text that is printed below.
    TWipeAlgorithm* method = ResolveMethod(algorithms, argv[2], error);
    if (!method) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    Handle file = platform().CreateFile(argv[3], GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS,
                                        FILE_FLAG_WRITE_THROUGH | FILE_FLAG_NO_BUFFERING |
                                            FILE_ATTRIBUTE_NORMAL);
    if (!file) {
        std::fprintf(stderr, "%s: %s\n", argv[3], platform().FormatMessage(GetLastError()).c_str());
        return 1;
    }
    // Text that is not a number yields 0 without any message, and the value is passed on
    // unchecked.
    const std::int64_t bytes = std::strtoll(argv[4], nullptr, 10);
    if (!WritePasses(*method, file, 51'200'000, 0, bytes)) {
        std::fprintf(stderr, "write failed: %s\n",
                     platform().FormatMessage(GetLastError()).c_str());
        return 1;
    }
    return 0;
}
