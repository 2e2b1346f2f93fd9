// The suite's menu entries: categories and modules read from "modules.xml", with their texts
// taken from the string table of one language.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace purgix {

// The file is missing or is no XML.
class ModuleListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TLangId {
    std::string id;
    std::string text;
};

struct TCategory {
    std::string name; // translated
    std::string id;
    std::int32_t alignment = 0; // 0 icons left, 1 icons right
};

struct TModuleKeyWord {
    std::string keyword;
    std::string id;
    std::string section;
};

struct TModule {
    std::string name; // translated
    std::string exe;
    std::string icon;
    std::string description; // translated
    std::string category;
    std::vector<std::unique_ptr<TModuleKeyWord>> keywords;
    std::string param;
};

using TLangIdList = std::vector<std::unique_ptr<TLangId>>;
using TCategoryList = std::vector<std::unique_ptr<TCategory>>;
using TModuleList = std::vector<std::unique_ptr<TModule>>;

// The string table of Language; a file without it leaves the list empty.
void LoadLanguageTexts(TLangIdList& List, const std::string& FileName, const std::string& Language);
// The text of the first entry whose id equals Id ignoring case; empty when there is none.
std::string FindLanguageText(const TLangIdList& List, const std::string& Id);
// Appends the categories of the file (the list is not cleared first).
void LoadCategories(TCategoryList& List, const std::string& FileName, const std::string& Language);
// Replaces the list with the modules of the file.
void LoadModules(TModuleList& List, const std::string& FileName, const std::string& Language);
// The same two from the file's bytes.
void LoadCategoriesFromBuffer(TCategoryList& List, std::string_view Text,
                              const std::string& Language);
void LoadModulesFromBuffer(TModuleList& List, std::string_view Text, const std::string& Language);
// The alignment of the first category whose id equals Id ignoring case; 0 when there is none.
std::int32_t FindCategoryAlign(const TCategoryList& List, const std::string& Id);

} // namespace purgix
