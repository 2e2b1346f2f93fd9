// Element trees of the program's XML stores, read and written by the system's XML library
// (pugixml on Linux, XmlLite on Windows).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace purgix {

struct XmlElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes; // in document order
    std::string text; // the first run of character data directly inside, as written
    std::vector<XmlElement> children;

    // The first attribute of that name (letter case counts); nullptr when there is none.
    const std::string* attribute(std::string_view attributeName) const;
};

// The document element; false with Error saying why (and where, for broken text).
bool ReadXmlFile(const std::string& file, XmlElement& root, std::string& error);
bool ReadXmlBuffer(std::string_view text, XmlElement& root, std::string& error);
// UTF-8 with a declaration, each element on a line of its own, indented by two spaces.
std::string XmlText(const XmlElement& root);
bool WriteXmlFile(const std::string& file, const XmlElement& root);

} // namespace purgix
