#pragma once
// The file step that settles a deploy folder before its release is marked complete: it removes
// the stale copies of earlier releases and nothing else. A deploy folder is the working folder of
// the program the release starts; what the program and its user keep there (settings, saves, the
// client's switches) is theirs.
//
// Names compare exactly, as this file system compares them ("user.cfg" and "User.cfg" are two
// files). A regular file is removed only when the folder's record of earlier releases
// (install/PreviousManifest.h) names it under exactly its spelling and the release does not list
// exactly that spelling: the old spelling of a file whose name changed only in case goes, and so
// do the files of a release the folder was moved from. Every other file stays, whatever the
// releases list under other spellings of its name, and so does every link or special file at a
// name the release does not list (never followed). A link or special file where the release lists
// a file is removed itself, as damage. A folder the step emptied is removed; a folder that was
// empty already stays.
//
// Runs on the job's thread; cancellation (the progress's flag, tested before each deletion) gives
// E_ABORT. The first failed deletion or listing ends the step with its result (logged); what was
// deleted before stays deleted. A missing deploy folder holds nothing to delete.
#include <set>
#include <string>
#include <vector>

#include "common/AutoUpdateProgress.h"
#include "common/LocalFileSystem.h"
#include "common/ReleaseManifest.h"
#include "foundation/Types.h"
#include "install/UpdateAndInstallSolutionShared.h"

namespace Quor::User::UpdateAndInstallShared {

// The project release's deploy folder: the names listed are the manifest's deploy entries.
HRESULT RemoveStaleDeployFiles(const std::string& project, DWORD version, const Common::ReleaseManifest& manifest,
                               Common::LocalFileSystem& fileSystem, AutoUpdateProgress& progress);

// The solution release's deploy folder: the names listed are those GatherFiles gives, each in the
// spelling of the project providing it. Files of projects an earlier configuration of the release
// named stay.
HRESULT RemoveStaleSolutionDeployFiles(const std::string& solution, DWORD version,
                                       const std::vector<UpdateAndInstallSolutionShared::UNMANAGED_FILE>& files,
                                       Common::LocalFileSystem& fileSystem, AutoUpdateProgress& progress);

// The rule itself, for the deploy folder at deploy, with names relative to it in their exact
// spelling: listed, what the release keeps; recorded, what the earlier releases kept.
HRESULT RemoveStaleFiles(const std::string& deploy, const std::set<std::string>& listed,
                         const std::set<std::string>& recorded, Common::LocalFileSystem& fileSystem,
                         AutoUpdateProgress& progress);

}  // namespace Quor::User::UpdateAndInstallShared
