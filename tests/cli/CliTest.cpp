/*
 * Runs the purgix-cli binary as a child process and checks its exit status, stdout, stderr and
 * JSON lines. The checks cover usage errors, help and version, listing methods, drives and disks
 * from a drive map file, checking signed reports, the language and number format chosen by the
 * locale, and the failure when no disk opens. Each test builds its own temporary folder, images
 * and drive map, so tests share no state. JSON output is one object per line, and JsonLines turns
 * it into a list.
 */
#include "JsonLines.h"
#include "engine/WipeLog.h"
#include "fixtures/Fixtures.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace purgix {
namespace {

// Takes the arguments by value so the binary path can be put in front; with PURGIX_BIN_DIR unset
// it runs "./purgix-cli" from the working directory.
test::CommandResult cli(std::vector<std::string> args) {
    const char* bin = std::getenv("PURGIX_BIN_DIR");
    args.insert(args.begin(), std::string(bin ? bin : ".") + "/purgix-cli");
    return test::RunCommand(args);
}

// Counts newline characters, so a last line without '\n' is not counted: "a\nb\n" gives 2 and
// "a\nb" gives 1. The usage test uses it to require exactly one terminated line on stderr.
int lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Every case must end with status 2, a single line on stderr naming the problem, and nothing on
// stdout.
TEST(Cli, UsageErrorsExitWithTwoAndOneLine) {
    test::TempDir dir;
    const std::string twice = dir.writeFile("twice.map", "T=" + dir.path() + "\nt=/tmp\n");
    const test::DiskImage image(dir, "disk.img", 1 << 20);
    // A 1 MiB image file bound as disk 7 is no NVMe, ATA or SCSI drive, so --sanitize must be
    // refused before anything is written.
    const std::string diskMap = dir.writeFile("disk.map", "7=" + image.path() + "\n");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "frobnicate"},
        {{"list"}, "list what?"},
        {{"list", "methods", "--bogus"}, "--bogus"},
        {{"-m", "nosuchmethod", "list", "methods"}, "unknown method 'nosuchmethod'"},
        {{"list", "methods", "--method", "9"}, "unknown method '9'"},
        {{"--drives", "/nonexistent/map", "list", "methods"}, "/nonexistent/map"},
        {{"--drives", twice, "list", "drives"}, "line 2: 't' is bound twice (first on line 1)"},
        {{"--discard", "--no-discard", "list", "methods"}, "--discard excludes --no-discard"},
        {{"--drives", diskMap, "-y", "disk", "7", "--sanitize"},
         "disk 7 cannot erase itself: only NVMe, ATA and SCSI drives are sent sanitize commands; "
         "nothing was touched"},
        {{"--drives", diskMap, "-y", "disk", "7", "--sanitize=bogus"}, "bogus"},
    };
    // The cases differ only in arguments and expected text; the status, line count and empty
    // stdout are the same rule for all of them.
    for (const auto& c : cases) {
        const auto result = cli(c.args);
        EXPECT_EQ(result.exitCode, 2) << test::Describe(c.args);
        EXPECT_EQ(lines(result.err), 1) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;
    }
}

