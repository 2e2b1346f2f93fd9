// Paths as the system spells them: parts joined by its delimiter, a folder ending with one.
#pragma once

#include <string>

namespace purgix {

#ifdef _WIN32
inline constexpr char PathDelim = '\\';
#else
inline constexpr char PathDelim = '/';
#endif

// path ending with the delimiter; an empty path stays empty.
inline std::string IncludeTrailingPathDelimiter(std::string path) {
    if (!path.empty() && path.back() != PathDelim)
        path += PathDelim;
    return path;
}

// path without the delimiters at its end; the root stays the root.
inline std::string ExcludeTrailingPathDelimiter(std::string path) {
    while (path.size() > 1 && path.back() == PathDelim)
        path.pop_back();
    return path;
}

// The folders of path up to its last part, ending with the delimiter; empty for a bare name.
inline std::string ExtractFilePath(const std::string& path) {
    return path.substr(0, path.rfind(PathDelim) + 1);
}

} // namespace purgix
