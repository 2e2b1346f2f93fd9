// The wipe engine: one wiper per job. Prepare loads the method and starts the report,
// Execute hands every target to its operation, Finish signs and writes the report.
#pragma once

#include "PassWriter.h"
#include "ProgressSink.h"
#include "methods/WipeAlgorithms.h"
#include "platform/Platform.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace purgix {

class TDeviceInfo;
class TDevicePartitionInformation;
struct TRecycleBookkeeping;

// The report file cannot be created or written.
class EngineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum TWipeJobKind : std::uint8_t { jk_disk = 0, jk_partition = 1, jk_files = 2, jk_freespace = 3 };

// The result of every wipe operation; the first failure of a job becomes its result.
enum class TWipeResult : std::int32_t {
    wrSuccess = 0,
    wrFailed = 1,
    wrNotFound = 2,
    wrNoClusterSize = 3,
    wrUnknownMethod = 4,
    wrCancelled = 5,
    wrCannotCreate = 6,
    wrSkipped = 7,
    wrDeviceError = 8
};
using enum TWipeResult;

// Whether the ranges a job overwrote are discarded afterwards; dm_default: on flash media.
enum TDiscardMode : std::int8_t { dm_default = -1, dm_off = 0, dm_on = 1 };

// Whether a whole-disk job has the drive erase itself instead of overwriting it, and how:
// sm_auto takes the first the drive offers of block erase, crypto erase and overwrite.
enum TSanitizeMode : std::int8_t { sm_none, sm_auto, sm_block, sm_crypto, sm_overwrite };

// What a job is told to do, carried whole from the job's builder through the job to its wiper.
struct TWipeSettings {
    std::string AlgorithmFile;
    std::string AlgorithmGUID;
    bool WriteLog = false;
    bool ReinitDisk = false;
    bool WipeClusterTips = true;
    bool WipeDeletedNames = true;
    // Which passes are read back and compared; vm_default as the job's kind has it.
    TVerifyMode Verify = vm_off;
    TDiscardMode Discard = dm_default;
    TSanitizeMode Sanitize = sm_none;
};

class TLxWiper;

// Arguments: wiper, the target as given, its result code, user data. True cancels.
using TWipeItemDoneCallback = std::function<bool(TLxWiper& Wiper, const std::string& Item,
                                                 TWipeResult Result, void* UserData)>;

class TLxWiper {
public:
    TLxWiper();
    ~TLxWiper();
    TLxWiper(const TLxWiper&) = delete;
    TLxWiper& operator=(const TLxWiper&) = delete;

    // Settings, written before Prepare.
    std::string LogFileName;
    std::vector<std::string> Targets;
    TWipeJobKind JobKind = jk_files;
    TWipeSettings Settings;
    std::vector<TDeviceInfo*> Disks;                      // not owned
    std::vector<TDevicePartitionInformation*> Partitions; // not owned
    void* UserData = nullptr;
    TWipeItemDoneCallback OnItemDone;
    // Progress is stored here after every write (none: not shown), and the stop is read there:
    // a stop ends the job within the write under way.
    TProgressSink* Sink = nullptr;
    std::stop_token Stop;
    // Called before every chunk and every item; returns when the job may go on. A paused job
    // waits here, between two writes.
    std::function<void()> PauseGate;

    // State.
    std::map<std::string, std::string> ClusterSizes; // volume root -> bytes per cluster
    bool Prepared = false;
    TWipeAlgorithms Algorithms;
    TWipeAlgorithm* Algorithm = nullptr;
    std::string LogHeader, LogSucceeded, LogFailed;
    std::int64_t TotalBytes = 0;
    std::int64_t DoneBytes = 0;
    std::int64_t ItemDoneBytes = 0;
    // What the earlier ranges of a file with holes took, before the range being written.
    std::int64_t ItemBaseBytes = 0;
    bool Cancelled = false;
    std::string CurrentItem;
    TWipePhase Phase = phFiles;
    // Free space the fills of the job could not reach, in bytes.
    std::int64_t NotReachedBytes = 0;

    // Raises MethodError for a malformed store or a method that is not usable, before anything
    // is touched; EngineError when the report cannot be created.
    TWipeResult Prepare();
    TWipeResult Execute();
    void Finish();

