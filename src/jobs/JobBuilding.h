// Turning a selection into jobs on worker threads: all file jobs on one thread (one job per
// drive), free-space jobs on one thread per physical disk, disk and partition jobs on one
// thread per disk. Shared by the command line and the desktop program.
#pragma once

#include "WipeJob.h"

#include <memory>
#include <string>
#include <vector>

namespace purgix {

// A run: its threads in the order they are started, each with the key it was grouped by
// (the disk number; 0 for the file thread; negative for a drive whose disk is unknown).
struct TWipeRun {
    struct Group {
        std::int32_t Key = 0;
        std::unique_ptr<TWipeThread> Thread;
    };
    std::vector<Group> Groups;

    std::vector<TWipeJob*> AllJobs() const;
};

// What every job of a run shares: the settings each job carries, and where its report goes.
struct TJobSettings : TWipeSettings {
    TJobSettings() {
        ReinitDisk = true;
        Verify = vm_default;
    }
    std::string LogFolder; // ending with '/'
};

// "/" and "\" become "_"; "*", ":", "?", '"', "<", ">" and "|" are dropped.
std::string MakeFileNameSafe(const std::string& Name);
// The report file of a job: the name made safe, then unique in the folder.
std::string JobLogFileName(const std::string& LogFolder, const std::string& Name);
// Today in the user's short date format, as it goes into report names.
std::string TodayText();

// The entry step of the file list (WalkFileSelection) over every path, each entry once.
std::vector<std::string> ExpandFileTargets(const std::vector<std::string>& Paths);

// One job per drive letter holding that drive's targets in order, all on one thread. Every
// target must lie on a drive of the drive map.
TWipeRun BuildFileJobs(UiDispatcher& Ui, const std::vector<std::string>& Targets,
                       const TJobSettings& Settings);
// One job per drive letter, grouped by physical disk.
TWipeRun BuildFreeSpaceJobs(UiDispatcher& Ui, const std::vector<char>& Letters,
                            const TJobSettings& Settings);
// One job per whole disk; one job per partition or area (entries of their disk), one thread
// per disk.
TWipeRun BuildDiskJobs(UiDispatcher& Ui, const std::vector<TDeviceInfo*>& WholeDisks,
                       const std::vector<TDevicePartitionInformation*>& Areas,
                       const TJobSettings& Settings);

} // namespace purgix
