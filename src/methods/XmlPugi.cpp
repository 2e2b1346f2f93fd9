/*
 * Provides the XML backend through pugixml. treeOf copies a parsed document into an XmlElement
 * tree. For writing, build copies a tree back into a pugixml document, which is then saved as
 * text.
 */
#include "Xml.h"

#include <pugixml.hpp>
#include <sstream>

namespace purgix {

namespace {

XmlElement treeOf(const pugi::xml_node& node) {
    XmlElement element;
    element.name = node.name();
    for (const pugi::xml_attribute& attribute : node.attributes())
        element.attributes.emplace_back(attribute.name(), attribute.value());
    // child_value yields the first text or CDATA child, or an empty string when there is none.
    element.text = node.child_value();
    for (const pugi::xml_node& child : node.children())
        if (child.type() == pugi::node_element)
            element.children.push_back(treeOf(child));
    return element;
}

bool read(const pugi::xml_document& document, const pugi::xml_parse_result& parsed,
          XmlElement& root, std::string& error) {
    if (!parsed) {
        error = parsed.description();
        // The offset counts bytes from the start of the buffer.
        error += " (offset " + std::to_string(parsed.offset) + ")";
        return false;
    }
    root = treeOf(document.document_element());
    return true;
}

void build(pugi::xml_node node, const XmlElement& element) {
    for (const auto& [name, value] : element.attributes)
        node.append_attribute(name.c_str()) = value.c_str();
    // Empty text is left unset, so an element with no text and no children is saved self-closed.
    if (!element.text.empty())
        node.text() = element.text.c_str();
    for (const XmlElement& child : element.children)
        build(node.append_child(child.name.c_str()), child);
}

} // namespace

bool ReadXmlBuffer(std::string_view text, XmlElement& root, std::string& error) {
    pugi::xml_document document;
    return read(document, document.load_buffer(text.data(), text.size()), root, error);
}

std::string XmlText(const XmlElement& root) {
    pugi::xml_document document;
    build(document.append_child(root.name.c_str()), root);
    std::ostringstream text;
    // Saved with two-space indentation as UTF-8.
    document.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
    return text.str();
}

} // namespace purgix
