// The suite menu's modules.xml.
#include "services/ModuleList.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace purgix;

// The same bytes are read both as the category list and as the module list, and each module's
// category is looked up. Only ModuleListError is caught; any other exception leaves the function.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        TCategoryList categories;
        LoadCategoriesFromBuffer(categories, text, "DE");
        TModuleList modules;
        LoadModulesFromBuffer(modules, text, "DE");
        for (const auto& module : modules)
            FindCategoryAlign(categories, module->category);
    } catch (const ModuleListError&) {
    }
    return 0;
}
