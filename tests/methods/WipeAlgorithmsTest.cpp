/*
 * Tests TWipeAlgorithms, the catalogue of wipe methods read from and written to an XML store,
 * together with ResolveMethod. store() wraps method elements in the wiperalgorithms root, and
 * loads go through LoadFromBuffer or LoadFromFile. The cases check defaults for missing or bad
 * attributes, when a load empties, replaces or keeps the catalogue, per-pass problems found while
 * reading, size limits applied before reading, a save that round-trips, and lookup by GUID,
 * position or name. Several tests first load the shipped store, so a failed load can be seen to
 * keep its five methods.
 */
#include "methods/WipeAlgorithms.h"

#include "fixtures/Files.h"
#include "methods/MethodNames.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace purgix {
namespace {

using test::TempDir;

// Supplies only the root element, so each case gives just its method elements.
std::string store(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<wiperalgorithms>" + body + "</wiperalgorithms>";
}

// A pass without a type reads as random of length 1, and an explicit len of 0 becomes 512. A
// length that is not a number or exceeds 16777216 is stored as -1, which later marks the method
// unusable. Type values must match exactly: "Pattern" or an unknown type reads as a pattern with
// empty data, while an empty pattern element gets "00". Element names ignore case.
TEST(WipeAlgorithms, PassesReadWithTheirDefaults) {
    struct Case {
        std::string element;
        TWipePatternType type;
        std::int32_t length;
        std::string data;
    };
    const Case cases[] = {
        {"<pass/>", pt_random, 1, ""},
        {"<pass len=\"7\"/>", pt_random, 7, ""},
        {"<pass type=\"random\" len=\"0\"/>", pt_random, 512, ""},
        {"<pass type=\"random\"/>", pt_random, 1, ""},
        {"<pass type=\"random\" len=\"abc\"/>", pt_random, -1, ""},
        {"<pass type=\"random\" len=\"4096\"/>", pt_random, 4096, ""},
        // Beyond what the editor offers a length would make every job claim it: unusable.
        {"<pass type=\"random\" len=\"16777216\"/>", pt_random, 16777216, ""},
        {"<pass type=\"random\" len=\"16777217\"/>", pt_random, -1, ""},
        {"<pass type=\"random\" len=\"2147483647\"/>", pt_random, -1, ""},
        {"<pass type=\"random\" len=\"99999999999\"/>", pt_random, -1, ""},
        {"<pass type=\"pattern\">a1B2</pass>", pt_pattern, 0, "a1B2"},
        {"<pass type=\"pattern\"></pass>", pt_pattern, 0, "00"},
        {"<pass type=\"pattern\"/>", pt_pattern, 0, "00"},
        {"<pass type=\"Pattern\">FF</pass>", pt_pattern, 0, ""},
        {"<pass type=\"zigzag\">FF</pass>", pt_pattern, 0, ""},
        {"<pass type=\"invert\"/>", pt_invert, 0, ""},
        {"<PASS type=\"invert\"/>", pt_invert, 0, ""},
    };
    for (const auto& c : cases) {
        // A fresh catalogue for each case, so no earlier case leaves methods behind.
        TWipeAlgorithms algorithms;
        ASSERT_TRUE(algorithms.LoadFromBuffer(
            store("<algorithm name=\"m\" guid=\"{G}\">" + c.element + "</algorithm>"), "a.xml"))
            << c.element;
        ASSERT_EQ(algorithms.Items(0).Count(), 1) << c.element;
        const TWipePattern& pass = algorithms.Items(0).Passes(0);
        EXPECT_EQ(pass.PatternType, c.type) << c.element;
        // The length is compared only for random passes, as the other types do not use it.
        if (c.type == pt_random) {
            EXPECT_EQ(pass.RandomLength, c.length) << c.element;
        }
        EXPECT_EQ(pass.PatternData, c.data) << c.element;
    }
}

TEST(WipeAlgorithms, MethodAttributesReadWithTheirDefaults) {
    struct Case {
        std::string attributes;
        std::string name;
        std::string guid;
        bool readOnly;
    };
    // readonly is true for -1, for 1 and for true in either case; any other text, "yes" included,
    // is false. A missing name reads as (noname), name="" stays empty, and a missing guid stays
    // empty rather than being generated.
    const Case cases[] = {
        {"name=\"A\" guid=\"{X}\" readonly=\"-1\"", "A", "{X}", true},
        {"name=\"A\" guid=\"{X}\" readonly=\"1\"", "A", "{X}", true},
        {"name=\"A\" guid=\"{X}\" readonly=\"TRUE\"", "A", "{X}", true},
        {"name=\"A\" guid=\"{X}\" readonly=\"true\"", "A", "{X}", true},
        {"name=\"A\" guid=\"{X}\" readonly=\"False\"", "A", "{X}", false},
        {"name=\"A\" guid=\"{X}\" readonly=\"0\"", "A", "{X}", false},
        {"name=\"A\" guid=\"{X}\" readonly=\"yes\"", "A", "{X}", false},
        {"name=\"A\" guid=\"{X}\" readonly=\"\"", "A", "{X}", false},
        {"guid=\"{X}\"", "(noname)", "{X}", false},
        {"name=\"\"", "", "", false},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string file = dir.writeFile("a.xml", store("<algorithm " + c.attributes + "/>"));
        TWipeAlgorithms algorithms;
        ASSERT_TRUE(algorithms.LoadFromFile(file)) << c.attributes;
        const TWipeAlgorithm& method = algorithms.Items(0);
        EXPECT_EQ(method.Name, c.name) << c.attributes;
        EXPECT_EQ(method.GUID, c.guid) << c.attributes;
        EXPECT_EQ(method.ReadOnly, c.readOnly) << c.attributes;
    }
}

// Unknown elements and comments are skipped at both levels, and element names match in any case.
TEST(WipeAlgorithms, ElementNamesIgnoreCaseAndOthersAreSkipped) {
    TempDir dir;
    const std::string file =
        dir.writeFile("a.xml", "<WiperAlgorithms><note/><ALGORITHM name=\"one\"><comment/><Pass "
                               "type=\"invert\"/></ALGORITHM><!-- c --><algorithm name=\"two\"/>"
                               "</WiperAlgorithms>");
    TWipeAlgorithms algorithms;
    ASSERT_TRUE(algorithms.LoadFromFile(file));
    ASSERT_EQ(algorithms.Count(), 2);
    EXPECT_EQ(algorithms.Items(0).Name, "one");
    EXPECT_EQ(algorithms.Items(0).Count(), 1);
    EXPECT_EQ(algorithms.Items(1).Name, "two");
}

// A file with the wrong root, or one with no method, returns false and empties the catalogue, even
// one that held the shipped store.
TEST(WipeAlgorithms, WrongRootOrNoMethodGivesFalseAndAnEmptyCatalogue) {
    TempDir dir;
    TWipeAlgorithms algorithms;
    ASSERT_TRUE(algorithms.LoadFromFile(test::ShippedStore()));
    EXPECT_FALSE(algorithms.LoadFromFile(
        dir.writeFile("a.xml", "<methods><algorithm name=\"x\"/></methods>")));
    EXPECT_EQ(algorithms.Count(), 0);
    // Reloaded so that the second refusal is also seen emptying a full catalogue.
    ASSERT_TRUE(algorithms.LoadFromFile(test::ShippedStore()));
    EXPECT_FALSE(algorithms.LoadFromFile(dir.writeFile("b.xml", store(""))));
    EXPECT_EQ(algorithms.Count(), 0);
}

TEST(WipeAlgorithms, UnreadableFilesRaiseAndKeepTheCatalogue) {
    TempDir dir;
    TWipeAlgorithms algorithms;
    ASSERT_TRUE(algorithms.LoadFromFile(test::ShippedStore()));
    // Text that is not XML, a missing file and a cut-off element each raise MethodError instead of
    // returning false.
    for (const std::string& file :
         {dir.writeFile("bad.xml", "this is not xml <"), dir.file("missing.xml"),
          dir.writeFile("cut.xml", "<wiperalgorithms><algorithm name=\"x\">")}) {
        EXPECT_THROW(algorithms.LoadFromFile(file), MethodError) << file;
        // The shipped store holds five methods; still having five shows that a failed read
        // replaced nothing.
        EXPECT_EQ(algorithms.Count(), 5) << file;
    }
}

// Every pass is judged as the store is read: a method that would fail once a later pass is due
// is marked unusable with its reason, the others stay usable beside it.
TEST(WipeAlgorithms, MethodsWhosePassesCannotBeWrittenAreMarkedWithTheReason) {
    struct Case {
        std::string passes;
        std::int32_t pass; // at fault; 0: the method as a whole, -1: usable
        std::string german;
    };
    // kMaxPassCount + 1 passes, one more than allowed, which the expected message counts as 1001
    // against 1000.
    const std::string manyPasses = [] {
        std::string passes;
        for (int i = 0; i <= kMaxPassCount; ++i)
            passes += "<pass type=\"pattern\">00</pass>";
        return passes;
    }();
    const std::string noByte = "Der feste Wert braucht mindestens zwei Hex-Ziffern (ein Byte).";
    const std::string noHex = "Der feste Wert darf nur Hex-Ziffern (0-9, A-F) enthalten.";
    const std::string badLength = "Die Länge der Zufallswerte muss zwischen 1 und 16777216 liegen.";
    // Passes count from 1. An unknown type reads as an empty pattern and so fails for lacking a
    // byte, "FF 00" fails on its space, and "00A" is usable because the odd digit is dropped. An
    // invert may neither come first nor follow an invert, but a random pass may follow an invert.
    const Case cases[] = {
        {"", 0, "Das Verfahren hat keinen Durchlauf."},
        {manyPasses, 0, "Das Verfahren hat 1001 Durchläufe, höchstens 1000 sind möglich."},
        {"<pass type=\"pattern\">00</pass><pass type=\"pattern\">F</pass>", 2, noByte},
        {"<pass type=\"pattern\">00</pass><pass type=\"zigzag\">FF</pass>", 2, noByte},
        {"<pass type=\"pattern\">00</pass><pass type=\"pattern\">0G</pass>", 2, noHex},
        {"<pass type=\"pattern\">FF 00</pass>", 1, noHex},
        {"<pass type=\"pattern\">00A</pass>", -1, ""}, // a trailing digit is ignored
        {"<pass type=\"pattern\">00Z</pass>", 1, noHex},
        {"<pass type=\"pattern\">00</pass><pass type=\"random\" len=\"abc\"/>", 2, badLength},
        {"<pass type=\"random\" len=\"-5\"/>", 1, badLength},
        {"<pass type=\"random\" len=\"99999999999\"/>", 1, badLength},
        {"<pass type=\"random\" len=\"16777216\"/>", -1, ""},
        {"<pass type=\"invert\"/><pass type=\"pattern\">00</pass>", 1,
         "Der erste Durchlauf kann keinen vorherigen Durchlauf invertieren."},
        {"<pass type=\"pattern\">00</pass><pass type=\"invert\"/><pass type=\"invert\"/>", 3,
         "Ein invertierter Durchlauf kann nicht auf einen invertierten folgen."},
        {"<pass type=\"pattern\">00</pass><pass type=\"invert\"/><pass/>", -1, ""},
    };
    for (const Case& c : cases) {
        const std::string what = c.passes.substr(0, 120);
        TWipeAlgorithms algorithms;
        // The second method, Gut, is well formed in every case, so each case also checks that one
        // broken method leaves the others usable.
        ASSERT_TRUE(algorithms.LoadFromBuffer(
            store("<algorithm name=\"Kaputt\" guid=\"{B0}\">" + c.passes +
                  "</algorithm><algorithm name=\"Gut\" guid=\"{B1}\"><pass/></algorithm>"),
            "a.xml"))
            << what;
        const TWipeAlgorithm& method = algorithms.Items(0);
        const TMethodProblem problem = method.Problem();
        EXPECT_TRUE(algorithms.Items(1).Usable()) << what;
        if (c.pass < 0) {
            EXPECT_FALSE(problem) << what << ": " << problem.German;
            EXPECT_NO_THROW(method.RequireUsable()) << what;
            continue;
        }
        EXPECT_FALSE(method.Usable()) << what;
        EXPECT_EQ(problem.Pass, c.pass) << what;
        EXPECT_EQ(problem.German, c.german) << what;
        EXPECT_FALSE(problem.English.empty()) << what;
        // A problem of the whole method (pass 0) gets no prefix; otherwise the message names the
        // pass before the reason.
        const std::string where = c.pass > 0 ? "Durchlauf " + std::to_string(c.pass) + ": " : "";
        try {
            method.RequireUsable();
            ADD_FAILURE() << what << ": accepted";
        } catch (const MethodError& error) {
            EXPECT_EQ(error.what(), "Die Löschmethode \"Kaputt\" kann nicht verwendet werden: " +
                                        where + c.german);
            EXPECT_EQ(error.English().rfind("method 'Kaputt' cannot be used: ", 0), 0u)
                << error.English();
        }
    }
}

// A store too large for a list of methods is refused by its size, before a byte of it is read
// or parsed: a hundred megabytes (sparse, so the test costs no disk), a million passes, a pipe
// that never ends. The catalogue keeps what it held.
TEST(WipeAlgorithms, StoresBeyondTheLimitAreRefusedUnread) {
    TempDir dir;
    const std::string huge = dir.file("huge.xml");
    {
        std::ofstream out(huge);
        out << store("<algorithm name=\"x\"><pass/></algorithm>");
    }
    // truncate extends the file to 100 << 20 = 104857600 bytes without writing them, so the file
    // is sparse, and the message must set that size against the limit of 1048576.
    ASSERT_EQ(truncate(huge.c_str(), 100 << 20), 0);
    std::string million = "<wiperalgorithms><algorithm name=\"m\" guid=\"{M}\">";
    // Each "<pass/>" is 7 bytes, so the text exceeds seven million bytes and the size check
    // refuses it, as the expected message shows.
    for (int i = 0; i < 1000000; ++i)
        million += "<pass/>";
    million += "</algorithm></wiperalgorithms>";
    const std::string passes = dir.writeFile("million.xml", million);
    const std::string pipe = dir.file("pipe.xml");
    // A FIFO has no size and here no writer, so opening it for reading would block; it must be
    // refused as not a regular file.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        std::string file, says;
    };
    const Case cases[] = {
        {huge, "104857600 Byte, mehr als die 1048576 Byte, die eine Datei der Löschmethoden "
               "haben darf"},
        {passes, std::to_string(million.size()) + " Byte, mehr als die 1048576 Byte"},
        {pipe, "keine gewöhnliche Datei"},
    };
    for (const Case& c : cases) {
        TWipeAlgorithms algorithms;
        ASSERT_TRUE(algorithms.LoadFromFile(test::ShippedStore()));
        try {
            algorithms.LoadFromFile(c.file);
            ADD_FAILURE() << c.file << ": read";
        } catch (const MethodError& error) {
            // The message must start with the path, a colon and the reason; what follows is not
            // compared.
            EXPECT_EQ(std::string(error.what()).rfind(c.file + ": " + c.says, 0), 0u)
                << error.what();
        }
        EXPECT_EQ(algorithms.Count(), 5) << c.file;
    }
    TWipeAlgorithms algorithms;
    // The same text handed to LoadFromBuffer is refused as well.
    EXPECT_THROW(algorithms.LoadFromBuffer(million, "million.xml"), MethodError);
    // Up to the limit a store is read.
    std::string largest = store("<algorithm name=\"x\"><pass/></algorithm>");
    // "<!--" and "-->" add 7 characters, so the filler makes the text exactly kMaxStoreSize long,
    // the largest size that is still read.
    largest.insert(largest.find("<wiperalgorithms>"),
                   "<!--" + std::string(kMaxStoreSize - largest.size() - 7, 'x') + "-->");
    ASSERT_EQ(largest.size(), kMaxStoreSize);
    EXPECT_TRUE(algorithms.LoadFromFile(dir.writeFile("largest.xml", largest)));
}