    void LogHeaderLine(const std::string& Line);
    void LogSuccess(const std::string& Line);
    void LogError(const std::string& Line);
    // The item that is about to be written, named in the report file while the job runs, so
    // that a job that never ends leaves it behind.
    void UnderWay(const std::string& Item);
    // The two lines of a cancel inside an item operation.
    void LogUserCancel();
    // Runs Operation on every stream of the list, the last listed first (the main stream, listed
    // first, comes last), until one fails or the user cancels: its result, or 5 on a cancel.
    TWipeResult ForEachStream(const std::vector<std::string>& Streams,
                              const std::function<TWipeResult(const std::string&)>& Operation);

    // File wiping.
    // The item's report (its report line, OnItemDone) waits for ReportRemovals.
    TWipeResult WipeFile(const std::string& Path);
    // Makes the removals of the items wiped since the last call reach the volume, one flush per
    // folder, and only then reports the items: a report must not name a deletion that a power
    // cut undoes. wrFailed when a folder could not be written (its items are then failed too).
    TWipeResult ReportRemovals();
    TWipeResult OverwriteFile(const std::string& FileName, const std::string& StreamName,
                              bool Truncate, bool RoundToCluster,
                              LastPass Last = LastPass::Flushed);
    void ListStreams(const std::string& FileName, std::vector<std::string>& List);
    // wrSkipped, with the name it has then, where moving its name would damage other data.
    TWipeResult RenameRandomly(const std::string& Path, std::string& FinalPath);
    // OverwriteDeletedLongNames (FAT) or OverwriteNtfsNamesLeft (NTFS) for the folders holding
    // the targets that are still there, once every target is done. 0, or 1 when some names stay.
    TWipeResult OverwriteNamesLeftInParents();
    // What a recycle bin keeps about a wiped item of it: its own file wiped like the item, its
    // record of a shared index overwritten with the passes and left empty.
    TWipeResult WipeRecycleBookkeeping(const TRecycleBookkeeping& Bookkeeping);

    // Free space: the fill, with cluster tips before and deleted names around it.
    TWipeResult WipeFreeSpace(char DriveLetter);
    bool UncompressFolder(const std::string& Folder);
    // Once the fill files are gone: the volume's free space discarded (on flash media unless
    // the settings say otherwise), so that the drive erases what it keeps of the old blocks.
    void TrimFreeSpace(char DriveLetter);

    // Cluster tips: the slack behind the data of every stream of every file.
    std::int64_t TipsTotalBytes = 0;
    TWipeResult WipeDriveSlack(char DriveLetter);
    TWipeResult WipeFolderSlack(const std::string& Folder);
    TWipeResult WipeFileSlack(const std::string& FileName);
    TWipeResult WipeStreamSlack(const std::string& FileName, const std::string& StreamName);

    // Names of deleted files.
    TWipeResult WipeFatDeletedNames(char DriveLetter);
    // 1 when a gap between the folder's clusters kept the names from the entries behind it.
    TWipeResult FillFolderEntries(const std::string& Folder,
                                  std::vector<std::string>& CreatedFiles);
    // New names take the free entries of Folder and go again; the folder keeps its times.
    // False when some were out of reach; Removed tells whether every new name went again.
    bool OverwriteFreeEntries(const std::string& Folder, bool& Removed);
    TWipeResult WipeNtfsDeletedNames(char DriveLetter);
    // The FAT server in user space moves a renamed entry to a free place of its choosing and
    // leaves the old name behind: new names take every free entry of Folder that still holds
    // a piece of a name, and go again. False when some stay out of reach.
    bool OverwriteDeletedLongNames(const std::string& Folder);
    // The same server deletes a name that lies across two clusters of its folder that do not
    // follow each other on the volume in the wrong place: it marks the entries in the cluster
    // behind the first, which another file or folder owns, and leaves the real ones alive.
    // Whether the name of Path lies so.
    bool FatNameAcrossGap(const std::string& Path);
    // Before Path is renamed there: names of ours (added to Taken) in the free entries in front
    // of a gap that the new name would otherwise be laid across.
    void TakeEntriesBeforeGap(const std::string& Path, std::vector<std::string>& Taken);
    // NTFS keeps deleted names, and data, in the unused parts of folder indexes and of file
    // records. New entries in every folder of the volume and a growing stream of each folder,
    // and of each file whose record holds such a part, write over them. 0, 1 when a folder
    // or file could not be done, 5 when the user cancelled.
    TWipeResult WipeNtfsFolderIndexes(char DriveLetter);
    // The same for one folder of a files job, whose index may keep a wiped entry's old name
    // where the entries moved; the folder keeps its times. False when it could not be done.
    bool OverwriteNtfsNamesLeft(const std::string& Root, const std::string& Folder,
                                std::int64_t RecordSize);

