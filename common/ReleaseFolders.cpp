/*
 * Lists the releases under a releases folder whose folder name is a canonical version text and
 * which holds the S_OK mark, in ascending order.
 */
#include "common/ReleaseFolders.h"

#include <algorithm>

#include "common/ConvertVersion.h"
#include "common/FolderWalk.h"
#include "common/LocalFileSystem.h"

namespace Quor::Common {

bool VersionOfFolderName(const std::string& name, DWORD& version) {
    // The round trip back to text refuses a name that ToNumber accepts but that differs from the
    // canonical text.
    return SUCCEEDED(ConvertVersion::ToNumber(name, version)) && ConvertVersion::ToString(version) == name;
}

bool IsReleaseFolderComplete(const std::string& releaseFolder) {
    return LocalFileSystem::DoesFileOrDirectoryExist(releaseFolder + "/S_OK");
}

std::vector<DWORD> CompleteReleases(const std::string& releasesFolder) {
    std::vector<DWORD> releases;
    WalkFolder(releasesFolder, false, [&](const FolderEntry& entry) {
        DWORD version = 0;
        if (S_ISDIR(entry.status.st_mode) && VersionOfFolderName(entry.relative, version) &&
            IsReleaseFolderComplete(entry.path))
            releases.push_back(version);
        // Only the folders directly under the releases folder are looked at; their contents are
        // never walked.
        return WalkStep::kSkipContents;
    });
    std::sort(releases.begin(), releases.end());
    return releases;
}

}  // namespace Quor::Common