TEST(WipeAlgorithms, SaveAndLoadGiveTheSameMethods) {
    TempDir dir;
    TWipeAlgorithms original;
    ASSERT_TRUE(original.LoadFromFile(test::ShippedStore()));
    // Add returns a reference to the added method, which the test fills in place.
    auto& own = original.Add(std::make_unique<TWipeAlgorithm>());
    // The markup characters in the name must survive a save and a load.
    own.Name = "Eigenes <&\"> Verfahren";
    auto& pass = own.Add(std::make_unique<TWipePattern>());
    pass.PatternData = "000102030405060708090A0B0C0D0E0F";
    auto& randomPass = own.Add(std::make_unique<TWipePattern>());
    randomPass.PatternType = pt_random;
    randomPass.RandomLength = 33;
    own.Add(std::make_unique<TWipePattern>()).PatternType = pt_invert;
    // A drawn block is never stored.
    std::vector<std::byte> scratch(64);
    // Item 0 of the shipped store is a single random pass; drawing from it before the save checks
    // that nothing drawn reaches the file.
    original.Items(0).Passes(0).GetPatternBuffer(scratch, 64);

    const std::string file = dir.file("algorithm.xml");
    original.SaveToFile(file);
    // A second save over an existing file must replace it.
    original.SaveToFile(file); // replaces
    TWipeAlgorithms copy;
    ASSERT_TRUE(copy.LoadFromFile(file));
    ASSERT_EQ(copy.Count(), original.Count());
    for (std::int32_t i = 0; i < copy.Count(); ++i) {
        const TWipeAlgorithm& a = original.Items(i);
        const TWipeAlgorithm& b = copy.Items(i);
        EXPECT_EQ(a.Name, b.Name);
        EXPECT_EQ(a.GUID, b.GUID);
        EXPECT_EQ(a.ReadOnly, b.ReadOnly);
        ASSERT_EQ(a.Count(), b.Count());
        for (std::int32_t p = 0; p < a.Count(); ++p) {
            EXPECT_EQ(a.Passes(p).PatternType, b.Passes(p).PatternType);
            if (a.Passes(p).PatternType == pt_pattern) {
                EXPECT_EQ(a.Passes(p).PatternData, b.Passes(p).PatternData);
            } else {
                // Passes that are not patterns load with empty PatternData.
                EXPECT_TRUE(b.Passes(p).PatternData.empty());
            }
            if (a.Passes(p).PatternType == pt_random) {
                EXPECT_EQ(a.Passes(p).RandomLength, b.Passes(p).RandomLength);
            }
        }
    }
    const std::string text = test::ReadBytes(file);
    // readonly is written as -1 for the shipped methods and as 0 for the added one.
    EXPECT_NE(text.find("readonly=\"-1\""), std::string::npos);
    EXPECT_NE(text.find("readonly=\"0\""), std::string::npos);
    EXPECT_NE(text.find("<pass type=\"random\" len=\"33\""), std::string::npos);
}

