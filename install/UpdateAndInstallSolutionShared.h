#pragma once
// Steps shared by the installation and the update of solution releases: which project provides
// each plain file of a solution release's deploy folder, copying and deleting those files, the
// choice of the solution release to install, and writing the release's "configurationmanifest".
//     project file:  {root}/projects/{project}/releases/{a.b.c.d}/deploy/{name}
//     solution file: {root}/solutions/{solution}/releases/{a.b.c.d}/deploy/{name}
//
// Free functions without state, run on the job thread of the calling operation; they do not lock,
// report no progress and do not test for cancellation (the file system and progress arguments are
// accepted for the callers' sake; the copy's pool threads stop hashing ahead once the progress's
// cancel flag is set). Every failure is logged and returned as an HRESULT; the file steps stop at
// the first failing file, leaving what they did before. Solution and project names must be plain
// folder names (E_INVALIDARG otherwise); file names come from loaded manifests, which refuse names
// that would leave their folder.
#include <string>
#include <vector>

#include "common/AutoUpdateProgress.h"
#include "common/LocalFileSystem.h"
#include "common/ReleaseManifest.h"
#include "common/ReleaseManifestCache.h"
#include "common/SolutionManifest.h"
#include "foundation/Types.h"
#include "remote/IRemoteFileServer.h"

namespace Quor::User::UpdateAndInstallSolutionShared {

// One plain file of a solution's deploy folder, the index of the project providing it in the
// project vector as GatherFiles sorted it, and that project's entry of it (what its copy must
// hold). Vectors of it are sorted by name without regard to case, each name once.
struct UNMANAGED_FILE {
    std::string name;
    DWORD projectIndex = 0;
    Common::ReleaseManifest::ENTRY entry;
    static bool PredicateByName(const UNMANAGED_FILE& a, const UNMANAGED_FILE& b);
};

// Sorts projects by priority (highest first; equal priorities keep their order) and adds to files
// every plain file (flags & 3 == 0) of their release manifests whose name (without regard to case)
// is not there yet, so the highest-priority project carrying a name provides it. Fails, with files
// partly gathered, when a project's release manifest cannot be loaded.
HRESULT GatherFiles(std::vector<Common::SolutionManifest::PROJECT>& projects, Common::ReleaseManifestCache& cache,
                    std::vector<UNMANAGED_FILE>& files, AutoUpdateProgress& progress);

// Deletes the files from the solution release's deploy folder; a missing file is a failure.
HRESULT DeleteUnmanagedFiles(const std::vector<UNMANAGED_FILE>& files, const std::string& solution,
                             const DWORD version, Common::LocalFileSystem& fileSystem, AutoUpdateProgress& progress);

// Copies each file from its project's deploy folder over the solution's (a read-only destination
// is made writable and copied again once), each copy checked against the file's entry: a plain
// source at rest is hashed on pool threads ahead of the copies (DigestAhead.h) and then copied by
// the kernel, which counts when the file that copy read is the file hashed, unchanged (the status
// of the descriptor it read); any other copy (a source changed in the last seconds, as right after
// its project's install, included: read once) is checked as it is made (CheckedCopy.h).
// The files are placed one after another in the list's order, as without the pool; each copy is
// made aside and takes its place whole (CheckedCopy.h). A file that cannot be copied ends the step
// with a failure; with kWithdrawProvider (an install or update) it first withdraws the providing
// project release (WithdrawProjectRelease: the complete solution releases over it first), with
// kKeepMarks (a validation) every mark stays as it stood. Into a release that is not complete, the names join the folder's record of
// earlier releases (PreviousManifest) before the first copy: a stop half-way leaves the files
// placed known as a release's, which a later release over the folder removes when it does not list
// them.
enum class OnFailedCopy { kWithdrawProvider, kKeepMarks };
HRESULT CopyUnmanagedFiles(const std::vector<UNMANAGED_FILE>& files,
                           const std::vector<Common::SolutionManifest::PROJECT>& projects,
                           const std::string& solution, const DWORD version, Common::LocalFileSystem& fileSystem,
                           AutoUpdateProgress& progress, OnFailedCopy onFailure = OnFailedCopy::kWithdrawProvider);

// GatherFiles then CopyUnmanagedFiles. Files no project provides are left where they are.
HRESULT CopyDeployFolder(std::vector<Common::SolutionManifest::PROJECT>& projects, const std::string& solution,
                         const DWORD version, Common::LocalFileSystem& fileSystem, AutoUpdateProgress& progress);

// Any release may be installed: available is set to true.
HRESULT IsSolutionReleaseAvailable(const std::string& solution, const DWORD version, IRemoteFileServer& server,
                                   bool& available);

// The newest release the server lists (version INVALID_RELEASE_VERSION), or version when the
// server lists it; E_FAIL otherwise. chosen is set only on success.
HRESULT ChooseSolutionVersion(const std::string& solution, const DWORD version, IRemoteFileServer& server,
                              DWORD& chosen, AutoUpdateProgress& progress);

// Writes the release's "configurationmanifest" naming configuration and the projects (sorted by
// byte order); nothing is written when two projects have the same name.
HRESULT WriteConfigurationFile(const std::string& solution, const DWORD version, const std::string& configuration,
                               const std::vector<Common::SolutionManifest::PROJECT>& projects);

}  // namespace Quor::User::UpdateAndInstallSolutionShared
