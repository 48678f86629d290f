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
// "S_OK", the failing one gets none unless it had it (a solution release over a project release
// without its mark has lost its own before).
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
// ValidateProject validates one release, every one that can be read, whatever became of those
// before it) and the plain files its deploy folder takes from them. It is marked only while every
// project release it names is: one not installed, or left incomplete, takes its mark. A complete
// release whose manifests (its own, or a project release's) cannot be read fails the validation,
// once the project releases it names that can be read are validated; an incomplete one is logged
// and left without "S_OK", and the walk goes on.
HRESULT ValidateSolution(const std::string& solution, Common::LocalFileSystem& fileSystem, IRemoteFileServer& server,
                         AutoUpdateProgress& progress);

}  // namespace Quor::User
