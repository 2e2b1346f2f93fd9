/*
 * Holds the parts of the XML layer that do not depend on the backend: attribute lookup, and the
 * wrappers that read or write a whole file around the backend's ReadXmlBuffer and XmlText.
 */
#include "Xml.h"
#include "platform/Platform.h"

namespace purgix {

const std::string* XmlElement::attribute(std::string_view attributeName) const {
    // Linear search; when a name appears twice, the first attribute wins.
    for (const auto& [name, value] : attributes)
        if (name == attributeName)
            return &value;
    return nullptr;
}

bool ReadXmlFile(const std::string& file, XmlElement& root, std::string& error) {
    std::string text;
    if (!ReadWholeFile(file, text)) {
        // Read straight after the failure, before another call can replace the code. A missing
        // file or folder gets a message of its own.
        const std::uint32_t code = GetLastError();
        error = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND
                    ? "File was not found"
                    : "Error reading from file/stream";
        return false;
    }
    return ReadXmlBuffer(text, root, error);
}

bool WriteXmlFile(const std::string& file, const XmlElement& root) {
    return WriteWholeFile(file, XmlText(root));
}

} // namespace purgix
