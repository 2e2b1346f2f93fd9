// purgix-cli: the wipe engine without a window, for terminals, scripts and benchmarks.
#include "CliCommon.h"
#include "ListCommands.h"
#include "VerifyCommand.h"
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

std::string ProgramFolder() {
    const std::string exe = platform().GetModuleFileName();
    return exe.substr(0, exe.rfind('/') + 1);
}

namespace {

// The catalogue of the shipped store, or a message why it cannot be used.
std::string loadStore(TWipeAlgorithms& algorithms) {
    const std::string file = ProgramFolder() + "DATA/algorithm.xml";
    try {
        if (!algorithms.LoadFromFile(file))
            return "the method store " + file + " holds no method";
    } catch (const MethodError& error) {
        return std::string("cannot read the method store: ") + error.what();
    }
    return {};
}

int run(int argc, char** argv) {
    CLI::App app{"purgix-cli - destroys files, free space and disks beyond recovery"};
    app.set_version_flag("--version", std::string("purgix-cli ") + PURGIX_VERSION);
    app.fallthrough();

    GlobalOptions options;
    app.add_option("--drives", options.drives,
                   "Drive map file (lines T=/mnt/x, 7=/dev/loop3); default: PURGIX_DRIVES, "
                   "else the mounted volumes and the disks of the system")
        ->check(CLI::ExistingFile);
    app.add_option("--log-dir", options.logDir, "Folder for the job reports");
    app.add_option("-m,--method", options.method,
                   "Wipe method: GUID, position 0-4, random, dod, schneier, vsitr, gutmann "
                   "or a unique name prefix");
    app.add_flag("--json", options.json, "Machine-readable output");
    app.add_flag("-q,--quiet", options.quiet, "Print only results and errors");
    app.add_flag("-y,--yes", options.yes, "Do not ask before overwriting");

    CLI::App* list = app.add_subcommand("list", "List what the program knows");
    CLI::App* listMethods = list->add_subcommand("methods", "The wipe methods of the store");
    CLI::App* listDrives = list->add_subcommand("drives", "The drives (mounted volumes)");
    CLI::App* listDisks =
        list->add_subcommand("disks", "The disks with their partitions and free areas");
    std::vector<std::string> reports;
    CLI::App* verify = app.add_subcommand("verify", "Check the signature of job reports");
    verify->add_option("reports", reports, "Report files")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return Fail(kExitUsage, std::string(e.what()) + " (see --help)");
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

    TWipeAlgorithms algorithms;
    if (const std::string problem = loadStore(algorithms); !problem.empty())
        return Fail(kExitFailure, problem);
    if (!options.method.empty()) {
        std::string error;
        if (!ResolveMethod(algorithms, options.method, error))
            return Fail(kExitUsage, error);
    }

    if (*listMethods)
        return ListMethods(algorithms, options);
    if (*listDrives)
        return ListDrives(options);
    if (*listDisks)
        return ListDisks(options);
    if (*list)
        return Fail(kExitUsage, "list what? (methods, drives, disks)");
    return Fail(kExitUsage, "no command given (see --help)");
}

} // namespace
} // namespace purgix::cli

int main(int argc, char** argv) {
    return purgix::cli::run(argc, argv);
}
