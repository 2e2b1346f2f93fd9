/*
 * Tests the XML loaders for language texts, categories and modules, both from files and from
 * in-memory buffers. kFile packs duplicate ids, element names in other cases, elements with other
 * names, and bad numbers into one document, and each test checks how the loaders treat them.
 * Categories and modules get their display texts through the ids in the language section. The last
 * test reads the shipped DATA/modules.xml from PURGIX_BIN_DIR, or from the current directory when
 * that variable is unset.
 */
#include "services/ModuleList.h"

#include "fixtures/Files.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace purgix {
namespace {

using test::TempDir;

// DE repeats id c10, mixes <item> and <ITEM>, and hides k1 in an <other> element; categories
// repeat id 10 and have a non-numeric align; modules repeat the name m1.
const char* const kFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<anything>
  <languages>
    <DE>
      <item id="c10">Hilfe</item>
      <ITEM id="m1">Eins</ITEM>
      <item id="d1">Erste</item>
      <item id="c10">Zweite Hilfe</item>
      <other id="k1">  Alpha, Beta  </other>
      <item id="k2"><keywords id="7" section="S">  Gamma </keywords><Keywords id="8">Delta</Keywords><x>no</x></item>
      <item id="k3"></item>
    </DE>
    <EN><item id="m1">One</item></EN>
  </languages>
  <categories>
    <item id="10" name="C10" align="1"/>
    <item id="10" name="c10" align="0"/>
    <Item id="20" name="missing" align="x"/>
    <other id="30" name="c10" align="1"/>
  </categories>
  <modules>
    <item name="m1" description="d1" keywords="k1" exe="go_info" icon="info.png" category="10" param="p"/>
    <item name="m1" keywords="k2" exe="GO_UPDATE" category="010"/>
    <item name="nope" keywords="k3"/>
  </modules>
</anything>)";

struct Files {
    TempDir dir;
    std::string path = dir.writeFile("modules.xml", kFile);
};

TEST(ModuleList, LanguageTableTakesItemsOfTheLanguageOnly) {
    Files f;
    TLangIdList texts;
    LoadLanguageTexts(texts, f.path, "DE");
    // Six entries: the two c10 items, ITEM m1, d1, k2 and k3; the <other> k1 is dropped.
    ASSERT_EQ(texts.size(), 6u); // every item (any case), not <other>
    // Ids match without regard to case: "M1" finds the entry stored as "m1".
    EXPECT_EQ(FindLanguageText(texts, "M1"), "Eins");
    EXPECT_EQ(FindLanguageText(texts, "c10"), "Hilfe"); // the first of two
    EXPECT_EQ(FindLanguageText(texts, "k1"), "");
    LoadLanguageTexts(texts, f.path, "FR");
    EXPECT_TRUE(texts.empty());
}

TEST(ModuleList, CategoriesKeepTheFirstAlignmentAndReadBadNumbersAsZero) {
    Files f;
    TCategoryList categories;
    LoadCategories(categories, f.path, "DE");
    // The two items with id 10 and the <Item> with id 20 are kept, while <other> id 30 is not.
    ASSERT_EQ(categories.size(), 3u);
    // The name attribute "C10" is looked up as a text id in any case and gives the first c10 text,
    // "Hilfe".
    EXPECT_EQ(categories[0]->name, "Hilfe");
    EXPECT_EQ(categories[2]->name, ""); // no such text
    // The align value "x" is no number and reads as 0.
    EXPECT_EQ(categories[2]->alignment, 0);
    EXPECT_EQ(FindCategoryAlign(categories, "10"), 1);
    EXPECT_EQ(FindCategoryAlign(categories, "99"), 0);
    LoadCategories(categories, f.path, "DE");
    EXPECT_EQ(categories.size(), 6u); // appended, not cleared
}

