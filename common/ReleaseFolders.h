#pragma once
// Which folders of the install tree stand for releases, and which of those are complete:
//     {root}/projects/{project}/releases/{a.b.c.d}/S_OK   (the same below solutions/)
// A version folder counts only under the canonical text of its version, the text every path is
// built from ("1.2.3.4-old" or "01.2.3.4" stand for no release, whose files would lie elsewhere),
// and a release is complete when its folder holds "S_OK" as a file or a folder.
// Looking may change the tree: IsReleaseFolderComplete, and with it CompleteReleases for each
// release folder it lists, looks through LocalFileSystem::DoesFileOrDirectoryExist, which follows
// no symbolic link inside the tree: a link planted at "S_OK" (or where a folder on the way to it is
// expected) is no mark, and is removed as damage with one WARNING line naming the place. Nothing
// else is changed: both leave the working folder as it is and create nothing. Reentrant.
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