TEST(WipeAlgorithms, FailedSaveKeepsTheOldStore) {
    TempDir dir;
    TWipeAlgorithms algorithms;
    ASSERT_TRUE(algorithms.LoadFromFile(test::ShippedStore()));
    const std::string file = dir.writeFile("algorithm.xml", test::ReadBytes(test::ShippedStore()));
    // Delete(0) makes the catalogue differ from the file, so any partial write would show; after
    // the failure the old file must keep its exact bytes.
    ASSERT_EQ(mkdir((file + ".new").c_str(), 0700), 0); // the save cannot write its file
    algorithms.Delete(0);
    EXPECT_THROW(algorithms.SaveToFile(file), MethodError);
    EXPECT_EQ(test::ReadBytes(file), test::ReadBytes(test::ShippedStore()));
    // A missing folder also raises rather than failing silently.
    EXPECT_THROW(algorithms.SaveToFile(dir.file("no/such/folder.xml")), MethodError);
}

TEST(WipeAlgorithms, FindByGUIDIgnoresCaseAndFindsTheFirst) {
    TempDir dir;
    const std::string file = dir.writeFile(
        "a.xml", store("<algorithm name=\"first\" guid=\"{ABC-DEF}\"/><algorithm name=\"second\" "
                       "guid=\"{abc-def}\"/>"));
    TWipeAlgorithms algorithms;
    ASSERT_TRUE(algorithms.LoadFromFile(file));
    // {abc-DEF} matches both GUIDs ignoring case, and the first in catalogue order wins; the
    // shorter {ABC-DE} finds nothing, so a GUID is not matched by its prefix.
    ASSERT_NE(algorithms.FindByGUID("{abc-DEF}"), nullptr);
    EXPECT_EQ(algorithms.FindByGUID("{abc-DEF}")->Name, "first");
    EXPECT_EQ(algorithms.FindByGUID("{ABC-DE}"), nullptr);
}