TEST(Cli, HelpAndVersion) {
    const auto help = cli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option :
         {"--drives", "--log-dir", "--method", "--json", "--quiet", "--yes", "list"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const auto version = cli({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("purgix-cli ", 0), 0u) << version.out;
}

TEST(Cli, ListMethodsShowsTheShippedStore) {
    // The text listing with "-m dod" must still show the whole store: one header line plus five
    // method lines make 6 newlines.
    const auto text = cli({"list", "methods", "-m", "dod"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(lines(text.out), 6); // header and five methods
    EXPECT_NE(text.out.find("{BA105C21-0FDC-41CC-9444-42F2EC96200}"), std::string::npos);

    const auto json = cli({"list", "methods", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // The JSON listing gives one object per method in store order, so index i must carry position
    // i.
    const auto methods = test::JsonLines(json.out);
    ASSERT_EQ(methods.size(), 5u);
    // Pass counts of the five shipped methods in the order the store lists them.
    const int passes[] = {1, 3, 7, 7, 35};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(methods[i]["position"], i);
        EXPECT_EQ(methods[i]["passes"], passes[i]);
        // All five shipped methods are marked read-only.
        EXPECT_EQ(methods[i]["readonly"], true);
    }
    EXPECT_EQ(methods[4]["guid"], "{EAFA203F-C30D-4439-AABB-D83384855C66}");
}

TEST(Cli, ListDrivesAndDisksOfTheMap) {
    test::TempDir dir;
    // The FAT16 volume's backing image is also bound as disk 8 below, which is how drive T gets a
    // disk number.
    test::MountedVolume volume(dir, test::FsKind::Fat16);
    test::DiskImage disk(dir, "disk.img", 64 << 20);
    // One DOS partition from sector 2048 for 20480 sectors, that is at 2048 * 512 = 1 MiB and 10
    // MiB long, inside a 64 MiB image.
    test::RunCommandChecked({"sfdisk", "-q", disk.path()},
                            "label: dos\nstart=2048, size=20480, type=83\n");
    test::DriveMapFile map(dir,
                           {{"T", volume.mountPoint()}, {"7", disk.path()}, {"8", volume.image()}});

    const auto drives = cli({"--drives", map.path(), "list", "drives", "--json"});
    ASSERT_EQ(drives.exitCode, 0) << drives.err;
    const auto driveList = test::JsonLines(drives.out);
    // Only T is a drive letter in the map; the digits 7 and 8 are disks and are not listed as
    // drives.
    ASSERT_EQ(driveList.size(), 1u);
    EXPECT_EQ(driveList[0]["letter"], "T");
    EXPECT_EQ(driveList[0]["fileSystem"], "FAT16");
    // 8 is the disk the map binds to T's own image file.
    EXPECT_EQ(driveList[0]["diskNumber"], 8);
    EXPECT_GT(driveList[0]["freeBytes"].get<std::int64_t>(), 0);

    const auto disks = cli({"--drives", map.path(), "list", "disks", "--json"});
    ASSERT_EQ(disks.exitCode, 0) << disks.err;
    const auto diskList = test::JsonLines(disks.out);
    // Disks 7 and 8 are both listed, with 7 first.
    ASSERT_EQ(diskList.size(), 2u);
    EXPECT_EQ(diskList[0]["number"], 7);
    EXPECT_EQ(diskList[0]["caption"], "Abbilddatei disk.img: 64,00 MB");
    EXPECT_EQ(diskList[0]["model"], "Abbilddatei disk.img");
    EXPECT_EQ(diskList[0]["media"]["kind"], "image");
    EXPECT_EQ(diskList[0]["media"]["flash"], false);
    EXPECT_EQ(diskList[0]["media"]["discard"], true);
    const auto& items = diskList[0]["items"];
    // Disk 7 shows three items: the unpartitioned area before sector 2048, partition 1 at byte
    // offset 1 MiB, and a third item numbered 3.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]["caption"], "(nicht partitionierter Bereich)");
    EXPECT_EQ(items[1]["caption"], "Partition 1 (LINUX NATIVE)");
    EXPECT_EQ(items[1]["offset"], 1 << 20);
    EXPECT_EQ(items[2]["index"], 3);

    const auto text = cli({"--drives", map.path(), "list", "disks"});
    // The text listing names items as disk:index, the same form the partition command takes.
    EXPECT_NE(text.out.find("7:2"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("partition 1 (LINUX NATIVE)"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("(" + disk.path() + ")  [image, discard]"), std::string::npos)
        << text.out;

    // T points at a path that does not exist, so even listing drives is refused as a usage error.
    test::DriveMapFile broken(dir, {{"T", dir.file("nowhere")}}, "broken.map");
    const auto refused = cli({"--drives", broken.path(), "list", "drives"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("does not exist"), std::string::npos) << refused.err;
}

TEST(Cli, VerifyReports) {
    test::TempDir dir;
    // A signed report with two entries; the copies below change one character, add a trailing
    // newline, or are never written.
    const std::string report = CompleteReport("", "T:\\a.txt\r\n", "T:\\b.txt\r\n");
    const std::string good = dir.writeFile("good.txt", report);
    std::string changed = report;
    // Changes the first "a.txt" to "A.txt", so the content no longer matches its signature while
    // the signature block stays in place.
    changed[changed.find("a.txt")] = 'A';
    const std::string tampered = dir.writeFile("tampered.txt", changed);
    // One extra newline after the signature block is enough for it to no longer be found at the
    // end of the file.
    const std::string broken = dir.writeFile("broken.txt", report + "\n");
    const std::string missing = dir.file("missing.txt");

    const auto valid = cli({"verify", good});
    EXPECT_EQ(valid.exitCode, 0) << valid.err;
    EXPECT_EQ(valid.out, good + ": valid\n");

    // One invalid or unreadable report makes the status 1; each file still gets its own line on
    // stdout, in argument order, and stderr stays empty.
    const auto mixed = cli({"verify", good, tampered, missing, broken});
    EXPECT_EQ(mixed.exitCode, 1) << mixed.err;
    EXPECT_EQ(mixed.out, good + ": valid\n" + tampered + ": invalid\n" + missing +
                             ": invalid - the file cannot be read\n" + broken +
                             ": invalid - no signature block at the end of the file\n");
    EXPECT_EQ(mixed.err, "");

    // With -q only the invalid reports are printed.
    const auto quiet = cli({"verify", good, tampered, "-q"});
    EXPECT_EQ(quiet.exitCode, 1);
    EXPECT_EQ(quiet.out, tampered + ": invalid\n");

    const auto json = cli({"--json", "verify", good, missing});
    EXPECT_EQ(json.exitCode, 1);
    const auto list = test::JsonLines(json.out);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["file"], good);
    EXPECT_EQ(list[0]["valid"], true);
    EXPECT_EQ(list[1]["file"], missing);
    EXPECT_EQ(list[1]["valid"], false);

    // A file name that is not UTF-8 must not break the JSON output.
    const std::string latin1 = dir.writeFile("gel\xF6scht.txt", report);
    const auto odd = cli({"verify", latin1, "--json"});
    EXPECT_EQ(odd.exitCode, 0) << odd.err;
    EXPECT_EQ(test::JsonLines(odd.out).at(0)["valid"], true);

    // verify without any report is a usage error, with status 2.
    const auto none = cli({"verify"});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_NE(none.err.find("reports"), std::string::npos) << none.err;
}

// Only the language of messages and the numbers on the terminal follow the locale.
TEST(Cli, MessagesAndNumbersFollowTheLocale) {
    test::TempDir dir;
    test::MountedVolume volume(dir, test::FsKind::Fat16);
    test::DriveMapFile map(dir, {{"T", volume.mountPoint()}});
    const char* bin = std::getenv("PURGIX_BIN_DIR");
    // env removes the variables that would override LANG, so only LANG decides the messages and
    // the number format.
    auto in = [&](const std::string& lang, std::vector<std::string> args) {
        args.insert(args.begin(),
                    {"env", "-u", "LC_ALL", "-u", "LC_MESSAGES", "-u", "LC_NUMERIC", "-u",
                     "LANGUAGE", "LANG=" + lang, std::string(bin ? bin : ".") + "/purgix-cli"});
        return test::RunCommand(args);
    };
    struct Case {
        std::string lang;
        std::string missing;
        std::string header;
        char decimal;
    };
    const std::string none = dir.file("none");
    const Case cases[] = {
        {"C", "purgix-cli: path does not exist: " + none + "\n", "DRIVE", '.'},
        {"de_DE.UTF-8", "purgix-cli: Pfad existiert nicht: " + none + "\n", "LAUFWERK", ','},
        {"en_US.UTF-8", "purgix-cli: path does not exist: " + none + "\n", "DRIVE", '.'},
    };
    for (const Case& c : cases) {
        const auto missing = in(c.lang, {"files", none});
        EXPECT_EQ(missing.exitCode, 2);
        EXPECT_EQ(missing.err, c.missing)
            << "is the locale " << c.lang << " generated (scripts/setup does it)?";

        const auto drives = in(c.lang, {"--drives", map.path(), "list", "drives"});
        ASSERT_EQ(drives.exitCode, 0) << drives.err;
        EXPECT_EQ(drives.out.rfind(c.header, 0), 0u) << drives.out;
        std::smatch size;
        // Takes the first size printed with two decimals and captures its separator, such as ","
        // in "1,23 MB".
        ASSERT_TRUE(std::regex_search(drives.out, size, std::regex(R"(\d([.,])\d\d MB)")))
            << drives.out;
        EXPECT_EQ(size[1].str(), std::string(1, c.decimal)) << drives.out;

        // What scripts read stays the same in every language.
        const auto json = in(c.lang, {"--drives", map.path(), "--json", "list", "drives"});
        EXPECT_EQ(test::JsonLines(json.out).at(0)["fileSystem"], "FAT16");
    }
}

// Every command's words on the terminal are of one language: German under a German locale, as
// they always were, English under any other; names on disk and the report stay as they are.
TEST(Cli, EveryCommandSpeaksOneLanguage) {
    test::TempDir dir;
    test::MountedVolume volume(dir, test::FsKind::Ext4);
    // An 8 MiB image with one partition from sector 2048 for 4096 sectors, that is 2 MiB, so list
    // disks has partition and unpartitioned lines to print.
    const test::DiskImage disk(dir, "disk.img", 8 << 20);
    test::WriteMbr(disk.path(), {{2048, 4096, 0x83}});
    const std::string logs = dir.path() + "logs";
    ASSERT_EQ(mkdir(logs.c_str(), 0700), 0);
    test::DriveMapFile map(dir, {{"T", volume.mountPoint()}, {"7", disk.path()}});
    const std::string garbage = dir.writeFile("garbage.txt", "no report");
    const char* bin = std::getenv("PURGIX_BIN_DIR");
    // Joins stdout and stderr, because the language rule holds for both streams.
    auto in = [&](const std::string& lang, std::vector<std::string> args) {
        args.insert(args.begin(), {"env", "-u", "LC_ALL", "-u", "LC_MESSAGES", "-u", "LANGUAGE",
                                   "LANG=" + lang, std::string(bin ? bin : ".") + "/purgix-cli",
                                   "--drives", map.path(), "--log-dir", logs});
        const auto result = test::RunCommand(args);
        return result.out + result.err;
    };
    // Words and letters that only German output contains; any match in non-German output fails the
    // test.
    const std::regex german(
        R"(gültig|Datenträger|Partitionstabelle|Festplatte|Byte frei|Bereich|Laufwerk|)"
        R"(Abbilddatei|Durchg|Zufallsdaten|Auftrag|Bericht|Signaturblock|nicht|kann|Position|)"
        R"(Länge|[äöüÄÖÜß])");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> germanShows; // what the German locale prints, as it always did
    };
    const std::string file = volume.file("geheim.txt");
    const Case cases[] = {
        {{"list", "disks"},
         {"Datenträger 7  Abbilddatei disk.img: 8,00 MB", "(nicht partitionierter Bereich)",
          "Partition 1 (LINUX NATIVE)", "Position", "Länge"}},
        {{"list", "drives"}, {"LAUFWERK", "EINHÄNGEPUNKT", "DATEISYSTEM"}},
        {{"list", "methods"},
         {"Zufallsdaten (1 Durchgang)", "Gutmann (35 Durchgänge)", "SCHREIBGESCHÜTZT"}},
        {{"verify", garbage, dir.file("none")},
         {": ungültig - zu kurz für einen Signaturblock",
          ": ungültig - Datei kann nicht gelesen werden"}},
        {{"-y", "files", file}, {"Auftrag 1 Abgeschlossen - Bericht: "}},
        {{"files", dir.file("none")}, {"Pfad existiert nicht: "}},
    };
    for (const Case& c : cases) {
        for (const char* lang : {"de_DE.UTF-8", "en_US.UTF-8", "C"}) {
            SCOPED_TRACE(test::Describe(c.args) + " under " + lang);
            // The files case wipes this file, so it is written again before every run for the next
            // language to find.
            std::ofstream(file) << "geheim";
            const std::string shown = in(lang, c.args);
            // Under German only the listed phrases are required; the scan for German words applies
            // to the other locales.
            if (std::string(lang).starts_with("de")) {
                for (const std::string& text : c.germanShows)
                    EXPECT_NE(shown.find(text), std::string::npos) << text << " in\n" << shown;
                continue;
            }
            // Paths name the test's own folders, and the report its German file name.
            const std::string words = std::regex_replace(shown, std::regex(R"(/\S*)"), "<path>");
            std::smatch word;
            EXPECT_FALSE(std::regex_search(words, word, german)) << "\"" << word.str() << "\" in\n"
                                                                 << shown;
        }
    }
    // The reports written under every locale keep their German file names.
    const auto reports = test::RunCommand({"ls", logs});
    EXPECT_NE(reports.out.find("Dateien-"), std::string::npos) << reports.out;
}

// The parser's help and complaints speak German too: none of its English words is left.
TEST(Cli, GermanHelpAndUsageErrorsHoldNoEnglish) {
    const char* bin = std::getenv("PURGIX_BIN_DIR");
    const std::vector<std::vector<std::string>> calls = {
        {"--help"},
        {"list", "--help"},
        {"list", "methods", "--help"},
        {"list", "disks", "--help"},
        {"files", "--help"},
        {"freespace", "--help"},
        {"disk", "--help"},
        {"partition", "--help"},
        {"verify", "--help"},
        {"files", "-rf"},
        {"files"},
        {"disk"},
        {"verify"},
        {"-m"},
        {"--verify", "sometimes", "list", "methods"},
        {"--drives", "/nonexistent/map", "list", "drives"},
        {"--drives", "/", "list", "drives"},
        {"disk", "abc"},
        {"--discard", "--no-discard", "list", "methods"},
        {"frobnicate"},
        {"-m", "nosuchmethod", "list", "methods"},
    };
    // Whole English words from the argument parser's usual help and error texts; none may appear
    // under a German locale.
    const std::regex english(
        R"(\b(Usage|OPTIONS|SUBCOMMANDS?|Options|Subcommands|Positionals|REQUIRED|Needs|)"
        R"(Excludes|excludes|Print|Display|help message|expected|required|missing|not in|File|)"
        R"(Could|convert|TEXT|INT|FILE|unknown|see|paths|numbers|items|reports)\b)");
    for (const auto& call : calls) {
        std::vector<std::string> args{"env",
                                      "-u",
                                      "LC_ALL",
                                      "-u",
                                      "LC_MESSAGES",
                                      "-u",
                                      "LANGUAGE",
                                      "LANG=de_DE.UTF-8",
                                      std::string(bin ? bin : ".") + "/purgix-cli"};
        args.insert(args.end(), call.begin(), call.end());
        const auto result = test::RunCommand(args);
        const std::string shown = result.out + result.err;
        // An empty output would pass the scan, so each call must print something.
        EXPECT_FALSE(shown.empty()) << test::Describe(call);
        std::smatch word;
        EXPECT_FALSE(std::regex_search(shown, word, english))
            << test::Describe(call) << ": \"" << word.str() << "\" in\n"
            << shown;
    }
}

TEST(Cli, ListDisksWithoutADiskFails) {
    test::TempDir dir;
    // Tests run as root: a disk that does not open is the system's refusal, not missing rights.
    // A block device of a number no driver serves never opens.
    const std::string node = dir.path() + "no-driver";
    ASSERT_EQ(mknod(node.c_str(), S_IFBLK | 0600, makedev(60, 0)), 0);
    const struct {
        std::vector<test::DriveMapEntry> map;
        const char* err;
    } cases[] = {
        {{{"T", dir.path()}}, "purgix-cli: no disk found\n"},
        {{{"T", dir.path()}, {"7", node}},
         "purgix-cli: no disk could be opened (the system refuses it even to root)\n"},
    };
    // Each case runs as text and as JSON and must give the same one-line message on stderr, with
    // nothing on stdout.
    for (const auto& c : cases) {
        test::DriveMapFile map(dir, c.map);
        for (const bool json : {false, true}) {
            std::vector<std::string> args{"--drives", map.path(), "list", "disks"};
            if (json)
                args.push_back("--json");
            const auto result = cli(args);
            // Finding no usable disk is a runtime failure, status 1, unlike the usage errors that
            // end with 2.
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, c.err);
        }
    }
}

} // namespace
} // namespace purgix
