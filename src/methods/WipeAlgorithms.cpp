#include "WipeAlgorithms.h"

#include "platform/Strings.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <pugixml.hpp>

namespace purgix {

namespace {

bool sameName(const char* name, const char* expected) {
    return AsciiLowerCase(name) == expected;
}

bool parseInt(const std::string& text, long long& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty();
}

bool readOnlyValue(const pugi::xml_attribute& attribute) {
    const std::string text = attribute.value();
    long long number = 0;
    if (parseInt(text, number))
        return number != 0;
    return AsciiLowerCase(text) == "true";
}

std::int32_t randomLength(const pugi::xml_attribute& attribute) {
    if (!attribute)
        return 1;
    long long number = 0;
    // Beyond the longest block it is as unusable as no number at all.
    if (!parseInt(attribute.value(), number) || number < INT32_MIN || number > kMaxRandomLength)
        return -1;
    return number == 0 ? 512 : static_cast<std::int32_t>(number);
}

std::unique_ptr<TWipePattern> readPass(const pugi::xml_node& node) {
    auto pass = std::make_unique<TWipePattern>();
    const pugi::xml_attribute typeAttribute = node.attribute("type");
    const std::string type = typeAttribute ? typeAttribute.value() : "random";
    if (type == "random") {
        pass->PatternType = pt_random;
        pass->RandomLength = randomLength(node.attribute("len"));
    } else if (type == "invert") {
        pass->PatternType = pt_invert;
    } else {
        pass->PatternType = pt_pattern;
        if (type == "pattern") {
            pass->PatternData = node.child_value();
            if (pass->PatternData.empty())
                pass->PatternData = "00";
        }
    }
    return pass;
}

// Raises MethodError when the text is no XML, keeping the content.
bool load(TWipeAlgorithms& catalogue, const pugi::xml_document& document,
          const pugi::xml_parse_result& parsed, const std::string& FileName) {
    if (!parsed)
        throw MethodError(
            FileName + ": " + parsed.description() +
            (parsed.status == pugi::status_file_not_found || parsed.status == pugi::status_io_error
                 ? std::string()
                 : " (offset " + std::to_string(parsed.offset) + ")"));
    catalogue.Clear();
    const pugi::xml_node root = document.document_element();
    if (!sameName(root.name(), "wiperalgorithms"))
        return false;
    for (const pugi::xml_node& node : root.children()) {
        if (node.type() != pugi::node_element || !sameName(node.name(), "algorithm"))
            continue;
        auto method = std::make_unique<TWipeAlgorithm>();
        const pugi::xml_attribute name = node.attribute("name");
        method->Name = name ? name.value() : "(noname)";
        method->GUID = node.attribute("guid").value();
        method->ReadOnly = readOnlyValue(node.attribute("readonly"));
        for (const pugi::xml_node& passNode : node.children())
            if (passNode.type() == pugi::node_element && sameName(passNode.name(), "pass"))
                method->Add(readPass(passNode));
        catalogue.Add(std::move(method));
    }
    return catalogue.Count() > 0;
}

} // namespace

bool TWipeAlgorithms::LoadFromFile(const std::string& FileName) {
    pugi::xml_document document;
    return load(*this, document, document.load_file(FileName.c_str()), FileName);
}

bool TWipeAlgorithms::LoadFromBuffer(std::string_view Text, const std::string& Name) {
    pugi::xml_document document;
    return load(*this, document, document.load_buffer(Text.data(), Text.size()), Name);
}

void TWipeAlgorithms::SaveToFile(const std::string& FileName) const {
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("wiperalgorithms");
    for (const auto& method : items_) {
        pugi::xml_node node = root.append_child("algorithm");
        node.append_attribute("name") = method->Name.c_str();
        node.append_attribute("guid") = method->GUID.c_str();
        node.append_attribute("readonly") = method->ReadOnly ? "-1" : "0";
        for (std::int32_t i = 0; i < method->Count(); ++i) {
            const TWipePattern& pass = method->Passes(i);
            pugi::xml_node passNode = node.append_child("pass");
            switch (pass.PatternType) {
            case pt_pattern:
                passNode.append_attribute("type") = "pattern";
                passNode.text() = pass.PatternData.c_str();
                break;
            case pt_random:
                passNode.append_attribute("type") = "random";
                passNode.append_attribute("len") = pass.RandomLength;
                break;
            case pt_invert:
                passNode.append_attribute("type") = "invert";
                break;
            }
        }
    }
    // Written beside and moved over the old store, so a failed write never loses it.
    const std::string temporary = FileName + ".new";
    if (!document.save_file(temporary.c_str(), "  ", pugi::format_default, pugi::encoding_utf8)) {
        std::remove(temporary.c_str());
        throw MethodError(FileName + ": the method store cannot be written");
    }
    std::error_code error;
    std::filesystem::rename(temporary, FileName, error);
    if (error) {
        std::remove(temporary.c_str());
        throw MethodError(FileName + ": " + error.message());
    }
}

TWipeAlgorithm* TWipeAlgorithms::FindByGUID(const std::string& GUID) const {
    const std::string wanted = AsciiLowerCase(GUID);
    for (const auto& method : items_)
        if (AsciiLowerCase(method->GUID) == wanted)
            return method.get();
    return nullptr;
}

TWipeAlgorithm& TWipeAlgorithms::Add(std::unique_ptr<TWipeAlgorithm> method) {
    items_.push_back(std::move(method));
    return *items_.back();
}

void TWipeAlgorithms::Delete(std::int32_t index) {
    if (index < 0 || index >= Count())
        throw std::out_of_range("TWipeAlgorithms::Delete: index out of range");
    items_.erase(items_.begin() + index);
}

} // namespace purgix
