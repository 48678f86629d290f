#pragma once
// An open folder listing, closed when its owner goes, and the step through it that tells the
// listing's end from a failed read. NextEntry answers nullptr at the end and when the read fails,
// and sets failed only in the second case, so that a caller never takes a listing cut short by an
// error for the whole folder. Entries are read through the OS context. Not shared between threads.
#include <dirent.h>

#include <cerrno>
#include <memory>

#include "foundation/OsContext.h"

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

}  // namespace Vorn
