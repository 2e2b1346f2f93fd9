// purgix-cli: the wipe engine without a window, for terminals, scripts and benchmarks.
#include "CliCommon.h"
#include "ListCommands.h"
#include "PurgixVersion.h"
#include "RunCommands.h"
#include "TerminalLocale.h"
#include "VerifyCommand.h"
#include "jobs/ProgramPaths.h"
#include "methods/MethodNames.h"
#include "platform/DriveMap.h"
#include "platform/Platform.h"

#include <CLI/CLI.hpp>
#include <iostream>

namespace purgix::cli {

int Fail(int code, const std::string& message) {
    std::cerr << "purgix-cli: " << message << "\n";
    return code;
}

std::string DiskAccessDenial() {
    return platform().IsUserAnAdmin() ? tr("the system refuses it even to root")
                                      : tr("root rights are needed");
}

namespace {

// The catalogue of the shipped store, or a message why it cannot be used.
std::string loadStore(TWipeAlgorithms& algorithms) {
    const std::string file = AlgorithmFile();
    try {
        if (!algorithms.LoadFromFile(file))
            return tr("the method store {} holds no method", {file});
    } catch (const MethodError& error) {
        return tr("cannot read the method store: {}",
                  {GermanMessages() ? error.what() : error.English()});
    }
    return {};
}

// Why the method cannot be run, before anything is touched; empty when it can.
std::string methodRefusal(const TWipeAlgorithm& method) {
    const TMethodProblem problem = method.Problem();
    if (!problem)
        return {};
    return tr("method '{}' cannot be used: {}",
              {method.Name, GermanMessages() ? problem.GermanText() : problem.EnglishText()});
}

int run(int argc, char** argv) {
    CLI::App app{tr("purgix-cli - destroys files, free space and disks beyond recovery")};
    app.set_version_flag("--version", std::string("purgix-cli ") + kProgramVersion);
    app.fallthrough();

    GlobalOptions options;
    app.add_option("--drives", options.drives,
                   tr("Drive map file (lines T=/mnt/x, 7=/dev/loop3); default: PURGIX_DRIVES, "
                      "else the mounted volumes and the disks of the system"))
        ->check(CLI::ExistingFile);
    app.add_option("--log-dir", options.logDir, tr("Folder for the job reports"));
    app.add_option("-m,--method", options.method,
                   tr("Wipe method: GUID, position 0-4, random, dod, schneier, vsitr, gutmann "
                      "or a unique name prefix"));
    app.add_option("--verify", options.verify,
                   tr("Read back and compare: off, last (pass) or all (passes); default: last for "
                      "disks and partitions, off for files and free space"))
        ->check(CLI::IsMember({"off", "last", "all"}));
    CLI::Option* discard = app.add_flag(
        "--discard", options.discard,
        tr("Discard what disks, partitions and free space were overwritten with (TRIM), so that "
           "flash drives erase their spare copies; default: on flash media"));
    app.add_flag("--no-discard", options.noDiscard, tr("Never discard after overwriting"))
        ->excludes(discard);
    app.add_flag("--json", options.json, tr("Machine-readable output"));
    app.add_flag("-q,--quiet", options.quiet, tr("Print only results and errors"));
    app.add_flag("-y,--yes", options.yes,
                 tr("Do not ask before destroying files, disks or partitions"));

    CLI::App* list = app.add_subcommand("list", tr("List what the program knows"));
    CLI::App* listMethods = list->add_subcommand("methods", tr("The wipe methods of the store"));
    CLI::App* listDrives = list->add_subcommand("drives", tr("The drives (mounted volumes)"));
    CLI::App* listDisks =
        list->add_subcommand("disks", tr("The disks with their partitions and free areas"));
    std::vector<std::string> filePaths;
    CLI::App* files =
        app.add_subcommand("files", tr("Wipe files and folders (with all they hold)"));
    files->add_option("paths", filePaths, tr("Files and folders"))->required();
    std::vector<std::string> letters;
    CLI::App* freespace = app.add_subcommand("freespace", tr("Wipe the free space of drives"));
    freespace->add_option("letters", letters, tr("Drive letters"))->required();
    bool noClusterTips = false, noDeletedNames = false;
    freespace->add_flag("--no-cluster-tips", noClusterTips, tr("Leave the slack behind files"));
    freespace->add_flag("--no-deleted-names", noDeletedNames,
                        tr("Leave the names of deleted files"));
    std::vector<int> diskNumbers;
    CLI::App* disk = app.add_subcommand("disk", tr("Wipe whole disks"));
    disk->add_option("numbers", diskNumbers, tr("Disk numbers as list disks shows them"))
        ->required();
    bool noReinit = false;
    disk->add_flag("--no-reinit", noReinit, tr("Leave the wiped disk without a partition"));
    std::string sanitize;
    disk->add_flag("--sanitize{auto}", sanitize,
                   tr("Have the drive erase itself instead of overwriting it: block, crypto or "
                      "overwrite; alone: the first of these the drive offers (NVMe, ATA and SCSI "
                      "drives)"))
        ->check(CLI::IsMember({"auto", "block", "crypto", "overwrite"}));
    std::vector<std::string> items;
    CLI::App* partition = app.add_subcommand("partition", tr("Wipe partitions or free areas"));
    partition->add_option("items", items, tr("DISK:ITEM as list disks numbers them"))->required();
    std::vector<std::string> reports;
    CLI::App* verify = app.add_subcommand("verify", tr("Check the signature of job reports"));
    verify->add_option("reports", reports, tr("Report files"))->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return Fail(kExitUsage, tr("{} (see --help)", {e.what()}));
    }
    if (*verify) // needs neither drives nor the method store
        return VerifyReports(reports, options);

