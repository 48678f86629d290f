#pragma once
// Which folders of the install tree stand for releases, and which of those are complete:
//     {root}/projects/{project}/releases/{a.b.c.d}/S_OK   (the same below solutions/)
// A version folder counts only under the canonical text of its version, the text every path is
// built from ("1.2.3.4-old" or "01.2.3.4" stand for no release, whose files would lie elsewhere),
// and a release is complete when its folder holds "S_OK" (a file or a folder; a link planted there
// is no mark: LocalFileSystem::DoesFileOrDirectoryExist removes it as damage).
// CompleteReleases lists a releases folder by these rules, read only: it leaves the working folder
// as it is, creates nothing and logs nothing of its own. Reentrant.
#include <string>
#include <vector>

#include "foundation/Types.h"

namespace Quor::Common {

// The version a folder name spells in its canonical form; false for any other name.
bool VersionOfFolderName(const std::string& name, DWORD& version);

// Whether a release folder holds its completion mark "S_OK".
bool IsReleaseFolderComplete(const std::string& releaseFolder);

// The complete releases among the folders of releasesFolder ("{...}/releases"), ascending; none
// when it cannot be read.
std::vector<DWORD> CompleteReleases(const std::string& releasesFolder);

}  // namespace Quor::Common
