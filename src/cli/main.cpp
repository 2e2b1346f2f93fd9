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
#include "storage/DriveInfos.h"
#include "storage/FormatSize.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <regex>

namespace purgix::cli {

// Writes the message to standard error after the program's name and hands back the code unchanged,
// so a caller can return Fail(code, text) in one step.
int Fail(int code, const std::string& message) {
    std::cerr << "purgix-cli: " << message << "\n";
    return code;
}

// Names why a disk could not be opened: with admin rights the refusal can only come from the
// system itself; without them, the missing rights are the cause.
std::string DiskAccessDenial() {
    return platform().IsUserAnAdmin() ? tr("the system refuses it even to root")
                                      : tr("root rights are needed");
}

std::string TerminalDiskCaption(const TDeviceInfo& disk) {
    // The system names an image file in German, after its file.
    const std::string file = disk.DevicePath.substr(disk.DevicePath.rfind('/') + 1);
    // Only a caption that is exactly the image kind's text, a space and that file name is replaced
    // by the translated form; any other caption comes from DiskName.
    const std::string name =
        disk.Media.Kind == TMediaKind::mk_image &&
                disk.Caption == MediaKindText(TMediaKind::mk_image) + " " + file
            ? tr("image file {}", {file})
            : DiskName(disk);
    // Sizes use the separators set up by UseTerminalLocale, so they follow the terminal's number
    // format.
    return name + ": " + FormatSize(disk.DiskSize, TerminalFormat());
}

std::string TerminalItemCaption(const TDevicePartitionInformation& item) {
    if (!item.IsPartition)
        return tr("(unpartitioned area)");
    // A partition with a letter is named by it, so 'E' gives "drive E:\"; one without a letter
    // gets its number and type caption.
    if (item.DriveLetter)
        return tr("drive {}", {std::string(1, item.DriveLetter) + ":\\"});
    return tr("partition {} {}",
              {std::to_string(item.PartitionNumber), PartitionTypeCaption(item)});
}

std::string TerminalMethodName(const TWipeAlgorithm& method) {
    // The shipped methods bear German names; they cannot be renamed.
    static const char* const english[] = {"Random data (1 pass)", "DoD 5220.22-M (E) (3 passes)",
                                          "Schneier (7 passes)", "VSITR (7 passes)",
                                          "Gutmann (35 passes)"};
    // The English names are matched to kBuiltinMethodGUIDs by position, so both lists must keep
    // the same length and order; the assert checks only the length.
    static_assert(std::size(english) == kBuiltinMethodGUIDs.size());
    // Methods that are not read-only keep the name they were given, in every language.
    if (GermanMessages() || !method.ReadOnly)
        return method.Name;
    for (std::size_t i = 0; i < kBuiltinMethodGUIDs.size(); ++i)
        if (method.GUID == kBuiltinMethodGUIDs[i])
            return english[i];
    // A read-only method whose GUID is none of the built-in ones has no English form and keeps its
    // stored name.
    return method.Name;
}

namespace {

// The catalogue of the shipped store, or a message why it cannot be used.
std::string loadStore(TWipeAlgorithms& algorithms) {
    const std::string file = AlgorithmFile();
    try {
        // A store that loads but holds no method is refused just like one that cannot be read. A
        // MethodError is shown in German or English to match the terminal.
        if (!algorithms.LoadFromFile(file))
            return tr("the method store {} holds no method", {file});
    } catch (const MethodError& error) {
        return tr("cannot read the method store: {}",
                  {GermanMessages() ? error.what() : error.English()});
    }
    return {};
}

// The parser's own words in the terminal's language: headings, labels and the help flags.
void speakTheTerminalsLanguage(CLI::App& app) {
    // The labels are replaced on the formatter object itself; each English label also serves as
    // the key of its catalogue message.
    const auto format = app.get_formatter();
    for (const char* label : {"Usage", "OPTIONS", "SUBCOMMAND", "SUBCOMMANDS", "Positionals",
                              "REQUIRED", "Needs", "Excludes", "Env"})
        format->label(label, tr(label));
    app.option_defaults()->group(tr("Options"));
    app.group(tr("Commands")); // inherited by every subcommand
    app.set_help_flag("-h,--help", tr("Print this help message and exit"));
    app.set_version_flag("--version", std::string("purgix-cli ") + kProgramVersion,
                         tr("Display program version information and exit"));
}

// A subcommand's help flag is made before it takes its parent's defaults: its group follows.
void groupHelpFlags(CLI::App& app) {
    // An empty filter returns every subcommand; the recursion also reaches the ones under list.
    for (CLI::App* command : app.get_subcommands({})) {
        command->get_help_ptr()->group(tr("Options"));
        groupHelpFlags(*command);
    }
}

// A check whose name the help leaves out: the option's own type name says it.
CLI::Validator unnamed(CLI::Validator check) {
    // With the description emptied, the help shows only the type name set on the option, such as
    // FILE or MODE.
    check.description("");
    return check;
}

// The parser's complaint in the terminal's language: its English messages, taken apart.
std::string usageError(const CLI::ParseError& error) {
    // The patterns are tried in order on the whole English message, and the first full match wins;
    // its capture groups go into the translated text's "{}" one after another.
    static const std::pair<std::regex, const char*> known[] = {
        {std::regex("(.+) is required"), "{} is required"},
        {std::regex("The following arguments? (?:was|were) not expected: (.+)"),
         "not expected: {}"},
        {std::regex("(.+) excludes (.+)"), "{} excludes {}"},
        {std::regex("(.+): (.+) not in (\\{.*\\})"), "{}: {} not in {}"},
        {std::regex("(.+): File does not exist: (.+)"), "{}: file does not exist: {}"},
        {std::regex("(.+): File is actually a directory: (.+)"), "{}: is a folder: {}"},
        {std::regex("(.+): \\d+ required .+ missing"), "{}: value missing"},
        {std::regex("(.+): too many inputs for a flag"), "{}: takes no value"},
        {std::regex("Expected (?:exactly|at least) \\d+ arguments? to (.+), got \\d+"),
         "{}: wrong number of values"},
        {std::regex("Could not convert: (.+) = (.+)"), "{}: invalid value {}"},
    };
    const std::string text = error.what();
    std::smatch parts;
    for (const auto& [pattern, message] : known)
        if (std::regex_match(text, parts, pattern)) {
            std::string filled = tr(message);
            // For example, "--verify: x not in {off,last,all}" matches the fourth pattern with
            // groups "--verify", "x" and "{off,last,all}", passed in that order.
            for (std::size_t i = 1; i < parts.size(); ++i)
                filled = FillIn(filled, {parts[i].str()});
            return filled;
        }
    // A message that no pattern matches is shown as the parser wrote it, in English, after a
    // translated lead-in.
    return tr("invalid command line: {}", {text});
}

// Why the method cannot be run, before anything is touched; empty when it can.
std::string methodRefusal(const TWipeAlgorithm& method) {
    const TMethodProblem problem = method.Problem();
    // A problem that tests false means the method can run, so there is nothing to refuse.
    if (!problem)
        return {};
    return tr("method '{}' cannot be used: {}",
              {TerminalMethodName(method),
               GermanMessages() ? problem.GermanText() : problem.EnglishText()});
}

int run(int argc, char** argv) {
    CLI::App app{tr("purgix-cli - destroys files, free space and disks beyond recovery")};
    // Runs before any subcommand or option is added, so the ones made later take over these groups
    // and labels.
    speakTheTerminalsLanguage(app);
    // Options of the main command are also accepted after a subcommand, as in "files -y a.txt".
    app.fallthrough();

    GlobalOptions options;
    app.add_option("--drives", options.drives,
                   tr("Drive map file (lines T=/mnt/x, 7=/dev/loop3); default: PURGIX_DRIVES, "
                      "else the mounted volumes and the disks of the system"))
        ->type_name(tr("FILE"))
        ->check(unnamed(CLI::ExistingFile));
    app.add_option("--log-dir", options.logDir, tr("Folder for the job reports"))
        ->type_name(tr("FOLDER"));
    app.add_option("-m,--method", options.method,
                   tr("Wipe method: GUID, position 0-4, random, dod, schneier, vsitr, gutmann "
                      "or a unique name prefix"))
        ->type_name(tr("METHOD"));
    app.add_option("--verify", options.verify,
                   tr("Read back and compare: off, last (pass) or all (passes); default: last for "
                      "disks and partitions, off for files and free space"))
        ->type_name(tr("MODE"))
        ->check(unnamed(CLI::IsMember({"off", "last", "all"})));
    // The flag is kept so that --no-discard can exclude it; giving both ends in a parse error.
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
    files->add_option(tr("paths"), filePaths, tr("Files and folders"))
        ->type_name(tr("PATH"))
        ->required();
    std::vector<std::string> letters;
    CLI::App* freespace = app.add_subcommand("freespace", tr("Wipe the free space of drives"));
    freespace->add_option(tr("letters"), letters, tr("Drive letters"))
        ->type_name(tr("LETTER"))
        ->required();
    bool noClusterTips = false, noDeletedNames = false;
    freespace->add_flag("--no-cluster-tips", noClusterTips, tr("Leave the slack behind files"));
    freespace->add_flag("--no-deleted-names", noDeletedNames,
                        tr("Leave the names of deleted files"));
    std::vector<int> diskNumbers;
    CLI::App* disk = app.add_subcommand("disk", tr("Wipe whole disks"));
    disk->add_option(tr("numbers"), diskNumbers, tr("Disk numbers as list disks shows them"))
        ->type_name(tr("NUMBER"))
        ->required();
    bool noReinit = false;
    disk->add_flag("--no-reinit", noReinit, tr("Leave the wiped disk without a partition"));
    std::string sanitize;
    // --sanitize alone takes "auto" from the braces. A value given with it must be one of the four
    // listed. When the flag is left out entirely, sanitize stays empty and the disks are
    // overwritten.
    disk->add_flag("--sanitize{auto}", sanitize,
                   tr("Have the drive erase itself instead of overwriting it: block, crypto or "
                      "overwrite; alone: the first of these the drive offers (NVMe, ATA and SCSI "
                      "drives)"))
        ->type_name(tr("MODE"))
        ->check(unnamed(CLI::IsMember({"auto", "block", "crypto", "overwrite"})));
    std::vector<std::string> items;
    CLI::App* partition = app.add_subcommand("partition", tr("Wipe partitions or free areas"));
    partition->add_option(tr("items"), items, tr("DISK:ITEM as list disks numbers them"))
        ->type_name(tr("DISK:ITEM"))
        ->required();
    std::vector<std::string> reports;
    CLI::App* verify = app.add_subcommand("verify", tr("Check the signature of job reports"));
    verify->add_option(tr("reports"), reports, tr("Report files"))
        ->type_name(tr("FILE"))
        ->required();

    // Must follow the last add_subcommand, since it reaches only subcommands that already exist.
    groupHelpFlags(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // app.exit prints the help or version text and returns the exit code for it.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::RequiredError& e) {
        // An unknown option before a missing argument is the mistake to name ("files -rf").
        const std::vector<std::string> unknown = app.remaining(true);
        return Fail(kExitUsage,
                    tr("{} (see --help)",
                       {unknown.empty() ? usageError(e) : usageError(CLI::ExtrasError(unknown))}));
    } catch (const CLI::ParseError& e) {
        // Every other parse failure is a usage error, its text translated by usageError wherever a
        // pattern knows it.
        return Fail(kExitUsage, tr("{} (see --help)", {usageError(e)}));
    }
    if (*verify) // needs neither drives nor the method store
        return VerifyReports(reports, options);

    try {
        // A --drives file replaces the map; without it, the map is the default that
        // CurrentDriveMap builds.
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
    // A method named with -m is resolved for every command but verify, list included;
    // ResolveMethod fills error with a message built through tr.
    if (!options.method.empty()) {
        std::string error;
        method = ResolveMethod(algorithms, options.method, error, tr);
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
    // The refusal is checked before any command runs, so a wipe never starts with a method that
    // cannot serve it.
    if (method) {
        if (const std::string refusal = methodRefusal(*method); !refusal.empty())
            return Fail(kExitUsage, refusal);
        // The commands receive the chosen method by its GUID in the options.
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
    // Reached when list is given without methods, drives or disks after it.
    if (*list)
        return Fail(kExitUsage, tr("list what? (methods, drives, disks)"));
    // No subcommand at all: only main options, or none, were given.
    return Fail(kExitUsage, tr("no command given (see --help)"));
}

} // namespace
} // namespace purgix::cli

int main(int argc, char** argv) {
    // The locale comes first so that every text built in run, the help and parse errors included,
    // is in the terminal's language.
    purgix::cli::UseTerminalLocale();
    return purgix::cli::run(argc, argv);
}
