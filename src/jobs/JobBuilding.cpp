/*
 * Turns a selection into a TWipeRun. Each Build function walks its targets, asks groupFor for the
 * worker thread of a key (0 for files, a disk number, or a negative number when the disk is
 * unknown) and adds jobs through newJob. Groups keep the order in which their keys first appear,
 * and AllJobs flattens them in that order.
 */
#include "JobBuilding.h"

#include "platform/FormatSettings.h"
#include "storage/DeviceAccess.h"
#include "storage/DriveInfos.h"
#include "storage/FormatSize.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

namespace purgix {

namespace {

// A report is always written, whatever the settings say, and Verify is resolved for the job's
// kind. The log name passes through JobLogFileName, so it is made safe and unique. The returned
// job belongs to the thread.
TWipeJob& newJob(TWipeThread& thread, TWipeJobKind kind, const TJobSettings& settings,
                 const std::string& logName) {
    TWipeJob& job = thread.AddJob();
    job.Kind = kind;
    job.Settings = settings;
    job.Settings.WriteLog = true;
    job.Settings.Verify = EffectiveVerifyMode(settings.Verify, kind);
    job.SetLogFileName(JobLogFileName(settings.LogFolder, logName));
    return job;
}

// A disk's caption as its report's name carries it: no blanks or commas that a shell or a mail
// program would trip over, its size with a point and without grouping.
std::string reportCaption(const TDeviceInfo& disk) {
    // A decimal point whatever the user's locale, so that report names look alike everywhere.
    static const TFormatSettings plain{'.', 0};
    std::string caption;
    // Commas are dropped and blanks become underscores, so "a, b" becomes "a_b". The colon stays
    // here, but MakeFileNameSafe drops it when the report name is made.
    for (char c : DiskName(disk) + ": " + FormatSize(disk.DiskSize, plain))
        if (c != ',')
            caption += c == ' ' ? '_' : c;
    return caption;
}

// This is a linear search by key, and a new key is appended at the end. References stay valid when
// the vector grows, because each thread is held by a unique_ptr.
TWipeThread& groupFor(UiDispatcher& ui, TWipeRun& run, std::int32_t key) {
    for (auto& group : run.Groups)
        if (group.Key == key)
            return *group.Thread;
    run.Groups.push_back({key, std::make_unique<TWipeThread>(ui)});
    return *run.Groups.back().Thread;
}

} // namespace

std::vector<TWipeJob*> TWipeRun::AllJobs() const {
    std::vector<TWipeJob*> jobs;
    for (const auto& group : Groups)
        for (const auto& job : group.Thread->Jobs)
            jobs.push_back(job.get());
    return jobs;
}

// Non-ASCII bytes are kept as they are. For example, "C:\a/b?" becomes "C_a_b".
std::string MakeFileNameSafe(const std::string& Name) {
    std::string safe;
    for (char c : Name) {
        if (c == '/' || c == '\\')
            safe += '_';
        else if (std::string_view("*:?\"<>|").find(c) == std::string_view::npos)
            safe += c;
    }
    return safe;
}

std::string JobLogFileName(const std::string& LogFolder, const std::string& Name) {
    // LogFolder is joined without a separator, so it must end with '/'.
    return UniqueFileName(LogFolder + MakeFileNameSafe(Name));
}

std::string TodayText() {
    SYSTEMTIME now;
    platform().GetLocalTime(now);
    return DateToStr(now);
}

std::vector<std::string> ExpandFileTargets(const std::vector<std::string>& Paths) {
    std::vector<std::string> out;
    // Exact comparison: on these file systems a.txt and A.txt are two files to wipe.
    std::unordered_set<std::string> seen;
    // Duplicates across paths keep the position where they were first seen.
    for (const std::string& path : Paths)
        WalkFileSelection(path, [&](const std::string& entry) {
            if (seen.insert(entry).second)
                out.push_back(entry);
        });
    return out;
}

TWipeRun BuildFileJobs(UiDispatcher& Ui, const std::vector<std::string>& Targets,
                       const TJobSettings& Settings) {
    TWipeRun run;
    for (const std::string& target : Targets) {
        // Letters are compared without regard to case, so 'c' and 'C' share one job.
        const char letter = platform().DriveOfPath(target);
        // Every file job shares the thread of key 0.
        TWipeThread& thread = groupFor(Ui, run, 0);
        auto existing = std::find_if(thread.Jobs.begin(), thread.Jobs.end(), [&](const auto& job) {
            return std::toupper(static_cast<unsigned char>(job->DriveLetter)) ==
                   std::toupper(static_cast<unsigned char>(letter));
        });
        // A target on a drive that already has a job joins that job, and the order of targets is
        // kept.
        if (existing != thread.Jobs.end()) {
            (*existing)->Targets.push_back(target);
            continue;
        }
        TWipeJob& job = newJob(thread, jk_files, Settings, "Dateien-" + TodayText() + ".txt");
        job.DriveLetter = letter;
        job.Targets = {target};
    }
    return run;
}

TWipeRun BuildFreeSpaceJobs(UiDispatcher& Ui, const std::vector<char>& Letters,
                            const TJobSettings& Settings) {
    TWipeRun run;
    // Counts down, so each drive with an unknown disk gets its own key (-1, -2, ...). Such a key
    // never meets a disk number, which is never negative.
    std::int32_t unknownKey = -1;
    for (char letter : Letters) {
        std::int32_t type = -1, disk = -1, partition = -1;
        // A drive whose disk is unknown gets a thread of its own.
        const std::int32_t key =
            GetVolumeDeviceNumber(letter, type, disk, partition) && disk >= 0 ? disk : unknownKey--;
        TWipeThread& thread = groupFor(Ui, run, key);
        TWipeJob& job =
            newJob(thread, jk_freespace, Settings,
                   std::string("Freier_Speicher@") + letter + "-" + TodayText() + ".txt");
        job.DriveLetter = letter;
        // The target is the drive's root; letter D gives "D:\".
        job.Targets = {std::string(1, letter) + ":\\"};
    }
    return run;
}

TWipeRun BuildDiskJobs(UiDispatcher& Ui, const std::vector<TDeviceInfo*>& WholeDisks,
                       const std::vector<TDevicePartitionInformation*>& Areas,
                       const TJobSettings& Settings) {
    TWipeRun run;
    for (TDeviceInfo* disk : WholeDisks) {
        // Whole disks come first, so an area on a disk already taken whole joins that disk's
        // thread after its job.
        TWipeThread& thread = groupFor(Ui, run, disk->DiskNumber);
        TWipeJob& job =
            newJob(thread, jk_disk, Settings, reportCaption(*disk) + "-" + TodayText() + ".txt");
        job.Disks = {disk};
    }
    for (TDevicePartitionInformation* area : Areas) {
        TWipeThread& thread = groupFor(Ui, run, area->Device->DiskNumber);
        TWipeJob& job =
            newJob(thread, jk_partition, Settings,
                   "Datenträger" + std::to_string(area->Device->DiskNumber) + "_" +
                       std::to_string(area->PartitionNumber) + "-" + TodayText() + ".txt");
        job.Partitions = {area};
    }
    return run;
}

} // namespace purgix
