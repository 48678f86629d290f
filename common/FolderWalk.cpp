#include "common/FolderWalk.h"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "common/LogRepeats.h"
#include "foundation/FileSystem/FolderListing.h"
#include "foundation/OsContext.h"

namespace Quor::Common {

namespace {

// So many levels of the walk keep their listing open to look at its entries below it; deeper ones
// close it once it is read and look at each entry by its path, so that a deep tree takes no more
// descriptors than that.
constexpr int kLevelsHeldOpen = 8;

// Walks folder (relative names start with prefix): 0 or the errno of the failed call; stopped is
// set once the visitor stopped the walk. Each entry is looked at below the listing's own
// descriptor, so that only its name is looked up again; byKind, only when the listing does not
// tell its kind.
int Walk(const std::string& folder, const std::string& prefix, int depth, bool recursive, const bool byKind,
         const std::function<WalkStep(const FolderEntry&)>& visit, bool& stopped) {
    Vorn::FolderListing dir(Vorn::Os().files.OpenDir(folder.c_str()));
    if (!dir) return errno ? errno : EIO;
    std::vector<std::pair<std::string, unsigned char>> names;
    for (bool failed = false;;) {
        const dirent* entry = Vorn::NextEntry(dir.get(), failed);
        if (!entry) {
            if (failed) return errno ? errno : EIO;
            break;
        }
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name, entry->d_type);
    }
    if (depth >= kLevelsHeldOpen) dir.reset();
    const int listed = dir ? ::dirfd(dir.get()) : -1;
    for (const auto& [name, type] : names) {
        FolderEntry entry;
        entry.path = (folder.empty() || folder.back() != '/' ? folder + "/" : folder) + name;
        entry.relative = prefix + name;
        entry.depth = depth;
        if (byKind && type != DT_UNKNOWN) {
            entry.status.st_mode = DTTOIF(type);
        } else if ((listed >= 0
                        ? Vorn::Os().files.FStatAt(listed, name.c_str(), &entry.status, AT_SYMLINK_NOFOLLOW)
                        : Vorn::Os().files.LStat(entry.path.c_str(), &entry.status)) != 0) {
            if (errno == ENOENT) continue;  // gone since the listing
            return errno ? errno : EIO;
        }
        const WalkStep step = visit(entry);
        if (step == WalkStep::kStop) {
            stopped = true;
            return 0;
        }
        if (recursive && step == WalkStep::kContinue && S_ISDIR(entry.status.st_mode)) {
            if (const int error =
                    Walk(entry.path, entry.relative + "/", depth + 1, true, byKind, visit, stopped))
                return error;
            if (stopped) return 0;
        }
    }
    return 0;
}

}  // namespace

int WalkFolder(const std::string& folder, bool recursive, const std::function<WalkStep(const FolderEntry&)>& visit) {
    bool stopped = false;
    const Log::BoundedRepeats bounded;  // what the visitor logs per entry
    return Walk(folder, "", 0, recursive, false, visit, stopped);
}

int WalkFolderByKind(const std::string& folder, bool recursive,
                     const std::function<WalkStep(const FolderEntry&)>& visit) {
    bool stopped = false;
    const Log::BoundedRepeats bounded;  // what the visitor logs per entry
    return Walk(folder, "", 0, recursive, true, visit, stopped);
}

}  // namespace Quor::Common
