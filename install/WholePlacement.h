#pragma once
// Putting a file that was made and checked aside, in {root}/temp, at its place in the tree whole.
//
// The file is renamed over whatever stands at the place (a file, a link, a pipe: the entry itself,
// never what it leads to), so that a reader, and a kill or a stop at any instant, finds the place
// as it was or holding the whole file, never a part of it. Across file systems a whole copy takes
// its place (Common::LocalFileSystem::MoveFileWhole, common/WholeChange.h: made beside the place,
// where a kill meanwhile leaves it under a "TMP" name, and renamed from there). Missing folders on
// the way to a place of the install tree are made (0755); a folder standing at the place is left
// as it is and fails the placement.
//
// Runs on any one thread per file; failures are logged (ERROR: MoveFileWhole's lines, then "Failed
// to move") and returned, and leave the place as it was. A placement a whole copy completed logs
// no ERROR line. On success the temporary file is kept when it became the placed file.
#include <string>

#include "foundation/Types.h"
#include "remote/AutoTemporaryFile.h"

namespace Quor::User::UpdateAndInstallShared {

HRESULT PlaceWhole(Common::AutoTemporaryFile& file, const std::string& path);

}  // namespace Quor::User::UpdateAndInstallShared
