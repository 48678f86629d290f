#pragma once
// A complete solution release stands only over complete project releases: these functions find
// the complete solution releases that list one project release, and take a project release's
// "S_OK" away only after theirs (WithdrawProjectRelease, the one road by which an operation makes
// a complete project release incomplete).
//
// - A complete solution release whose information cannot be read cannot be shown not to list the
//   project release: a withdrawal takes its mark too (as the repair would), and a search reports
//   it apart from the releases known to list the project release, never as one of them.
// - Run on the job's thread; they read the tree through the installed-state enumeration (the
//   working folder is restored on return) and lock nothing. Every failure is logged at ERROR.
#include <string>

#include "common/LocalFileSystem.h"
#include "common/SolutionManifest.h"
#include "foundation/Types.h"

namespace Quor::User {

// What the complete solution releases say of one project release.
enum class SolutionUse {
    kNone,        // none lists it
    kListed,      // one lists it (name without regard to case, exact version)
    kUnreadable,  // none of those that can be read lists it, but one cannot be read
    kUnknown,     // the installed solutions cannot be enumerated
};

// The use, with the first complete solution release (name and version) that lists the project
// release, or for kUnreadable the first that cannot be read; solution and version are set only then.
SolutionUse FindSolutionUsingProjectRelease(const Common::SolutionManifest::PROJECT& project,
                                            Common::LocalFileSystem& fileSystem, std::string& solution,
                                            DWORD& version);

// Deletes the "S_OK" of every complete solution release that lists the project release (see
// above). S_OK, or the first failure to enumerate the solutions or to delete a mark.
HRESULT WithdrawSolutionsUsing(const Common::SolutionManifest::PROJECT& project, Common::LocalFileSystem& fileSystem);

// Makes the project release incomplete: WithdrawSolutionsUsing, then the release's own "S_OK"
// (DeleteOkFile). A stop anywhere leaves no complete solution release over an incomplete project
// release: when a solution's mark cannot be taken, the project release keeps its own. S_OK, or the
// first failure.
HRESULT WithdrawProjectRelease(const Common::SolutionManifest::PROJECT& project, Common::LocalFileSystem& fileSystem);

// Deletes a release's "S_OK" (okPath) when it is there: "Deleting %s", or "Did not find %s", at
// DEBUG; a failed deletion logs "Failed to delete S_OK file" at ERROR and is returned.
HRESULT DeleteOkFile(const std::string& okPath);

}  // namespace Quor::User
