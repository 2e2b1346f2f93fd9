/*
 * Reads and writes the method catalogue through the XmlElement trees of Xml.h. LoadFromFile and
 * LoadFromBuffer first refuse input that is too large, then parse it into a tree and hand that to
 * load, which rebuilds the catalogue from its algorithm and pass elements. SaveToFile works the
 * other way: it builds a tree from every method and pass, writes it to a temporary file and moves
 * that over the store. Element names are matched ignoring ASCII case, while attribute names and
 * type values must match exactly.
 */
#include "WipeAlgorithms.h"

#include "Xml.h"
#include "formats/Strings.h"
#include "platform/Platform.h"

#include <charconv>

namespace purgix {

namespace {

// The expected text must already be in lower case, so "Algorithm" and "PASS" are both accepted.
bool sameName(const std::string& name, const char* expected) {
    return AsciiLowerCase(name) == expected;
}

// Accepts only a whole decimal number, because from_chars skips no whitespace and takes no plus
// sign, and ptr must reach the end: "12" gives 12, while "12a", " 12", "+12" and the empty text
// all fail.
bool parseInt(const std::string& text, long long& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty();
}

// A missing attribute reads as false. Any nonzero number is true, so the "-1" that SaveToFile
// writes reads back as true. Text that is not a number is true only when it is "true" in any
// letter case.
bool readOnlyValue(const std::string* attribute) {
    const std::string text = attribute ? *attribute : std::string();
    long long number = 0;
    if (parseInt(text, number))
        return number != 0;
    return AsciiLowerCase(text) == "true";
}

// No len attribute gives 1 and "0" gives 512. Text that is not a number, or that exceeds
// kMaxRandomLength, gives -1, which lies outside the range 1 to kMaxRandomLength. Other values are
// kept as they are.
std::int32_t randomLength(const std::string* attribute) {
    if (!attribute)
        return 1;
    long long number = 0;
    // Beyond the longest block it is as unusable as no number at all.
    if (!parseInt(*attribute, number) || number < INT32_MIN || number > kMaxRandomLength)
        return -1;
    return number == 0 ? 512 : static_cast<std::int32_t>(number);
}

std::unique_ptr<TWipePattern> readPass(const XmlElement& node) {
    auto pass = std::make_unique<TWipePattern>();
    const std::string* typeAttribute = node.attribute("type");
    // A pass without a type attribute is a random pass. A type other than random, invert or
    // pattern becomes a fixed pattern with no data.
    const std::string type = typeAttribute ? *typeAttribute : "random";
    if (type == "random") {
        pass->PatternType = pt_random;
        pass->RandomLength = randomLength(node.attribute("len"));
    } else if (type == "invert") {
        pass->PatternType = pt_invert;
    } else {
        pass->PatternType = pt_pattern;
        if (type == "pattern") {
            pass->PatternData = node.text;
            // An empty pattern element becomes a single zero byte.
            if (pass->PatternData.empty())
                pass->PatternData = "00";
        }
    }
    return pass;
}

void refuseSize(const std::string& FileName, std::uintmax_t Size) {
    // A size exactly at kMaxStoreSize passes; only a larger one raises the two-language error.
    if (Size > kMaxStoreSize)
        throw MethodError(FileName + ": " + std::to_string(Size) + " Byte, mehr als die " +
                              std::to_string(kMaxStoreSize) +
                              " Byte, die eine Datei der Löschmethoden haben darf",
                          FileName + ": " + std::to_string(Size) + " bytes, more than the " +
                              std::to_string(kMaxStoreSize) + " a method store may hold");
}

// Raises MethodError when the text is no XML, keeping the content.
bool load(TWipeAlgorithms& catalogue, bool parsed, const XmlElement& root, const std::string& error,
          const std::string& FileName) {
    // The catalogue is cleared only after the text has parsed, so broken XML leaves the earlier
    // content in place.
    if (!parsed)
        throw MethodError(FileName + ": " + error);
    catalogue.Clear();
    // A well-formed document with some other root element leaves the catalogue empty and returns
    // false.
    if (!sameName(root.name, "wiperalgorithms"))
        return false;
    for (const XmlElement& node : root.children) {
        if (!sameName(node.name, "algorithm"))
            continue;
        auto method = std::make_unique<TWipeAlgorithm>();
        const std::string* name = node.attribute("name");
        // A missing name becomes "(noname)" and a missing guid becomes empty text, so FindByGUID
        // can match such a method only through empty text.
        method->Name = name ? *name : "(noname)";
        const std::string* guid = node.attribute("guid");
        method->GUID = guid ? *guid : std::string();
        method->ReadOnly = readOnlyValue(node.attribute("readonly"));
        // Children other than pass are ignored, and passes are added in document order, which is
        // the order they run in.
        for (const XmlElement& passNode : node.children)
            if (sameName(passNode.name, "pass"))
                method->Add(readPass(passNode));
        catalogue.Add(std::move(method));
    }
    // True when at least one algorithm element was read, whether or not its passes are usable.
    return catalogue.Count() > 0;
}

} // namespace

bool TWipeAlgorithms::LoadFromFile(const std::string& FileName) {
    // Looked at before it is read: a device or a huge file would be read whole.
    LINK_TARGET target;
    // Kind and size are checked only when the links resolve; otherwise the read below reports why
    // the file cannot be read.
    if (platform().ResolveLinks(FileName, target)) {
        if (target.kind != LINK_TARGET::lt_file)
            throw MethodError(FileName + ": keine gewöhnliche Datei",
                              FileName + ": not a regular file");
        refuseSize(FileName, static_cast<std::uintmax_t>(target.Size));
    }
    XmlElement root;
    std::string error;
    const bool parsed = ReadXmlFile(FileName, root, error);
    return load(*this, parsed, root, error, FileName);
}

bool TWipeAlgorithms::LoadFromBuffer(std::string_view Text, const std::string& Name) {
    // The buffer's own length is the size that is checked.
    refuseSize(Name, Text.size());
    XmlElement root;
    std::string error;
    const bool parsed = ReadXmlBuffer(Text, root, error);
    return load(*this, parsed, root, error, Name);
}

void TWipeAlgorithms::SaveToFile(const std::string& FileName) const {
    XmlElement root;
    root.name = "wiperalgorithms";
    for (const auto& method : items_) {
        XmlElement& node = root.children.emplace_back();
        node.name = "algorithm";
        // ReadOnly is written as "-1" or "0", and readOnlyValue reads both back correctly.
        node.attributes = {{"name", method->Name},
                           {"guid", method->GUID},
                           {"readonly", method->ReadOnly ? "-1" : "0"}};
        for (std::int32_t i = 0; i < method->Count(); ++i) {
            const TWipePattern& pass = method->Passes(i);
            XmlElement& passNode = node.children.emplace_back();
            passNode.name = "pass";
            switch (pass.PatternType) {
            case pt_pattern:
                passNode.attributes = {{"type", "pattern"}};
                passNode.text = pass.PatternData;
                break;
            case pt_random:
                passNode.attributes = {{"type", "random"},
                                       {"len", std::to_string(pass.RandomLength)}};
                break;
            case pt_invert:
                passNode.attributes = {{"type", "invert"}};
                break;
            }
        }
    }
    // Written beside and moved over the old store, so a failed write never loses it.
    const std::string target = platform().GetFinalPathName(FileName);
    // The temporary file sits beside the final path with ".new" appended, and it is deleted on
    // either failure.
    const std::string temporary = target + ".new";
    if (!WriteXmlFile(temporary, root)) {
        platform().DeleteFile(temporary);
        throw MethodError(FileName + ": the method store cannot be written");
    }
    if (!platform().ReplaceFile(temporary, target)) {
        // The reason is taken before DeleteFile can overwrite the last error.
        const std::string why = platform().FormatMessage(GetLastError());
        platform().DeleteFile(temporary);
        throw MethodError(FileName + ": " + why);
    }
}

TWipeAlgorithm* TWipeAlgorithms::FindByGUID(const std::string& GUID) const {
    // Both sides are lowered, so "{ab12...}" finds "{AB12...}". With duplicate GUIDs the earliest
    // method wins.
    const std::string wanted = AsciiLowerCase(GUID);
    for (const auto& method : items_)
        if (AsciiLowerCase(method->GUID) == wanted)
            return method.get();
    return nullptr;
}

TWipeAlgorithm& TWipeAlgorithms::Add(std::unique_ptr<TWipeAlgorithm> method) {
    items_.push_back(std::move(method));
    // The vector holds pointers, so the returned reference stays valid while the method remains in
    // the catalogue, even as other methods are added.
    return *items_.back();
}

void TWipeAlgorithms::Delete(std::int32_t index) {
    // An index out of range raises an error and erases nothing. After an erase, the methods that
    // followed shift down by one.
    if (index < 0 || index >= Count())
        throw std::out_of_range("TWipeAlgorithms::Delete: index out of range");
    items_.erase(items_.begin() + index);
}

} // namespace purgix
