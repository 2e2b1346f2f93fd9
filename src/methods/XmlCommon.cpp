#include "Xml.h"

namespace purgix {

const std::string* XmlElement::attribute(std::string_view attributeName) const {
    for (const auto& [name, value] : attributes)
        if (name == attributeName)
            return &value;
    return nullptr;
}

} // namespace purgix