TEST(ShippedStore, HoldsTheFiveBuiltInMethods) {
    TWipeAlgorithms algorithms;
    ASSERT_TRUE(algorithms.LoadFromFile(test::ShippedStore()));
    ASSERT_EQ(algorithms.Count(), 5);
    EXPECT_EQ(std::string(kBuiltinMethodGUIDs[0]).size(), 37u);

    // Passes as text: P<hex> fixed, R random, I invert.
    auto describe = [](const TWipeAlgorithm& method) {
        std::string text;
        for (std::int32_t i = 0; i < method.Count(); ++i) {
            const TWipePattern& pass = method.Passes(i);
            if (!text.empty())
                text += ' ';
            if (pass.PatternType == pt_pattern)
                text += "P" + pass.PatternData;
            else if (pass.PatternType == pt_random) {
                text += "R";
                // Every random pass in the shipped methods must have a length of at least 4096.
                EXPECT_GE(pass.RandomLength, 4096) << method.Name;
            } else
                text += "I";
        }
        return text;
    };
    const std::string gutmann = "R R R R P55 PAA P924924 P492492 P249249 P00 P11 P22 P33 P44 "
                                "P55 P66 P77 P88 P99 PAA PBB PCC PDD PEE PFF P924924 P492492 "
                                "P249249 P6DB6DB PB6DB6D PDB6DB6 R R R R";
    const std::string expected[] = {"R", "P00 I R", "PFF P00 R R R R R",
                                    "P00 PFF P00 PFF P00 PFF PAA", gutmann};
    const std::int32_t passes[] = {1, 3, 7, 7, 35};
    for (std::size_t i = 0; i < 5; ++i) {
        const TWipeAlgorithm& method = algorithms.Items(static_cast<std::int32_t>(i));
        EXPECT_EQ(method.GUID, kBuiltinMethodGUIDs[i]); // exactly, not just ignoring case
        EXPECT_TRUE(method.ReadOnly);
        EXPECT_EQ(method.Count(), passes[i]);
        EXPECT_EQ(describe(method), expected[i]) << method.Name;
    }
    EXPECT_NE(algorithms.Items(1).Name.find("DoD 5220.22-M (E)"), std::string::npos);
}

