#include "Xml.h"

#include <windows.h>
// after windows.h, which they need
#include <filesystem>
#include <fstream>
#include <iterator>
#include <objidl.h>
#include <shlwapi.h>
#include <xmllite.h>

namespace purgix {

namespace {

std::wstring wide(std::string_view text) {
    if (text.empty())
        return {};
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                        size);
    return result;
}

std::string narrow(const wchar_t* text, UINT length) {
    if (length == 0)
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), result.data(), size, nullptr,
                        nullptr);
    return result;
}

// A COM pointer that releases what it holds.
template <typename T> struct Com {
    T* p = nullptr;
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() {
        if (p)
            p->Release();
    }
    T* operator->() const { return p; }
    void** out() { return reinterpret_cast<void**>(&p); }
};

// XmlLite is part of every Windows since XP, but mingw-w64 ships no import library for it.
template <typename Function> Function xmlLite(const char* name) {
    static HMODULE library = LoadLibraryW(L"xmllite.dll");
    return library
               ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)))
               : nullptr;
}

std::string failure(HRESULT status, IXmlReader* reader) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    std::string text = std::string("Error parsing document (") + code;
    UINT line = 0, column = 0;
    if (reader && reader->GetLineNumber(&line) == S_OK && reader->GetLinePosition(&column) == S_OK)
        text += ", line " + std::to_string(line) + " column " + std::to_string(column);
    return text + ")";
}

std::string nameOf(IXmlReader* reader) {
    const wchar_t* name = nullptr;
    UINT length = 0;
    reader->GetLocalName(&name, &length);
    return narrow(name, length);
}

std::string valueOf(IXmlReader* reader) {
    const wchar_t* value = nullptr;
    UINT length = 0;
    reader->GetValue(&value, &length);
    return narrow(value, length);
}

bool parse(std::string_view text, XmlElement& root, std::string& error) {
    using Create = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);
    const auto create = xmlLite<Create>("CreateXmlReader");
    Com<IXmlReader> reader;
    Com<IStream> stream;
    stream.p = SHCreateMemStream(reinterpret_cast<const BYTE*>(text.data()),
                                 static_cast<UINT>(text.size()));
    if (!create || !stream.p || FAILED(create(__uuidof(IXmlReader), reader.out(), nullptr)) ||
        FAILED(reader->SetInput(stream.p))) {
        error = "XmlLite is not available";
        return false;
    }
    // The elements open at the current point, the document's root at the bottom.
    std::vector<XmlElement*> open;
    XmlElement document;
    XmlNodeType type{};
    HRESULT status;
    while ((status = reader->Read(&type)) == S_OK) {
        if (type == XmlNodeType_Element) {
            XmlElement& parent = open.empty() ? document : *open.back();
            XmlElement& element = parent.children.emplace_back();
            element.name = nameOf(reader.p);
            const bool empty = reader->IsEmptyElement();
            for (HRESULT at = reader->MoveToFirstAttribute(); at == S_OK;
                 at = reader->MoveToNextAttribute())
                element.attributes.emplace_back(nameOf(reader.p), valueOf(reader.p));
            if (!empty)
                open.push_back(&element);
        } else if (type == XmlNodeType_EndElement) {
            if (!open.empty())
                open.pop_back();
        } else if ((type == XmlNodeType_Text || type == XmlNodeType_CDATA) && !open.empty() &&
                   open.back()->text.empty()) {
            open.back()->text = valueOf(reader.p);
        }
    }
    if (FAILED(status)) {
        error = failure(status, reader.p);
        return false;
    }
    if (document.children.empty()) {
        error = "No document element found";
        return false;
    }
    root = std::move(document.children.front());
    return true;
}

bool write(IXmlWriter* writer, const XmlElement& element) {
    if (FAILED(writer->WriteStartElement(nullptr, wide(element.name).c_str(), nullptr)))
        return false;
    for (const auto& [name, value] : element.attributes)
        if (FAILED(writer->WriteAttributeString(nullptr, wide(name).c_str(), nullptr,
                                                wide(value).c_str())))
            return false;
    if (!element.text.empty() && FAILED(writer->WriteString(wide(element.text).c_str())))
        return false;
    for (const XmlElement& child : element.children)
        if (!write(writer, child))
            return false;
    return SUCCEEDED(writer->WriteEndElement());
}

} // namespace

bool ReadXmlFile(const std::string& file, XmlElement& root, std::string& error) {
    std::ifstream in(std::filesystem::path(wide(file)), std::ios::binary);
    if (!in) {
        error = "File was not found";
        return false;
    }
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) {
        error = "Error reading from file/stream";
        return false;
    }
    return parse(text, root, error);
}

bool ReadXmlBuffer(std::string_view text, XmlElement& root, std::string& error) {
    return parse(text, root, error);
}

bool WriteXmlFile(const std::string& file, const XmlElement& root) {
    using Create = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);
    const auto create = xmlLite<Create>("CreateXmlWriter");
    Com<IXmlWriter> writer;
    Com<IStream> stream;
    return create &&
           SUCCEEDED(SHCreateStreamOnFileEx(wide(file).c_str(),
                                            STGM_CREATE | STGM_WRITE | STGM_SHARE_DENY_WRITE,
                                            FILE_ATTRIBUTE_NORMAL, TRUE, nullptr, &stream.p)) &&
           SUCCEEDED(create(__uuidof(IXmlWriter), writer.out(), nullptr)) &&
           SUCCEEDED(writer->SetProperty(XmlWriterProperty_Indent, TRUE)) &&
           SUCCEEDED(writer->SetOutput(stream.p)) &&
           SUCCEEDED(writer->WriteStartDocument(XmlStandalone_Omit)) && write(writer.p, root) &&
           SUCCEEDED(writer->WriteEndDocument()) && SUCCEEDED(writer->Flush()) &&
           SUCCEEDED(stream->Commit(STGC_DEFAULT));
}

} // namespace purgix
