// purgix-cli: the wipe engine without a window, for terminals, scripts and benchmarks.
#include "methods/MethodNames.h"
#include "methods/WipeAlgorithms.h"
#include "platform/Platform.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>

namespace {

using namespace purgix;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct GlobalOptions {
    std::string drives;
    std::string logDir;
    std::string method;
    bool json = false;
    bool quiet = false;
    bool yes = false;
};

std::string programFolder() {
    std::string exe = platform().GetModuleFileName();
    return exe.substr(0, exe.rfind('/') + 1);
}

std::string algorithmFile() {
    return programFolder() + "DATA/algorithm.xml";
}

int fail(int code, const std::string& message) {
    std::cerr << "purgix-cli: " << message << "\n";
    return code;
}

// The catalogue of the shipped store, or a message why it cannot be used.
std::optional<std::string> loadStore(TWipeAlgorithms& algorithms) {
    const std::string file = algorithmFile();
    try {
        if (!algorithms.LoadFromFile(file))
            return "the method store " + file + " holds no method";
    } catch (const MethodError& error) {
        return std::string("cannot read the method store: ") + error.what();
    }
    return std::nullopt;
}

int position(const TWipeAlgorithm& method) {
    for (std::size_t i = 0; i < kBuiltinMethodGUIDs.size(); ++i)
        if (method.GUID == kBuiltinMethodGUIDs[i])
            return static_cast<int>(i);
    return -1;
}

int listMethods(const TWipeAlgorithms& algorithms, const GlobalOptions& options) {
    if (options.json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (std::int32_t i = 0; i < algorithms.Count(); ++i) {
            const TWipeAlgorithm& method = algorithms.Items(i);
            const int pos = position(method);
            list.push_back(
                {{"position", pos < 0 ? nlohmann::ordered_json() : nlohmann::ordered_json(pos)},
                 {"guid", method.GUID},
                 {"name", method.Name},
                 {"passes", method.Count()},
                 {"readonly", method.ReadOnly}});
        }
        std::cout << list.dump(2) << "\n";
        return 0;
    }
    if (!options.quiet)
        std::printf("%-3s  %-38s  %6s  %-9s  %s\n", "POS", "GUID", "PASSES", "READ-ONLY", "NAME");
    for (std::int32_t i = 0; i < algorithms.Count(); ++i) {
        const TWipeAlgorithm& method = algorithms.Items(i);
        const int pos = position(method);
        std::printf("%-3s  %-38s  %6d  %-9s  %s\n", pos < 0 ? "-" : std::to_string(pos).c_str(),
                    method.GUID.c_str(), method.Count(), method.ReadOnly ? "yes" : "no",
                    method.Name.c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"purgix-cli - destroys files, free space and disks beyond recovery"};
    app.set_version_flag("--version", std::string("purgix-cli ") + PURGIX_VERSION);
    app.fallthrough();

    GlobalOptions options;
    app.add_option("--drives", options.drives, "Drive map file (lines T=/mnt/x, 7=/dev/loop3)")
        ->check(CLI::ExistingFile);
    app.add_option("--log-dir", options.logDir, "Folder for the job reports");
    app.add_option("-m,--method", options.method,
                   "Wipe method: GUID, position 0-4, random, dod, schneier, vsitr, gutmann "
                   "or a unique name prefix");
    app.add_flag("--json", options.json, "Machine-readable output");
    app.add_flag("-q,--quiet", options.quiet, "Print only results and errors");
    app.add_flag("-y,--yes", options.yes, "Do not ask before overwriting");

    CLI::App* list = app.add_subcommand("list", "List what the program knows");
    CLI::App* listMethodsCommand = list->add_subcommand("methods", "The wipe methods of the store");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return fail(kExitUsage, std::string(e.what()) + " (see --help)");
    }

    TWipeAlgorithms algorithms;
    if (auto problem = loadStore(algorithms))
        return fail(kExitFailure, *problem);
    if (!options.method.empty()) {
        std::string error;
        if (!ResolveMethod(algorithms, options.method, error))
            return fail(kExitUsage, error);
    }

    if (*listMethodsCommand)
        return listMethods(algorithms, options);
    if (*list)
        return fail(kExitUsage, "list what? (methods)");
    return fail(kExitUsage, "no command given (see --help)");
}
