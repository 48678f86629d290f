#pragma once
// ProcessFileArchives: the repair's check of the archive pairs of one project version,
// projects/{project}/filearchives/{v}. Every stored file is hashed (after decompression when it
// is kept compressed) and compared with the project's own release manifests; the paths of unknown
// and damaged files are appended to `toRemove` (in the order found) and nothing is changed: the
// repair removes them with RemoveFromFileArchives once the releases that list them have lost
// their marks. The keys of the good files ("projects/{project}/filearchives/{v}/" + the path as
// each release it serves spells it: the archive finds a stored path under any spelling) are
// merged into `validatedFiles` (sorted byte for byte) only when the whole check succeeds, and,
// with `forms`, the stored form each was found good in (a file listed in several forms is good in
// the first whose bytes it holds).
//
// Results: S_OK, E_ABORT when cancelled, a failure otherwise (ProcessFileArchives: the caller then
// deletes the folder; RemoveFromFileArchives: the pairs stay as they were or as far as they were
// written, each pair whole, see archive/Manager.h). Both run on the repair's thread through the
// archive manager ManagedFileHelper shares; the working folder must lie inside the root folder.
#include <string>
#include <vector>

#include "common/AutoUpdateProgress.h"
#include "common/ReleaseManifestCache.h"
#include "foundation/Types.h"
#include "update/StoredForms.h"

namespace Quor::User {

HRESULT ProcessFileArchives(const std::string& project, const DWORD version, Common::ReleaseManifestCache& cache,
                            const std::vector<std::string>& folderNames, std::vector<std::string>& validatedFiles,
                            AutoUpdateProgress& progress, std::vector<std::string>& toRemove,
                            StoredForms* forms = nullptr);

// Removes the stored paths that ProcessFileArchives found unknown or damaged from the archive
// pairs of (project, version) and writes the pairs back; cancellation is checked before each.
HRESULT RemoveFromFileArchives(const std::string& project, DWORD version, const std::vector<std::string>& paths,
                               AutoUpdateProgress& progress);

}  // namespace Quor::User
