#pragma once
// Validation of one solution release: the project releases its configuration names, each
// validated as a project release is (files fetched again where wrong, then its "S_OK"), then every
// plain file of its deploy folder checked against the entry of the project that supplies it and
// copied again from that project where missing or wrong, then the release's own "S_OK". The
// checks change nothing; each file copied is made aside and takes its place whole (a link or
// special file there included), so that the release's mark stays meanwhile and a stop leaves each
// file as it was or as its project lists it.
//
// Every project release the configuration names that can be read is validated (once per walk),
// whatever became of those before it: one not installed, one whose manifest cannot be read or
// names another release, one the validation leaves incomplete. The release is marked only when
// every one of them is complete and its deploy files are good; one without its mark (not
// installed, or left incomplete) withdraws the release's mark at once. When its own manifests
// (solution, configuration) cannot be read there is nothing to walk; when they or a project
// release's cannot be read or name another release, a release that was complete fails the
// validation (after the project releases it could read); an incomplete one is logged and left
// without "S_OK" (S_OK).
// Runs on the job's thread; the walk state is used by one walk at a time.
#include <set>
#include <string>
#include <utility>

#include "common/AutoUpdateProgress.h"
#include "common/LocalFileSystem.h"
#include "common/ReleaseManifestCache.h"
#include "foundation/Types.h"
#include "remote/IRemoteFileServer.h"

namespace Quor::User::Validation {

// What one walk over a solution's releases shares between them: the project manifests read, and
// the project releases (name as the configuration spells it, version) validated already.
struct SolutionWalk {
    Common::ReleaseManifestCache m_Manifests;
    std::set<std::pair<std::string, DWORD>> m_ValidatedProjects;
};

// complete: whether the release had its "S_OK" when the walk began.
HRESULT ValidateSolutionRelease(const std::string& solution, DWORD version, bool complete,
                                Common::LocalFileSystem& fileSystem, IRemoteFileServer& server,
                                AutoUpdateProgress& progress, SolutionWalk& walk);

}  // namespace Quor::User::Validation
