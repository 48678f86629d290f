#include "common/FolderWalk.h"

#include <dirent.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "common/LogRepeats.h"
#include "foundation/FileSystem/FolderListing.h"
#include "foundation/OsContext.h"

namespace Quor::Common {

namespace {

// The names in folder, in the system's order; 0 or the errno of the failed call.
int ListNames(const std::string& folder, std::vector<std::string>& names) {
    Vorn::FolderListing dir(Vorn::Os().files.OpenDir(folder.c_str()));
    if (!dir) return errno ? errno : EIO;
    bool failed = false;
    for (;;) {
        const dirent* entry = Vorn::NextEntry(dir.get(), failed);
        if (!entry) return failed ? (errno ? errno : EIO) : 0;
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
}

// Walks folder (relative names start with prefix): 0 or the errno of the failed call; stopped is
// set once the visitor stopped the walk.
int Walk(const std::string& folder, const std::string& prefix, int depth, bool recursive,
         const std::function<WalkStep(const FolderEntry&)>& visit, bool& stopped) {
    std::vector<std::string> names;
    if (const int error = ListNames(folder, names)) return error;
    for (const std::string& name : names) {
        FolderEntry entry;
        entry.path = (folder.empty() || folder.back() != '/' ? folder + "/" : folder) + name;
        entry.relative = prefix + name;
        entry.depth = depth;
        if (Vorn::Os().files.LStat(entry.path.c_str(), &entry.status) != 0) {
            if (errno == ENOENT) continue;  // gone since the listing
            return errno ? errno : EIO;
        }
        const WalkStep step = visit(entry);
        if (step == WalkStep::kStop) {
            stopped = true;
            return 0;
        }
        if (recursive && step == WalkStep::kContinue && S_ISDIR(entry.status.st_mode)) {
            if (const int error = Walk(entry.path, entry.relative + "/", depth + 1, true, visit, stopped)) return error;
            if (stopped) return 0;
        }
    }
    return 0;
}

}  // namespace

int WalkFolder(const std::string& folder, bool recursive, const std::function<WalkStep(const FolderEntry&)>& visit) {
    bool stopped = false;
    const Log::BoundedRepeats bounded;  // what the visitor logs per entry
    return Walk(folder, "", 0, recursive, visit, stopped);
}

}  // namespace Quor::Common
