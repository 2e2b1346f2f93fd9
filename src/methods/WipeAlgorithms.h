// The catalogue of wipe methods and its store, algorithm.xml.
#pragma once

#include "WipeAlgorithm.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace purgix {

// The largest store read: the shipped one holds a few KiB. Beyond it a file is a mistake or a
// trap and is refused before it costs time or memory.
inline constexpr std::uintmax_t kMaxStoreSize = 1 << 20;

class TWipeAlgorithms {
public:
    // Replaces the content with the file's methods; true when at least one was read. A
    // missing, unreadable, malformed file, one that is no regular file or larger than
    // kMaxStoreSize raises MethodError and keeps the content. Methods that cannot be written
    // are read all the same; TWipeAlgorithm::Problem says why.
    bool LoadFromFile(const std::string& FileName);
    // The same from the file's bytes; Name stands for the file in the error.
    bool LoadFromBuffer(std::string_view Text, const std::string& Name);
    // Writes the whole catalogue; raises MethodError when the file cannot be written.
    void SaveToFile(const std::string& FileName) const;
    // The first method whose GUID equals the text, ignoring letter case; nullptr if none.
    TWipeAlgorithm* FindByGUID(const std::string& GUID) const;

    std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
    TWipeAlgorithm& Items(std::int32_t index) const {
        return *items_.at(static_cast<std::size_t>(index));
    }
    TWipeAlgorithm& Add(std::unique_ptr<TWipeAlgorithm> method);
    void Delete(std::int32_t index);
    void Clear() { items_.clear(); }

private:
    std::vector<std::unique_ptr<TWipeAlgorithm>> items_;
};

// The built-in methods by their slider position, from fast to thorough. Position 0's GUID has
// 37 characters; the stored file carries exactly this text.
inline constexpr std::array<const char*, 5> kBuiltinMethodGUIDs = {
    "{BA105C21-0FDC-41CC-9444-42F2EC96200}", "{BF885CA0-4B5B-4016-9165-2421B7013045}",
    "{E2DECE20-5101-49DB-BD6E-7AB9BBCB2E35}", "{3BF4F688-FFF9-45B5-9226-504EF3BC92FD}",
    "{EAFA203F-C30D-4439-AABB-D83384855C66}"};
inline constexpr int kDefaultMethodPosition = 1;

} // namespace purgix
