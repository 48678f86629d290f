#pragma once
// Small checks the validation walk shares between project and solution releases: cancellation,
// whether a copy is good, whether a manifest read from a release folder describes that release,
// and the "S_OK" mark.
//
// Free functions, run on the job's thread; each failure is logged (ERROR) before it is answered.
#include <string>

#include "common/AutoUpdateProgress.h"
#include "common/LocalFileSystem.h"
#include "common/ReleaseManifest.h"
#include "common/SolutionManifest.h"
#include "foundation/Types.h"
#include "install/DigestAhead.h"

namespace Quor::User::Validation {

// True when the progress's cancellation flag is set; then logs that the job is abandoned.
bool CancelRequested(AutoUpdateProgress& progress);

// Whether the file at path (plain or managed, not archived) is a good copy of entry. Reads only:
// anything but a regular file (not followed) is not; the digest `ahead` computed for `item` is
// compared when there is one; a copy kept compressed (0x10) is judged by the rule of every road
// (install/StoredFileDigest.h); any other copy by the MD5 of its bytes. A copy kept compressed
// that holds the plain content instead (a leftover of an earlier run) is not good; plainLeftover,
// when given, then says so (UpdateAndInstallShared::RewriteInStoredForm rewrites it).
bool IsGoodCopy(const std::string& path, const Common::ReleaseManifest::ENTRY& entry, DigestAhead& ahead,
                size_t item, bool* plainLeftover = nullptr);

// What `ahead` may hash for entry at path: the whole file, listed with the entry's size, or an item
// without a path for a file CheckFile must see itself.
DigestAhead::Item ItemToHashAhead(const std::string& path, const Common::ReleaseManifest::ENTRY& entry);

// True when the manifest names the release whose folder it was read from: the same name without
// regard to case and the same version. A folder left between the move of an in-place update and
// the fetch of its own manifest still holds its source's.
bool DescribesRelease(const Common::ReleaseManifest& manifest, const std::string& project, DWORD version);
bool DescribesRelease(const Common::SolutionManifest& manifest, const std::string& solution, DWORD version);

// Creates (or empties) the "S_OK" file at okPath.
HRESULT MarkComplete(const std::string& okPath);

}  // namespace Quor::User::Validation
