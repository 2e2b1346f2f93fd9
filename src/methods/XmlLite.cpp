/*
 * Provides the Windows XML backend through XmlLite. parse walks the reader's node stream and
 * builds an XmlElement tree, keeping a stack of the elements that are still open. Writing is done
 * by hand in write and escaped so the text matches the pugixml backend. Com releases the reader
 * and the stream on every return path, and xmlLite loads the library at run time.
 */
#include "Xml.h"
#include "platform/windows/Win32.h"

#include <objidl.h>
#include <shlwapi.h>
#include <xmllite.h>

namespace purgix {

namespace {

// A COM pointer that releases what it holds.
template <typename T> struct Com {
    T* p = nullptr;
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    // Release is called once, when the holder leaves scope; copying is deleted so that no pointer
    // is released twice.
    ~Com() {
        if (p)
            p->Release();
    }
    T* operator->() const { return p; }
    // Hands out the address of p for creation functions to fill; whatever p held before is not
    // released.
    void** out() { return reinterpret_cast<void**>(&p); }
};

// XmlLite is part of every Windows since XP, but mingw-w64 ships no import library for it.
template <typename Function> Function xmlLite(const char* name) {
    // Loaded once per instantiation and kept for the life of the process. A missing library or
    // function gives nullptr.
    static HMODULE library = LoadLibraryW(L"xmllite.dll");
    return library
               ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)))
               : nullptr;
}

std::string failure(HRESULT status, IXmlReader* reader) {
    char code[16];
    // The HRESULT is shown as eight upper-case hex digits, for example "0x80070005".
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    std::string text = std::string("Error parsing document (") + code;
    UINT line = 0, column = 0;
    // Line and column are added only when both can be read.
    if (reader && reader->GetLineNumber(&line) == S_OK && reader->GetLinePosition(&column) == S_OK)
        text += ", line " + std::to_string(line) + " column " + std::to_string(column);
    return text + ")";
}

std::string nameOf(IXmlReader* reader) {
    const wchar_t* name = nullptr;
    UINT length = 0;
    reader->GetLocalName(&name, &length);
    // A null name pointer becomes empty text rather than undefined behaviour in the wstring.
    return win32::Narrow(std::wstring(name ? name : L"", length));
}

std::string valueOf(IXmlReader* reader) {
    const wchar_t* value = nullptr;
    UINT length = 0;
    reader->GetValue(&value, &length);
    return win32::Narrow(std::wstring(value ? value : L"", length));
}

bool parse(std::string_view text, XmlElement& root, std::string& error) {
    using Create = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);
    const auto create = xmlLite<Create>("CreateXmlReader");
    Com<IXmlReader> reader;
    Com<IStream> stream;
    stream.p = SHCreateMemStream(reinterpret_cast<const BYTE*>(text.data()),
                                 static_cast<UINT>(text.size()));
    // Any failure while setting up the reader, including a missing memory stream, is reported as
    // the library being unavailable.
    if (!create || !stream.p || FAILED(create(__uuidof(IXmlReader), reader.out(), nullptr)) ||
        FAILED(reader->SetInput(stream.p))) {
        error = "XmlLite is not available";
        return false;
    }
    // The elements open at the current point, the document's root at the bottom.
    std::vector<XmlElement*> open;
    // A placeholder parent, so the root element is added like any other; only its first child is
    // returned.
    XmlElement document;
    XmlNodeType type{};
    HRESULT status;
    while ((status = reader->Read(&type)) == S_OK) {
        if (type == XmlNodeType_Element) {
            // The pointers in open stay valid: only the innermost open element receives children,
            // so the vectors of its ancestors never grow and their elements never move.
            XmlElement& parent = open.empty() ? document : *open.back();
            XmlElement& element = parent.children.emplace_back();
            element.name = nameOf(reader.p);
            // Asked while the reader still sits on the element, before the attribute loop moves
            // it.
            const bool empty = reader->IsEmptyElement();
            for (HRESULT at = reader->MoveToFirstAttribute(); at == S_OK;
                 at = reader->MoveToNextAttribute())
                element.attributes.emplace_back(nameOf(reader.p), valueOf(reader.p));
            // An empty element such as <pass /> produces no EndElement node, so pushing it would
            // leave it open forever.
            if (!empty)
                open.push_back(&element);
        } else if (type == XmlNodeType_EndElement) {
            // The guard stops an unmatched end node from popping an empty stack.
            if (!open.empty())
                open.pop_back();
        } else if ((type == XmlNodeType_Text || type == XmlNodeType_CDATA) && !open.empty() &&
                   open.back()->text.empty()) {
            // Only the first run of text or CDATA is kept; later runs are ignored.
            open.back()->text = valueOf(reader.p);
        }
    }
    // Read returns S_FALSE at the end of the input, which ends the loop without a failure; only an
    // error code is reported.
    if (FAILED(status)) {
        error = failure(status, reader.p);
        return false;
    }
    // Reached when the input parsed but held no element at all.
    if (document.children.empty()) {
        error = "No document element found";
        return false;
    }
    root = std::move(document.children.front());
    return true;
}

// As pugixml escapes, so that a store is the same file on both systems.
std::string escaped(const std::string& text, bool attribute) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>' && !attribute)
            out += "&gt;";
        else if (c == '"' && attribute)
            out += "&quot;";
        else if (byte < 32 && (attribute || (c != '\t' && c != '\n' && c != '\r')))
            out += "&#" + std::to_string(byte / 10) + std::to_string(byte % 10) + ";";
        else
            out += c;
    }
    return out;
}

// In the layout pugixml writes.
void write(std::string& out, const XmlElement& element, int depth) {
    // Indentation is two spaces per level of depth.
    out += std::string(2 * static_cast<std::size_t>(depth), ' ') + "<" + element.name;
    for (const auto& [name, value] : element.attributes)
        out += " " + name + "=\"" + escaped(value, true) + "\"";
    // An element with neither text nor children closes itself, as in <pass type="invert" />.
    if (element.children.empty() && element.text.empty()) {
        out += " />\n";
        return;
    }
    // Text follows the opening tag directly, so <pass type="pattern">FF</pass> stays on one line.
    // Children each get a line of their own, and the closing tag is indented to match.
    out += ">" + escaped(element.text, false);
    if (!element.children.empty()) {
        out += "\n";
        for (const XmlElement& child : element.children)
            write(out, child, depth + 1);
        out += std::string(2 * static_cast<std::size_t>(depth), ' ');
    }
    out += "</" + element.name + ">\n";
}

} // namespace

bool ReadXmlBuffer(std::string_view text, XmlElement& root, std::string& error) {
    return parse(text, root, error);
}

// Written by hand: wine's XmlLite writer leaves attribute values unescaped, and a store must
// read back the same wherever it was written.
std::string XmlText(const XmlElement& root) {
    // The declaration comes first, then the tree starting at depth 0.
    std::string text = "<?xml version=\"1.0\"?>\n";
    write(text, root, 0);
    return text;
}

} // namespace purgix
