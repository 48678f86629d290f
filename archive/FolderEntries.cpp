/*
 * Lists a folder through the platform's directory-listing call. That call fills one block of
 * names, each ended by a NUL, with an empty name ending the block. The block is freed by its own
 * routine, and the names are then sorted.
 */
#include "archive/FolderEntries.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "foundation/CStd/CStd.h"

namespace Quor::FileSystem::Impl {

std::vector<std::string> FolderEntries(const std::string& folder, bool* listed) {
    std::vector<std::string> names;
    char* block = nullptr;
    const bool read = Vorn::std_get_dir_listing(folder.c_str(), block);
    if (listed) *listed = read;
    if (!read) return names;
    std::unique_ptr<char, void (*)(char*)> list(block, Vorn::std_free_dir_listing);
    for (const char* name = list.get(); *name; name += std::strlen(name) + 1) names.emplace_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace Quor::FileSystem::Impl
