/*
 * Runs a wipe job from start to end. Prepare loads the method, opens the log file, writes the
 * report header and works out the job's total bytes. Execute hands each target to the disk,
 * partition, file or free-space routines, keeping the first failure as the result. Finish writes
 * the finished report and tells the handler about each item. Log lines collect in three buffers
 * (header, failed, succeeded) and, while an interim report is active, also go straight into the
 * open log file. Progress from the method's callback passes through HandleProgress to
 * ReportProgress, which maps it onto the job's current share. Execute refuses to run until Prepare
 * has succeeded.
 */
#include "LxWiper.h"

#include "PassWriter.h"
#include "WipeLog.h"
#include "platform/FormatSettings.h"
#include "storage/DeviceAccess.h"
#include "storage/DriveInfos.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <string_view>

namespace purgix {

namespace {

// Used as the key of freeSpaceWork_, so 'E' and 'e' find the same plan; the cast to unsigned char
// keeps tolower away from negative values, which it does not accept.
char lowerLetter(char letter) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
}

std::string nowText() {
    SYSTEMTIME now;
    platform().GetLocalTime(now);
    return DateTimeToStr(now);
}

} // namespace

TLxWiper::TLxWiper() = default;
TLxWiper::~TLxWiper() = default;

namespace {

// A file name may hold line breaks; in the report they would forge lines of their own.
std::string reportLine(const std::string& line) {
    // Every byte below 0x20, including CR, LF and tab, becomes '?' before the CRLF is added, so
    // each call yields exactly one report line: "a\nb" becomes "a?b\r\n".
    std::string out = line;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20)
            c = '?';
    return out + "\r\n";
}

} // namespace

namespace {

// Every line of Lines with Prefix in front: the interim report names the section of each.
std::string prefixed(std::string_view Prefix, const std::string& Lines) {
    std::string out;
    // Cuts Lines at each CRLF and prefixes every piece; a last piece without CRLF still gets one,
    // and an empty input gives an empty output. With prefix "P: ", "x\r\ny\r\n" becomes "P:
    // x\r\nP: y\r\n": the pieces end at 1 and 4, and start then moves to 3 and 6, which is the
    // size.
    for (std::size_t start = 0; start < Lines.size();) {
        const std::size_t end = std::min(Lines.find("\r\n", start), Lines.size());
        out += Prefix;
        out.append(Lines, start, end - start);
        out += "\r\n";
        start = end + 2;
    }
    return out;
}

constexpr std::string_view kFailedPrefix = "Nicht gelöscht: ";
constexpr std::string_view kSucceededPrefix = "Gelöscht: ";

bool writeAll(Handle& File, std::string_view Content) {
    // WriteFile may take only part of the bytes, so the loop resumes at the first unwritten one; a
    // count of zero counts as failure so the loop cannot spin forever.
    for (std::size_t written = 0; written < Content.size();) {
        std::uint32_t n = 0;
        const auto rest = std::as_bytes(std::span(Content)).subspan(written);
        if (!platform().WriteFile(File, rest, n) || n == 0)
            return false;
        written += n;
    }
    return true;
}

} // namespace

void TLxWiper::LogHeaderLine(const std::string& Line) {
    LogHeader += reportLine(Line);
    appendToInterimReport(reportLine(Line));
}
// The buffers hold lines without a prefix, because beginInterimReport adds the section prefix when
// it copies them; the interim file gets the prefix at once.
void TLxWiper::LogSuccess(const std::string& Line) {
    LogSucceeded += reportLine(Line);
    appendToInterimReport(prefixed(kSucceededPrefix, reportLine(Line)));
}
void TLxWiper::LogError(const std::string& Line) {
    LogFailed += reportLine(Line);
    appendToInterimReport(prefixed(kFailedPrefix, reportLine(Line)));
}

