#pragma once
// An open folder listing, closed when its owner goes, and the step through it that tells the
// listing's end from a failed read. NextEntry answers nullptr at the end and when the read fails,
// and sets failed only in the second case, so that a caller never takes a listing cut short by an
// error for the whole folder. ListNames reads the names of a folder the caller holds open;
// OpenFolderBelow opens a folder in it without following a link. Entries are read through the OS
// context. Not shared between threads.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "foundation/OsContext.h"
#include "foundation/UniqueFd.h"

namespace Vorn {

struct FolderListingCloser {
    void operator()(DIR* dir) const {
        if (dir) ::closedir(dir);
    }
};
using FolderListing = std::unique_ptr<DIR, FolderListingCloser>;

inline dirent* NextEntry(DIR* dir, bool& failed) {
    errno = 0;
    dirent* entry = Os().files.ReadDir(dir);
    if (!entry && errno != 0) failed = true;
    return entry;
}

// Appends the names in the open folder but "." and ".." to names, from its first entry, through a
// copy of the descriptor (which stays the caller's); false when it cannot be listed or the listing
// was cut short (errno set).
inline bool ListNames(int folder, std::vector<std::string>& names) {
    const int listed = ::dup(folder);
    FolderListing dir(listed >= 0 ? Os().files.FdOpenDir(listed) : nullptr);
    if (!dir) {
        if (listed >= 0) ::close(listed);
        return false;
    }
    ::rewinddir(dir.get());
    bool failed = false;
    while (const dirent* entry = NextEntry(dir.get(), failed)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    return !failed;
}

// The folder `name` of the open folder parent, open for listing; invalid (errno set) when it is a
// symbolic link (never followed), anything but a folder, or cannot be opened.
inline UniqueFd OpenFolderBelow(int parent, const char* name) {
    return UniqueFd(Os().files.OpenAt(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
}

}  // namespace Vorn
