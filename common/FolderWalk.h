#pragma once
// A walk over the entries of a folder (and, on request, of its subfolders) through the process's
// file-system seam (Vorn::Os().files), so that a test's faults reach every listing and look.
//
// Entries come in the order the system lists them; a subfolder's entries follow the subfolder
// before its next sibling (depth first). "." and ".." are never reported; each entry's status is
// its own (lstat; but see WalkFolderByKind): links are reported as links and never followed; an entry gone
// between the listing and the look is left out. The visitor decides, for each
// entry, whether the walk goes on, skips the entry's contents, or stops. WalkFolder returns 0
// when the walk ended or the visitor stopped it, else the errno of the call that failed (the
// folder or a subfolder could not be opened or listed, an entry could not be looked at); the
// entries visited until then stay visited. What the visitor logs per entry is bounded as one loop's
// repeated lines (common/LogRepeats.h). Thread-safe (no state of its own).
#include <sys/stat.h>

#include <functional>
#include <string>

namespace Quor::Common {

struct FolderEntry {
    std::string path;       // the walked folder, "/" (unless it ends with one) and relative
    std::string relative;   // from the walked folder, '/'-separated
    int depth = 0;          // 0 for the walked folder's own entries
    struct stat status {};  // lstat of the entry
};

enum class WalkStep { kContinue, kSkipContents, kStop };

int WalkFolder(const std::string& folder, bool recursive, const std::function<WalkStep(const FolderEntry&)>& visit);

// The same walk for a visitor that needs no more of an entry than its kind: where the listing tells
// it, status.st_mode holds the kind (the S_IFMT bits) and the rest of status is zero, and nothing
// is looked at; an entry of a kind the listing does not tell is looked at as by WalkFolder. An
// entry gone since the listing may still be visited.
int WalkFolderByKind(const std::string& folder, bool recursive,
                     const std::function<WalkStep(const FolderEntry&)>& visit);

}  // namespace Quor::Common