    // A volume's journal keeps copies of what the steps before destroyed (names, attribute
    // values, small files, with some mount options file data): overwritten once the job's other
    // steps on the volume mounted at Root are done. 0, 1 when it could not be; no line where
    // there is none.
    TWipeResult WipeVolumeJournal(const std::string& Root);

    // Disks, partitions and unpartitioned areas: every pass over the byte range of the device.
    TWipeResult WipeDevice(TDeviceInfo& Device, char DriveLetter, std::int64_t Offset,
                           std::int64_t Length, bool WholeDisk);
    // After a complete overwrite (and its read-back): the range is discarded, so that flash
    // erases the blocks it keeps in reserve; a failure leaves the overwrite as it was.
    void DiscardWritten(const TDeviceInfo& Device, Handle& Written, std::int64_t Offset,
                        std::int64_t Length);
    // A whole disk erased by its own controller's sanitize command, its progress polled and its
    // end read back from the drive: success only when the drive confirms it.
    TWipeResult SanitizeDisk(TDeviceInfo& Device);
    bool DeleteDriveLayout(Handle& Disk);
    // One MBR partition of type 0x0B from 1 MiB to the end of the disk.
    bool InitializeDisk(Handle& Disk);

    // The cluster size stored for a drive, or for the volume mounted at Root; 0 when unknown.
    std::uint32_t ClusterSizeOf(char DriveLetter) const;
    std::uint32_t ClusterSizeAt(const std::string& Root) const;

protected:
    // Stores the progress of the item under way in the sink; true when the job is to stop, which
    // also sets Cancelled. Within a share of the job (see beginShare) JobDone of JobTotal are the
    // step's own figures, stored as the job's.
    bool ReportProgress(const std::string& Item, std::int32_t Pass, std::int32_t PassCount,
                        std::int64_t PassDone, std::int64_t PassTotal, std::int64_t JobDone,
                        std::int64_t JobTotal);
    // The pass writer's progress after every write.
    void HandleProgress(TWipeAlgorithm& Sender, std::int32_t Round, std::int32_t PassCount,
                        std::int64_t Done, std::int64_t Total, bool& Cancel);
    // Sets the phase and routes the method's progress here before an item writes.
    void BeginItem(TWipePhase ItemPhase);

private:
    void fillClusterSizes();
    // How many names of each chosen file with several names are among the targets, counted
    // before the first is touched (removing names lowers the link count): a file is overwritten
    // only while every name it has is chosen. Key: volume and file index.
    void countChosenNames();
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint32_t> chosenNames_;
    // The identity (volume, file index) of every target as the job finds it at its start,
    // taken without following a link.
    void recordTargets();
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> listedIds_;
    // Whether Path now names another file than at the start (Now: what it names), or cannot be
    // reached because a link or another mount is on its way (Now null); reports it.
    bool reportSwapped(const std::string& Path, const BY_HANDLE_FILE_INFORMATION* Now);
    // New files in Folder until the entries of its index have reached what its blocks held
    // behind them and the index took a further block; false when that could not be done.
    // Progress runs before each file.
    bool fillNtfsFolderIndex(const std::string& Root, const std::string& Folder,
                             std::vector<std::string>& CreatedFiles,
                             const std::function<void()>& Progress);
    // A stream of Path grown until it no longer fits the record: the record's unused tail is
    // written on the way.
    bool fillNtfsRecordTail(const std::string& Path, std::int64_t RecordSize,
                            std::vector<std::string>& CreatedFiles);
    // Both of the above for a folder: its index, then its record.
    bool fillNtfsFolder(const std::string& Root, const std::string& Folder, std::int64_t RecordSize,
                        std::vector<std::string>& CreatedFiles,
                        const std::function<void()>& Progress);
    // The same for every file of Folder whose record holds something behind its used part,
    // which keeps its times and attributes; false when one could not be done.
    bool fillNtfsFileRecordTails(const std::string& Root, const std::string& Folder,
                                 std::int64_t RecordSize, std::vector<std::string>& CreatedFiles,
                                 const std::function<void()>& Progress);