// Digits are positions among the built-in methods only: "5" fails although the catalogue holds
// seven. Names match ignoring case, by short name or by a prefix that fits one method; "sch" fits
// two and fails. A GUID matches in any case, the empty text fails, and a method without passes is
// still found.
TEST(MethodNames, ResolveByGUIDPositionShortNameOrPrefix) {
    TWipeAlgorithms algorithms;
    ASSERT_TRUE(algorithms.LoadFromFile(test::ShippedStore()));
    auto& own = algorithms.Add(std::make_unique<TWipeAlgorithm>());
    own.Name = "Schnell und gründlich";
    own.Add(std::make_unique<TWipePattern>());
    auto& empty = algorithms.Add(std::make_unique<TWipeAlgorithm>());
    empty.Name = "Leer"; // no pass: named all the same, its users refuse it
    struct Case {
        std::string text;
        const TWipeAlgorithm* expected; // nullptr: an error
    };
    auto builtin = [&](int position) {
        return algorithms.FindByGUID(kBuiltinMethodGUIDs[static_cast<std::size_t>(position)]);
    };
    const Case cases[] = {
        {"0", builtin(0)},
        {"4", builtin(4)},
        {"random", builtin(0)},
        {"DOD", builtin(1)},
        {"schneier", builtin(2)},
        {"VsItR", builtin(3)},
        {"gutmann", builtin(4)},
        {"{bf885ca0-4b5b-4016-9165-2421b7013045}", builtin(1)},
        {own.GUID, &own},
        {"schnell", &own},
        {"gut", builtin(4)},
        {"sch", nullptr}, // Schneier and Schnell
        {"5", nullptr},
        {"nothing", nullptr},
        {"", nullptr},
        {"leer", &empty},
        {empty.GUID, &empty},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(ResolveMethod(algorithms, c.text, error), c.expected) << c.text;
        // The error text is set exactly when no method is returned.
        EXPECT_EQ(error.empty(), c.expected != nullptr) << c.text << ": " << error;
    }
}

} // namespace
} // namespace purgix
