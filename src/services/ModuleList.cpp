/*
 * Loads a modules document in XML, from a file or from text in memory, into lists of language
 * texts, categories and modules. Under the root element, "languages" holds one element per
 * language whose items map ids to texts, while "categories" and "modules" hold items whose name
 * and description attributes are ids looked up in the chosen language. Each loader parses the
 * whole document again, and a parse failure throws ModuleListError. Lookups by id compare
 * case-insensitively and scan in order, so the first match wins.
 */
#include "ModuleList.h"

#include "formats/Strings.h"

#include <pugixml.hpp>

namespace purgix {

namespace {

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return AsciiLowerCase(a) == AsciiLowerCase(b);
}

// Strips spaces, tabs and line breaks from both ends; text of only whitespace gives an empty
// string.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

void checkParsed(const pugi::xml_parse_result& result, const std::string& fileName) {
    if (!result)
        throw ModuleListError("Die Moduldatei " + fileName +
                              " kann nicht gelesen werden: " + result.description());
}

// Every pass parses the whole file again.
pugi::xml_document parse(const std::string& fileName) {
    pugi::xml_document document;
    checkParsed(document.load_file(fileName.c_str()), fileName);
    return document;
}

pugi::xml_document parseText(std::string_view text) {
    pugi::xml_document document;
    // "modules.xml" only names the text in the error message.
    checkParsed(document.load_buffer(text.data(), text.size()), "modules.xml");
    return document;
}

// A missing root or child gives pugixml's empty node, whose children yield nothing, so a missing
// section produces an empty list. Names here match case-sensitively, unlike "item".
pugi::xml_node container(const pugi::xml_document& document, const char* name) {
    return document.document_element().child(name);
}

std::vector<pugi::xml_node> items(pugi::xml_node parent) {
    std::vector<pugi::xml_node> list;
    for (pugi::xml_node child : parent.children())
        if (child.type() == pugi::node_element && sameIgnoringCase(child.name(), "item"))
            list.push_back(child);
    return list;
}

void languageTexts(TLangIdList& List, const pugi::xml_document& document,
                   const std::string& Language) {
    List.clear();
    for (pugi::xml_node item : items(container(document, "languages").child(Language.c_str())))
        List.push_back(
            std::make_unique<TLangId>(TLangId{item.attribute("id").value(), item.child_value()}));
}

// Accepts only a whole-string integer in the 32-bit range: "12" gives 12, while "12px", "" and
// "99999999999" give 0.
std::int32_t toInteger(const std::string& text) {
    try {
        std::size_t used = 0;
        const long value = std::stol(text, &used);
        return used == text.size() && value >= INT32_MIN && value <= INT32_MAX
                   ? static_cast<std::int32_t>(value)
                   : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

// Appends and never clears. Every language entry whose id equals KeywordsId contributes. An entry
// without child elements gives one keyword of its trimmed text, with an empty id and section. An
// entry with "keywords" children gives one keyword per child, with the section "Unbekannt" when
// the attribute is absent.
void moduleKeywords(const pugi::xml_document& document, const std::string& Language,
                    const std::string& KeywordsId,
                    std::vector<std::unique_ptr<TModuleKeyWord>>& List) {
    for (pugi::xml_node entry :
         container(document, "languages").child(Language.c_str()).children()) {
        if (entry.type() != pugi::node_element || KeywordsId != entry.attribute("id").value())
            continue;
        const bool hasElements = static_cast<bool>(entry.find_child(
            [](pugi::xml_node child) { return child.type() == pugi::node_element; }));
        if (!hasElements) {
            const std::string text = trimmed(entry.child_value());
            if (!text.empty())
                List.push_back(std::make_unique<TModuleKeyWord>(TModuleKeyWord{text, "", ""}));
            continue;
        }
        for (pugi::xml_node keyword : entry.children()) {
            if (keyword.type() != pugi::node_element ||
                !sameIgnoringCase(keyword.name(), "keywords"))
                continue;
            const pugi::xml_attribute section = keyword.attribute("section");
            List.push_back(std::make_unique<TModuleKeyWord>(
                TModuleKeyWord{trimmed(keyword.child_value()), keyword.attribute("id").value(),
                               section ? section.value() : "Unbekannt"}));
        }
    }
}

// Appends to List without clearing it, whereas LoadModules clears its list first, so loading
// categories twice doubles the list. A missing align attribute gives 0.
void categories(TCategoryList& List, const pugi::xml_document& document,
                const std::string& Language) {
    TLangIdList texts;
    languageTexts(texts, document, Language);
    for (pugi::xml_node item : items(container(document, "categories"))) {
        const pugi::xml_attribute align = item.attribute("align");
        List.push_back(std::make_unique<TCategory>(
            TCategory{FindLanguageText(texts, item.attribute("name").value()),
                      item.attribute("id").value(), toInteger(align ? align.value() : "0")}));
    }
}

void modules(TModuleList& List, const pugi::xml_document& document, const std::string& Language) {
    TLangIdList texts;
    languageTexts(texts, document, Language);
    for (pugi::xml_node item : items(container(document, "modules"))) {
        auto module = std::make_unique<TModule>();
        module->name = FindLanguageText(texts, item.attribute("name").value());
        module->description = FindLanguageText(texts, item.attribute("description").value());
        moduleKeywords(document, Language, item.attribute("keywords").value(), module->keywords);
        module->exe = item.attribute("exe").value();
        module->icon = item.attribute("icon").value();
        module->category = item.attribute("category").value();
        module->param = item.attribute("param").value();
        List.push_back(std::move(module));
    }
}

} // namespace

void LoadLanguageTexts(TLangIdList& List, const std::string& FileName,
                       const std::string& Language) {
    List.clear();
    languageTexts(List, parse(FileName), Language);
}

// Returns the first entry whose id matches ignoring case, or an empty string, so an unknown id and
// an empty text look alike.
std::string FindLanguageText(const TLangIdList& List, const std::string& Id) {
    for (const auto& entry : List)
        if (sameIgnoringCase(entry->id, Id))
            return entry->text;
    return {};
}

void LoadCategories(TCategoryList& List, const std::string& FileName, const std::string& Language) {
    categories(List, parse(FileName), Language);
}

void LoadModules(TModuleList& List, const std::string& FileName, const std::string& Language) {
    List.clear();
    modules(List, parse(FileName), Language);
}

void LoadCategoriesFromBuffer(TCategoryList& List, std::string_view Text,
                              const std::string& Language) {
    categories(List, parseText(Text), Language);
}

void LoadModulesFromBuffer(TModuleList& List, std::string_view Text, const std::string& Language) {
    List.clear();
    modules(List, parseText(Text), Language);
}

// An unknown id gives 0, the same as a category without align.
std::int32_t FindCategoryAlign(const TCategoryList& List, const std::string& Id) {
    for (const auto& category : List)
        if (sameIgnoringCase(category->id, Id))
            return category->alignment;
    return 0;
}

} // namespace purgix