    // The report's header lines of a disk: what it is, through which device it is written.
    void logDeviceHeader(const TDeviceInfo& Device, const std::string& Path);
    // Opens a disk or partition for writing; null, with the report's line, when it cannot be.
    Handle openDevice(const std::string& Path, const std::string& Prefix);
    // Claims a whole disk for this job alone; false, with the reason in Refusal, while anything
    // else holds it.
    bool claimDisk(Handle& Disk, const std::string& Path, std::string& Refusal);
    // A whole disk after its wipe: a new table when it was complete and the job asks for one,
    // else the line that it stays without.
    void reinitDisk(const TDeviceInfo& Device, Handle& Disk, bool Complete);
    // The read-back of the passes written through Written, as the job's mode asks; none when off.
    PassCheck readBack(Handle& Written);
    // Between two reads of a read-back: the pause gate, progress and the stop.
    bool keepReading();
    // How an item that was wiped was read back, as a report line; empty when it was not.
    std::string verifiedLine(const std::string& Item) const;
    void logVerified(const std::string& Item);
    // Why writing Item failed: what its read-back found, else Otherwise.
    std::string writeFailure(const std::string& Otherwise) const {
        return verifier_.Failure().empty() ? Otherwise : " (" + verifier_.Failure() + ")";
    }
    // Bytes per NTFS file record of the volume mounted at Root, 0 when it is not NTFS; read once
    // per job.
    std::int64_t ntfsRecordSize(const std::string& Root);
    std::map<std::string, std::int64_t> ntfsRecordSizes_;
    // The file systems the items of a files job live on, as found when it was prepared: their
    // mounts, in the order of the items, and those mounted read-only, where nothing is written.
    std::vector<std::string> fileVolumes_;
    std::set<std::string> readOnlyVolumes_;
    // OverwriteNtfsNamesLeft or OverwriteDeletedLongNames, as the folder's volume needs.
    bool overwriteNamesLeft(const std::string& Folder);
    // The entries of a FAT12/16 folder served in user space, in State; null for every other
    // folder, which is asked once.
    const FatFolderEntries* fatFolderWithGaps(const std::string& Folder, FatFolderEntries& State);
    std::set<std::string> noFatGaps_;
    // The passes over a stream small enough to lie in its NTFS record, at its exact length:
    // rounded up to a cluster, the first pass would move it out and leave its bytes behind.
    bool overwriteInRecord(Handle& File, const std::string& Root, std::int64_t Size,
                           std::uint32_t BufferSize);
    // Removes the named streams of a wiped file and writes over what its NTFS record keeps
    // behind its used part (data that lay in it, names of streams); for a folder, the left-overs
    // of its index. True where there is nothing to do.
    bool clearNtfsRecord(const std::string& Path, bool Folder);
    struct PendingItem {
        std::string path;
        TWipeResult result;
        std::string removedFrom; // the folder to flush; empty when nothing was removed
        std::string successLine;
        std::string verifiedLine;
        bool settled = false; // flushed and in the report, not yet told
    };
    std::vector<PendingItem> pendingItems_;
    // Flushes the folders of the waiting items and writes their report lines; then tells them.
    TWipeResult settleRemovals();
    void notifyItems();
    // While the job runs the report file holds its interim form: the lines logged since Prepare
    // began it, appended as signed records; the finished report replaces it.
    void beginInterimReport();
    void appendToInterimReport(const std::string& Lines, bool Durable = false);
    void writeReport();