// reportLine adds a CRLF; cutting the last two bytes keeps underWay_ as the bare, cleaned item
// text.
void TLxWiper::UnderWay(const std::string& Item) {
    underWay_ = reportLine(Item);
    underWay_.resize(underWay_.size() - 2);
    appendToInterimReport(std::string(kInterimUnderWay) + underWay_ + "\r\n");
}

// Only with an open log file. The first record holds the header, the targets and every line logged
// so far, each in its section. interim_ must be set before the append, or appendToInterimReport
// would return without writing. That first record is flushed to the medium.
void TLxWiper::beginInterimReport() {
    if (!logStream_.valid())
        return;
    std::string start = std::string(kInterimFirstLine) + "\r\n" + LogHeader;
    auto target = [&start](const std::string& what) { start += reportLine("Ziel: " + what); };
    if (JobKind == jk_files || JobKind == jk_freespace)
        std::for_each(Targets.begin(), Targets.end(), target);
    for (const TDeviceInfo* disk : Disks)
        target(disk->Caption + " (" + disk->DevicePath + ")");
    for (const TDevicePartitionInformation* partition : Partitions)
        if (partition->Device)
            target(partition->Device->Caption + " (" + partition->Device->DevicePath +
                   "), Bereich ab Byte " + std::to_string(partition->StartingOffset) + ", " +
                   std::to_string(partition->PartitionLength) + " Byte");
    start += prefixed(kFailedPrefix, LogFailed) + prefixed(kSucceededPrefix, LogSucceeded);
    interimChain_.clear();
    interim_ = true;
    appendToInterimReport(start, true);
}

// Records are built by InterimRecord, which also receives interimChain_, cleared whenever a new
// interim report begins.
void TLxWiper::appendToInterimReport(const std::string& Lines, bool Durable) {
    if (!interim_)
        return;
    if (writeAll(logStream_, InterimRecord(Lines, interimChain_)) &&
        (!Durable || platform().FlushFileBuffers(logStream_)))
        return;
    // The job goes on: the finished report still says what it did, and that this was missing.
    interim_ = false;
    LogError("Zwischenstand des Protokolls konnte nicht geschrieben werden: " +
             platform().FormatMessage(GetLastError()));
}

// settleRemovals logs the items removed before the cancel ahead of the cancel lines.
void TLxWiper::LogUserCancel() {
    // What was removed before the cancel stands before it.
    settleRemovals();
    LogHeaderLine("Vorgang wurde vom Benutzer abgebrochen");
    LogSuccess("VORGANG WURDE VOM BENUTZER ABGEBROCHEN");
}

TWipeResult
TLxWiper::ForEachStream(const std::vector<std::string>& Streams,
                        const std::function<TWipeResult(const std::string&)>& Operation) {
    // Streams are handled from last to first. The first result that is not wrSuccess ends the loop
    // and is returned; a cancel is checked only after an operation succeeds.
    for (auto stream = Streams.rbegin(); stream != Streams.rend(); ++stream) {
        if (const TWipeResult r = Operation(*stream); r != wrSuccess)
            return r;
        if (Cancelled) {
            LogUserCancel();
            return wrCancelled;
        }
    }
    return wrSuccess;
}

TLxWiper::FreeSpaceWork TLxWiper::plannedFreeSpace(char DriveLetter) const {
    // Returns the plan that Prepare stored for this letter; a letter without a plan gets a
    // value-initialised FreeSpaceWork.
    const auto found = freeSpaceWork_.find(lowerLetter(DriveLetter));
    return found == freeSpaceWork_.end() ? FreeSpaceWork{} : found->second;
}

std::uint32_t TLxWiper::ClusterSizeOf(char DriveLetter) const {
    return ClusterSizeAt(VolumeRootOf(DriveRoot(DriveLetter)));
}