    try {
        if (!options.drives.empty())
            UseDriveMap(std::make_shared<const DriveMap>(DriveMap::FromFile(options.drives)));
        CurrentDriveMap(); // a broken PURGIX_DRIVES file is a usage error too
    } catch (const DriveMapError& error) {
        return Fail(kExitUsage, error.what());
    }

    // The method is settled before a job is built: a store or method that cannot serve is known
    // before the start, and nothing is touched for it.
    TWipeAlgorithms algorithms;
    if (const std::string problem = loadStore(algorithms); !problem.empty())
        return Fail(kExitUsage, problem);
    const TWipeAlgorithm* method = nullptr;
    if (!options.method.empty()) {
        std::string error;
        method = ResolveMethod(algorithms, options.method, error);
        if (!method)
            return Fail(kExitUsage, error);
    } else if (*files || *freespace || *disk || *partition) {
        const char* fallback = kBuiltinMethodGUIDs[kDefaultMethodPosition];
        method = algorithms.FindByGUID(fallback);
        if (!method)
            return Fail(kExitUsage, tr("the method store {} lacks the default method {}; name "
                                       "another with -m",
                                       {AlgorithmFile(), fallback}));
    }
    if (method) {
        if (const std::string refusal = methodRefusal(*method); !refusal.empty())
            return Fail(kExitUsage, refusal);
        options.methodGUID = method->GUID;
    }

    if (*files)
        return WipeFiles(filePaths, options);
    if (*freespace)
        return WipeFreeSpace(letters, !noClusterTips, !noDeletedNames, options);
    if (*disk)
        return WipeDisks(diskNumbers, !noReinit, sanitize, options);
    if (*partition)
        return WipePartitions(items, options);
    if (*listMethods)
        return ListMethods(algorithms, options);
    if (*listDrives)
        return ListDrives(options);
    if (*listDisks)
        return ListDisks(options);
    if (*list)
        return Fail(kExitUsage, tr("list what? (methods, drives, disks)"));
    return Fail(kExitUsage, tr("no command given (see --help)"));
}

} // namespace
} // namespace purgix::cli

int main(int argc, char** argv) {
    purgix::cli::UseTerminalLocale();
    return purgix::cli::run(argc, argv);
}