TEST(ModuleList, ModulesWithTheirTextsAndKeywords) {
    Files f;
    TModuleList modules;
    LoadModules(modules, f.path, "DE");
    LoadModules(modules, f.path, "DE"); // replaced, not appended
    ASSERT_EQ(modules.size(), 3u);
    const TModule& info = *modules[0];
    EXPECT_EQ(info.name, "Eins");
    EXPECT_EQ(info.description, "Erste");
    EXPECT_EQ(info.exe, "go_info");
    EXPECT_EQ(info.icon, "info.png");
    EXPECT_EQ(info.category, "10");
    EXPECT_EQ(info.param, "p");
    ASSERT_EQ(info.keywords.size(), 1u); // an entry of another name counts for keywords
    // The k1 text comes from the <other> element and is trimmed of its surrounding spaces.
    EXPECT_EQ(info.keywords[0]->keyword, "Alpha, Beta");
    const TModule& update = *modules[1];
    // The category is kept as written, "010", and not normalised to "10".
    EXPECT_EQ(update.category, "010");
    EXPECT_EQ(update.description, "");
    ASSERT_EQ(update.keywords.size(), 2u);
    EXPECT_EQ(update.keywords[0]->keyword, "Gamma");
    EXPECT_EQ(update.keywords[0]->id, "7");
    EXPECT_EQ(update.keywords[0]->section, "S");
    // The second <Keywords> has no section attribute and gets the default section "Unbekannt"; <x>
    // children are ignored.
    EXPECT_EQ(update.keywords[1]->section, "Unbekannt");
    EXPECT_TRUE(modules[2]->keywords.empty()); // neither text nor children
}

TEST(ModuleList, AlignmentsOutside32BitsReadAsZero) {
    // 4294967297 is 2^32 + 1, which would wrap to 1 in 32 bits, and -2147483649 is one below
    // INT32_MIN, which would wrap to INT32_MAX; all three must read as 0 instead.
    for (const char* align : {"4294967297", "-2147483649", "99999999999999999999"}) {
        TCategoryList categories;
        LoadCategoriesFromBuffer(categories,
                                 std::string("<root><categories><item id=\"1\" align=\"") + align +
                                     "\"/></categories></root>",
                                 "DE");
        ASSERT_EQ(categories.size(), 1u);
        EXPECT_EQ(categories[0]->alignment, 0) << align;
    }
    TModuleList modules;
    // Mismatched tags make the parse fail with ModuleListError rather than yield a partial list.
    EXPECT_THROW(LoadModulesFromBuffer(modules, "<a><b></a>", "DE"), ModuleListError);
}

TEST(ModuleList, MissingOrBrokenFileFailsAndAFileWithoutContainersGivesNothing) {
    TempDir dir;
    TModuleList modules;
    EXPECT_THROW(LoadModules(modules, dir.file("missing.xml"), "DE"), ModuleListError);
    EXPECT_THROW(LoadModules(modules, dir.writeFile("broken.xml", "<a><b></a>"), "DE"),
                 ModuleListError);
    // A well-formed file without a <modules> container gives an empty list and no error.
    LoadModules(modules, dir.writeFile("empty.xml", "<root/>"), "DE");
    EXPECT_TRUE(modules.empty());
}

TEST(ModuleList, ShippedFileHasTheFourActionsInCategoryTen) {
    const char* bin = std::getenv("PURGIX_BIN_DIR");
    const std::string file = std::string(bin ? bin : ".") + "/DATA/modules.xml";
    TModuleList modules;
    LoadModules(modules, file, "DE");
    std::vector<std::string> actions;
    for (const auto& module : modules) {
        EXPECT_EQ(module->category, "10");
        EXPECT_FALSE(module->name.empty());
        EXPECT_FALSE(module->description.empty());
        actions.push_back(module->exe);
    }
    // The order of exe values follows the order of the modules in the shipped file.
    EXPECT_EQ(actions, (std::vector<std::string>{"go_info", "go_update", "go_help", "go_website"}));
}

} // namespace
} // namespace purgix