// Parses the decimal text that fillClusterSizes stored. A missing root, empty text or any
// non-digit gives 0, which callers treat as an unknown cluster size. The check before each
// multiplication keeps size * 10 + 9 below 2^32: 400000000 still passes, and with one more digit
// it gives 4000000009, which fits, but any further digit returns 0.
std::uint32_t TLxWiper::ClusterSizeAt(const std::string& Root) const {
    const auto found = ClusterSizes.find(Root);
    if (found == ClusterSizes.end() || found->second.empty())
        return 0;
    std::uint32_t size = 0;
    for (char c : found->second) {
        if (!std::isdigit(static_cast<unsigned char>(c)) || size > 400000000)
            return 0;
        size = size * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return size;
}

// Each volume root gets one entry, however many targets lie on it. fileVolumes_ keeps file jobs'
// volumes in the order first seen; the read-only ones are remembered so that Prepare leaves out
// their bytes and Execute reports them.
void TLxWiper::fillClusterSizes() {
    ClusterSizes.clear();
    fileVolumes_.clear();
    readOnlyVolumes_.clear();
    for (const std::string& target : Targets) {
        // An item's file system is where it lives, whichever letter holds the path.
        const std::string root =
            JobKind == jk_files
                ? VolumeRootOf(target)
                : (target.empty() ? std::string() : VolumeRootOf(DriveRoot(target[0])));
        if (root.empty() || ClusterSizes.count(root))
            continue;
        ClusterSizes[root] = std::to_string(TDriveInfo(root).ClusterSize);
        if (JobKind != jk_files)
            continue;
        fileVolumes_.push_back(root);
        if (MountedReadOnly(root))
            readOnlyVolumes_.insert(root);
    }
}

// Throws EngineError when the log file cannot be created. It returns wrNotFound when the method
// file is missing or cannot be loaded, and wrUnknownMethod when no method has the GUID. In those
// cases Algorithm stays null and Prepared is not set.
TWipeResult TLxWiper::Prepare() {
    Algorithm = nullptr;
    logStream_.Close();
    hasHeader_ = false;
    interim_ = false;
    if (Settings.WriteLog) {
        logStream_ = platform().CreateFile(LogFileName, GENERIC_WRITE, 0, CREATE_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OWNER_ONLY);
        if (!logStream_.valid())
            throw EngineError("Das Protokoll " + LogFileName + " kann nicht angelegt werden: " +
                              platform().FormatMessage(GetLastError()));
        LogHeader.clear();
        LogSucceeded.clear();
        LogFailed.clear();
    }
    if (!FileExists(Settings.AlgorithmFile) || !Algorithms.LoadFromFile(Settings.AlgorithmFile))
        return wrNotFound;
    Algorithm = Algorithms.FindByGUID(Settings.AlgorithmGUID);
    if (!Algorithm)
        return wrUnknownMethod;
    Cancelled = false;
    pendingItems_.clear();

    // A disk its drive erases is not written with the method: the header names what is done.
    const bool sanitize = JobKind == jk_disk && Settings.Sanitize != sm_none;
    // endTimeOffset_ is passed here and again to InsertEndTime in writeReport, which adds the end
    // time to this header.
    LogHeader = ReportHeader(ReportUserName(),
                             sanitize ? "Bereinigung durch das Laufwerk" : Algorithm->Name,
                             nowText(), endTimeOffset_);
    hasHeader_ = true;
    Algorithm->RequireUsable();
    verifier_.Mode = sanitize ? vm_off : EffectiveVerifyMode(Settings.Verify, JobKind);
    // The verifier asks keepReading between reads, which also lets a pause or a cancel act during
    // the read-back.
    verifier_.KeepGoing = [this] { return keepReading(); };
    LogHeaderLine(std::string("Prüfung nach dem Überschreiben: ") +
                  (verifier_.Mode == vm_all    ? "jeder Durchgang, am Cache vorbei gelesen"
                   : verifier_.Mode == vm_last ? "letzter Durchgang, am Cache vorbei gelesen"
                                               : "keine"));

    DoneBytes = 0;
    TotalBytes = 0;
    NotReachedBytes = 0;
    share_ = {};
    jobDone_ = 0;
    if (JobKind == jk_files || JobKind == jk_freespace)
        fillClusterSizes();
    if (JobKind == jk_files) {
        recordTargets();
        countChosenNames();
    }
    switch (JobKind) {
    case jk_disk:
        for (const TDeviceInfo* disk : Disks)
            TotalBytes += disk->DiskSize;
        break;
    case jk_partition:
        for (const TDevicePartitionInformation* partition : Partitions)
            TotalBytes += partition->PartitionLength;
        break;
    case jk_files:
        for (const std::string& target : Targets)
            if (const std::string root = VolumeRootOf(target); !readOnlyVolumes_.count(root))
                TotalBytes += WrittenBytes(target, ClusterSizeAt(root));
        break;
    case jk_freespace:
        // Each free-space plan is computed once here and stored for WipeFreeSpace, so the progress
        // total and the shares later begun for each step come from the same figures.
        freeSpaceWork_.clear();
        for (const std::string& target : Targets)
            if (!target.empty()) {
                const FreeSpaceWork work = planFreeSpace(target[0]);
                freeSpaceWork_[lowerLetter(target[0])] = work;
                TotalBytes += work.Sum();
            }
        break;
    }
    // A free-space job counts the passes in the fill's part.
    if (!sanitize && JobKind != jk_freespace)
        TotalBytes *= Algorithm->Count();
    Prepared = true;
    // Called after Prepared is set and all header lines are logged, so the first interim record
    // already holds the whole header.
    beginInterimReport();
    return wrSuccess;
}

TWipeResult TLxWiper::Execute() {
    if (!Prepared)
        return wrNoClusterSize;
    TWipeResult result = wrSuccess;
    // Keeps the first failing result. It returns false to end the loop when the job was cancelled
    // or the step itself reported a cancel, and then logs cancelLine as a failure.
    auto step = [&](TWipeResult r, const std::string& cancelLine) {
        if (result == wrSuccess)
            result = r;
        if (Cancelled || r == wrCancelled) {
            LogError(cancelLine);
            return false;
        }
        return true;
    };
    switch (JobKind) {
    case jk_disk:
        for (TDeviceInfo* disk : Disks)
            if (!step(Settings.Sanitize != sm_none
                          ? SanitizeDisk(*disk)
                          : WipeDevice(*disk, '\0', 0, disk->DiskSize, true),
                      disk->Caption + " (Abbruch durch Anwender)"))
                break;
        break;
    case jk_partition:
        for (TDevicePartitionInformation* partition : Partitions) {
            if (!partition->Device) {
                step(wrNotFound, "");
                continue;
            }
            TDeviceInfo& disk = *partition->Device;
            if (!step(WipeDevice(disk, partition->DriveLetter, partition->StartingOffset,
                                 partition->PartitionLength, false),
                      disk.Caption + " Partition " + std::to_string(partition->PartitionNumber) +
                          " => (Abbruch durch Anwender)"))
                break;
        }
        break;
    case jk_files: {
        std::string folder;
        for (const std::string& target : Targets) {
            // A walk lists a folder's entries together: one flush for all of them, and before
            // the folder itself goes.
            if (ParentFolderOf(target) != folder) {
                folder = ParentFolderOf(target);
                if (const TWipeResult reported = ReportRemovals(); result == wrSuccess)
                    result = reported;
                if (Cancelled) {
                    LogError(target + " (Abbruch durch Anwender)");
                    break;
                }
            }
            if (!step(WipeFile(target), target + " (Abbruch durch Anwender)"))
                break;
        }
        if (const TWipeResult reported = ReportRemovals(); result == wrSuccess)
            result = reported;
        // Also after a cancel: the items done before it left their names and copies behind.
        if (const TWipeResult r = OverwriteNamesLeftInParents(); result == wrSuccess)
            result = r;
        // Checks each volume of a file job: read-only volumes only fail. The others are checked
        // for names out of reach and for copy-on-write, and their journal is overwritten.
        for (const std::string& root : fileVolumes_) {
            if (readOnlyVolumes_.count(root)) {
                LogError(ReportVolumeName(root) + kReadOnlyVolume);
                result = wrFailed;
                continue;
            }
            if (const std::string outOfReach = NamesOutOfReach(root); !outOfReach.empty()) {
                LogError(ReportVolumeName(root) + " => " + outOfReach);
                result = wrFailed;
            }
            if (!platform().OverwritesInPlace(root)) {
                LogError(ReportVolumeName(root) +
                         " => Dateisystem schreibt Änderungen an neue Stellen (Copy-on-Write): "
                         "alte Inhalte und Namen der Dateien bleiben im freien Speicherplatz, bis "
                         "er überschrieben wird.");
                result = wrFailed;
            }
            if (const TWipeResult r = WipeVolumeJournal(root); result == wrSuccess)
                result = r;
        }
        break;
    }
    case jk_freespace:
        for (const std::string& target : Targets)
            if (!step(target.empty() ? wrNotFound : WipeFreeSpace(target[0]),
                      target + " (Abbruch durch Anwender)"))
                break;
        break;
    }
    return result;
}

// Also false when the volume information cannot be read.
bool MountedReadOnly(const std::string& Root) {
    std::uint32_t flags = 0;
    return platform().GetVolumeInformation(Root, nullptr, nullptr, &flags, nullptr) &&
           (flags & FILE_READ_ONLY_VOLUME);
}

// Gives the first letter from A to Z whose volume root is Root; a volume that no letter reaches is
// named by its root.
std::string ReportVolumeName(const std::string& Root) {
    const std::uint32_t drives = platform().GetLogicalDrives();
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        if ((drives >> (letter - 'A') & 1) && VolumeRootOf(DriveRoot(letter)) == Root)
            return std::string(1, letter) + ":\\";
    return Root;
}

// An empty root fails. ERROR_NOT_SUPPORTED counts as success with no line logged, and
// ERROR_CALL_NOT_IMPLEMENTED fails with a line saying that the journal keeps deleted names.
// GetLastError is read only after EraseVolumeJournal has failed.
TWipeResult TLxWiper::WipeVolumeJournal(const std::string& Root) {
    const std::string root = Root.empty() ? Root : VolumeRootOf(Root);
    const std::string drive = ReportVolumeName(root.empty() ? Root : root) + " => ";
    if (!root.empty() && platform().EraseVolumeJournal(root)) {
        LogSuccess(drive + "Journal des Dateisystems überschrieben.");
        return wrSuccess;
    }
    if (!root.empty() && GetLastError() == ERROR_NOT_SUPPORTED)
        return wrSuccess;
    if (!root.empty() && GetLastError() == ERROR_CALL_NOT_IMPLEMENTED) {
        LogError(drive + "Journal des Dateisystems kann nicht überschrieben werden: es behält "
                         "Namen und Metadaten gelöschter Dateien.");
        return wrFailed;
    }
    LogError(drive + "Journal des Dateisystems konnte nicht überschrieben werden.");
    return wrFailed;
}

// Items settled by an earlier call are skipped, so each call handles only new ones. Within a call
// each folder is flushed once, and its outcome is kept in flushed or unwritten. When a folder's
// flush fails, every item removed from it turns wrFailed, and the handler later sees that. An item
// with no folder counts as written.
TWipeResult TLxWiper::settleRemovals() {
    std::set<std::string> flushed, unwritten;
    TWipeResult result = wrSuccess;
    for (PendingItem& item : pendingItems_) {
        if (item.settled)
            continue;
        item.settled = true;
        const std::string& folder = item.removedFrom;
        if (!folder.empty() && !flushed.count(folder) && !unwritten.count(folder))
            (platform().FlushFolder(folder) ? flushed : unwritten).insert(folder);
        if (unwritten.count(folder)) {
            LogError(item.path + " (Löschvorgang konnte nicht auf den Datenträger geschrieben "
                                 "werden)");
            item.result = wrFailed;
            result = wrFailed;
        } else if (!item.successLine.empty()) {
            LogSuccess(item.successLine);
            if (!item.verifiedLine.empty())
                LogSuccess(item.verifiedLine);
        }
    }
    return result;
}

void TLxWiper::notifyItems() {
    // Taking the list out before the handler calls empties pendingItems_ even if a handler throws,
    // so no item is told twice. A handler that returns true cancels the job.
    std::vector<PendingItem> items;
    items.swap(pendingItems_);
    for (const PendingItem& item : items)
        if (OnItemDone && OnItemDone(*this, item.path, item.result, UserData))
            Cancelled = true;
}

TWipeResult TLxWiper::ReportRemovals() {
    const TWipeResult result = settleRemovals();
    // Only once every line is in the report: a handler may throw.
    notifyItems();
    return result;
}

// Settles first so that the report holds every item's line; handlers are told only after the
// report has been written.
void TLxWiper::Finish() {
    Prepared = false;
    // Items a failure of the job left unreported still belong in its report, and are told only
    // once it is written.
    settleRemovals();
    writeReport();
    notifyItems();
}

void TLxWiper::writeReport() {
    if (!logStream_.valid())
        return;
    // No more interim records go into the file once the final report is being written.
    interim_ = false;
    if (hasHeader_)
        InsertEndTime(LogHeader, endTimeOffset_, nowText());
    const std::string content = CompleteReport(LogHeader, LogFailed, LogSucceeded);
    // Written beside it and put in its place at once: until then the interim form stands.
    logStream_.Close();
    const std::string written = LogFileName + ".neu";
    Handle stream = platform().CreateFile(written, GENERIC_WRITE, 0, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OWNER_ONLY);
    if (!stream.valid() || !writeAll(stream, content) || !platform().FlushFileBuffers(stream) ||
        !stream.Close() || !platform().ReplaceFile(written, LogFileName)) {
        // The error is read first: Close and DeleteFile can overwrite the last error. The partly
        // written file is removed, and the interim form stays the report.
        const std::uint32_t error = GetLastError();
        stream.Close();
        platform().DeleteFile(written);
        throw EngineError("Das Protokoll " + LogFileName +
                          " kann nicht geschrieben werden: " + platform().FormatMessage(error));
    }
}

// PauseGate may block here before the item starts. The progress callback is attached anew to the
// current method for each item.
void TLxWiper::BeginItem(TWipePhase ItemPhase) {
    if (PauseGate)
        PauseGate();
    // Also an item that writes nothing ends the job here.
    if (Stop.stop_requested())
        Cancelled = true;
    Phase = ItemPhase;
    if (Algorithm)
        Algorithm->OnProgress = [this](TWipeAlgorithm& sender, std::int32_t round,
                                       std::int32_t passCount, std::int64_t done,
                                       std::int64_t total, bool& cancel) {
            HandleProgress(sender, round, passCount, done, total, cancel);
        };
}

void TLxWiper::beginShare(std::int64_t Size, bool Bytes) {
    // A new share starts where the previous one ends, and a negative size becomes 0. Origin stores
    // DoneBytes so that a byte share counts only what was written after it began.
    share_ = {shareEnd(), std::max<std::int64_t>(Size, 0), Bytes, DoneBytes};
}

bool TLxWiper::ReportProgress(const std::string& Item, std::int32_t Pass, std::int32_t PassCount,
                              std::int64_t PassDone, std::int64_t PassTotal, std::int64_t JobDone,
                              std::int64_t JobTotal) {
    // Maps the caller's figures onto the share. For example, with Base 1000, Size 500, Bytes set
    // and Origin 200, a JobDone of 450 gives done 250 of total 500, so part is 250 and jobDone_ is
    // 1250. A share without Bytes scales JobDone / JobTotal into its size instead.
    if (share_.Size >= 0) {
        const std::int64_t done = share_.Bytes ? JobDone - share_.Origin : JobDone;
        const std::int64_t total = share_.Bytes ? share_.Size : JobTotal;
        // As a fraction first: share and figures may both be terabytes.
        const std::int64_t part =
            total <= 0
                ? 0
                : std::min(share_.Size,
                           static_cast<std::int64_t>(
                               double(share_.Size) *
                               (double(std::clamp<std::int64_t>(done, 0, total)) / double(total))));
        // jobDone_ never falls back and never passes TotalBytes, even when one share's figures run
        // ahead of another's.
        jobDone_ = std::min(std::max(jobDone_, share_.Base + part), TotalBytes);
        JobDone = jobDone_;
        JobTotal = TotalBytes;
    }
    if (Sink)
        Sink->Store({Item, Phase, Pass, PassCount, PassDone, PassTotal, JobDone, JobTotal});
    if (Stop.stop_requested())
        Cancelled = true;
    return Cancelled;
}

void TLxWiper::HandleProgress(TWipeAlgorithm&, std::int32_t Round, std::int32_t PassCount,
                              std::int64_t Done, std::int64_t Total, bool& Cancel) {
    if (PauseGate)
        PauseGate();
    // Bytes of the item so far: completed rounds times the pass size, plus what is done in this
    // one. With round 3, Total 100, Done 40 and a base of 0, that is 240. The round figures are
    // kept for keepReading.
    ItemDoneBytes = ItemBaseBytes + std::int64_t(Round - 1) * Total + Done;
    lastRound_ = Round;
    lastPassCount_ = PassCount;
    lastTotal_ = Total;
    Cancel = ReportProgress(CurrentItem, Round, PassCount, Done, Total, DoneBytes + ItemDoneBytes,
                            TotalBytes);
}

PassCheck TLxWiper::readBack(Handle& Written) {
    // Gives an empty check when verification is off. The lambda holds Written by reference, so the
    // handle must outlive every call of the check.
    if (verifier_.Mode == vm_off)
        return {};
    return [this, &Written](std::int32_t Round, std::int32_t PassCount, std::int64_t Offset,
                            std::int64_t Count, const ExpectedBytes& Expected) {
        return verifier_.Check(Written, Round, PassCount, Offset, Count, Expected);
    };
}

bool TLxWiper::keepReading() {
    if (PauseGate)
        PauseGate();
    // Reports the last pass as complete (PassDone equals lastTotal_) while it is read back;
    // returns false once the job is cancelled.
    return !ReportProgress(CurrentItem, lastRound_, lastPassCount_, lastTotal_, lastTotal_,
                           DoneBytes + ItemDoneBytes, TotalBytes);
}

std::string TLxWiper::verifiedLine(const std::string& Item) const {
    const std::string summary = verifier_.Summary();
    // Empty when the verifier has no summary, so logVerified then logs nothing.
    return summary.empty() ? summary : Item + " (" + summary + ")";
}

void TLxWiper::logVerified(const std::string& Item) {
    if (const std::string line = verifiedLine(Item); !line.empty())
        LogSuccess(line);
}

bool FlushVolumeOr(const std::string& Path, const std::function<bool()>& FlushOwn) {
    // Falls back to the caller's own flush only when a whole-volume flush is not supported; any
    // other error fails at once.
    return platform().FlushVolume(Path) || (GetLastError() == ERROR_NOT_SUPPORTED && FlushOwn());
}

bool FlushPath(const std::string& Path) {
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened as well as a file; the full sharing mode
    // lets the open succeed beside other handles.
    Handle opened = platform().CreateFile(Path, GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    return opened.valid() && platform().FlushFileBuffers(opened);
}

std::string ReportUserName() {
    std::uint32_t uid = 0;
    std::string name, home;
    if (!platform().GetUserIdentity(uid, name, home))
        return {};
    // Bytes up to 32, which are space and control characters, are trimmed from both ends; a name
    // that cannot be found gives an empty string.
    std::size_t first = 0, last = name.size();
    while (first < last && static_cast<unsigned char>(name[first]) <= 32)
        ++first;
    while (last > first && static_cast<unsigned char>(name[last - 1]) <= 32)
        --last;
    return name.substr(first, last - first);
}

} // namespace purgix
