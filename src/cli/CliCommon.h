// What every command of purgix-cli shares: the global options and the exit codes.
#pragma once

#include <string>

namespace purgix {
class TDeviceInfo;
class TDevicePartitionInformation;
class TWipeAlgorithm;
} // namespace purgix

namespace purgix::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct GlobalOptions {
    std::string drives;
    std::string logDir;
    std::string method;
    std::string methodGUID; // the method resolved, once, before any job is built
    std::string verify;     // off, last or all; empty: as the job's kind has it
    // Discard what disk, partition and free-space jobs overwrote; neither: on flash media.
    bool discard = false;
    bool noDiscard = false;
    bool json = false;
    bool quiet = false;
    bool yes = false;
};

// Prints "purgix-cli: message" on stderr and returns code.
int Fail(int code, const std::string& message);

// Why a disk did not open: the rights a user lacks, or, for root, the system's own refusal (a
// container, a device not meant to be opened).
std::string DiskAccessDenial();

// A disk as the terminal names it: its model and its size in the terminal's number format.
std::string TerminalDiskCaption(const TDeviceInfo& disk);
// An entry of a disk's layout and a method as the terminal names them, in its language.
std::string TerminalItemCaption(const TDevicePartitionInformation& item);
std::string TerminalMethodName(const TWipeAlgorithm& method);

} // namespace purgix::cli
