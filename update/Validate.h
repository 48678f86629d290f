#pragma once
// Validation of the installed releases of one project or one solution: every file their manifests
// list is checked (by MD5, an archived copy as its archive pair holds it), whatever is missing
// or wrong is fetched again (or, for a solution's deploy folder, copied again from its project),
// and each release walked is marked complete with "S_OK", incomplete ones included. Nothing is
// walked unless the project or solution has at least one complete release.
//
// Every "S_OK" that stands stays while the walk mends: each copy it changes is written aside and
// put in its place whole (or, archived, replaced by one commit), so that a stop at any instant
// leaves every copy as it was or as listed; an archive pair that lost files is written without them
// and no mark is taken (DropKeepingMarks), the walk fetching them again. Only a copy that a
// complete release takes into another stored form takes the marks of the releases over the old
// form (see update/DoValidation.h).
//
// Results: S_OK; E_ABORT (0x80004004) when the progress's cancellation flag is seen (between two
// files or two releases); otherwise the first failing set-up, fetch, copy or marking. The first
// failure ends the walk and leaves every mark as it stood: releases marked before it keep their
// "S_OK", the failing one gets none unless it had it.
// Runs on the job's thread; uses the process's working folder through the installed-state
// listings (restored on return) and the archive managers of ManagedFileHelper.
#include <string>

#include "common/AutoUpdateProgress.h"
#include "common/LocalFileSystem.h"
#include "foundation/Types.h"
#include "remote/IRemoteFileServer.h"

namespace Quor::User {

HRESULT ValidateProject(const std::string& project, Common::LocalFileSystem& fileSystem, IRemoteFileServer& server,
                        AutoUpdateProgress& progress);

// A solution release is validated through the project releases its configuration names (each as
// ValidateProject validates one release) and the plain files its deploy folder takes from them.
// A complete release whose manifests cannot be read fails the validation; an incomplete one is
// logged and left without "S_OK".
HRESULT ValidateSolution(const std::string& solution, Common::LocalFileSystem& fileSystem, IRemoteFileServer& server,
                         AutoUpdateProgress& progress);

}  // namespace Quor::User