    Handle logStream_;
    TPassVerifier verifier_;
    // What the pass writer reported last, repeated while a pass is read back.
    std::int32_t lastRound_ = 0, lastPassCount_ = 0;
    std::int64_t lastTotal_ = 0;
    PassBuffer passBuffer_; // shared by the items of the job, which write one after another
    // What each step of a free-space target counts in the job's total, fixed when the job is
    // prepared, so that the total stays what it was while the volume fills.
    struct FreeSpaceWork {
        std::int64_t Tips = 0;  // bytes in use, walked for their cluster tips
        std::int64_t Fill = 0;  // free bytes times passes
        std::int64_t Names = 0; // the deleted names and the journal, which count no bytes
        std::int64_t Journal = 0;
        std::int64_t Sum() const { return Tips + Fill + Names + Journal; }
    };
    std::map<char, FreeSpaceWork> freeSpaceWork_; // by lower-case drive letter
    FreeSpaceWork planFreeSpace(char DriveLetter) const;
    FreeSpaceWork plannedFreeSpace(char DriveLetter) const;
    TWipeResult freeSpaceSteps(char DriveLetter, const FreeSpaceWork& Work);
    // A free-space job runs steps that measure their progress each in their own way: each fills
    // the next Size of the job's progress, from where the one before ended. The step's figures
    // (done of total) count as the share's fraction of Size, or where Bytes, as the bytes written
    // since the share began. Before the first share the figures pass as they are.
    void beginShare(std::int64_t Size, bool Bytes = false);
    std::int64_t shareEnd() const { return share_.Size < 0 ? 0 : share_.Base + share_.Size; }
    struct JobShare {
        std::int64_t Base = 0;
        std::int64_t Size = -1; // none
        bool Bytes = false;
        std::int64_t Origin = 0; // DoneBytes when a share of bytes began
    };
    JobShare share_;
    std::int64_t jobDone_ = 0; // the most the job has reported: it never goes back
    std::size_t endTimeOffset_ = 0;
    bool hasHeader_ = false;
    bool interim_ = false;
    std::string interimChain_; // signature of the last record
    std::string underWay_;
};

// Helpers of file wiping that need no wiper.
bool IsUnsupportedFile(std::uint32_t Attributes);
// The folder that holds the entry Path names (a folder path ends with '/'), "./" for a bare name.
std::string ParentFolderOf(const std::string& Path);
bool IsProtectedSystemFile(const std::string& FileName);
std::int64_t GetFileSize64(const std::string& FileName);
// The ranges of a file's first Count bytes that hold blocks, in whole clusters: what a wipe
// overwrites. The whole range where the file system cannot tell.
std::vector<FILE_ALLOCATED_RANGE_BUFFER> WrittenRanges(Handle& File, std::int64_t Count,
                                                       std::int64_t Cluster);
// The bytes a wipe of the file overwrites in each pass.
std::int64_t WrittenBytes(const std::string& FileName, std::int64_t Cluster);
std::int64_t CeilInt64(double X);
// Names this program gives its own temporary files: fill files and the long random names of
// the record step.
bool IsOwnTemporaryFile(const std::string& name);
// Whether the NTFS record of Path holds bytes behind its used part: left there by data that
// moved to clusters or by attributes that went. Empty when the record cannot be read.
std::optional<bool> NtfsRecordTailUsed(const std::string& Root, const std::string& Path);
// Why the names and attribute values of deleted files on the volume mounted at Root stay where
// no new entry reaches them, as a report says it; empty where new entries take their place.
// XFS keeps them in its folder blocks and freed inodes.
std::string NamesOutOfReach(const std::string& Root);
// Whether the volume mounted at Root is mounted read-only: nothing is written to it, not even
// what the file system itself would write on request (its journal, a trim).
bool MountedReadOnly(const std::string& Root);
inline constexpr const char* kReadOnlyVolume =
    " => schreibgeschützt eingehängt: nichts auf dem Datenträger geändert.";
// How a report names the volume mounted at Root: the drive letter the map gives its file
// system ("T:\"), else its mount point.
std::string ReportVolumeName(const std::string& Root);
bool ResetFileTimes(Handle& handle);
// The user who started the program, for reports.
std::string ReportUserName();
// The flush of the volume holding Path, or where the system has none, FlushOwn's of what was
// written.
bool FlushVolumeOr(const std::string& Path, const std::function<bool()>& FlushOwn);
// Flushes a file or folder through a handle of its own.
bool FlushPath(const std::string& Path);

} // namespace purgix
