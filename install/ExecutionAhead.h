#pragma once
// What the executions of a solution's project releases will ask the content server for before
// their first file, named before they run so that the server fetches the answers together
// (IRemoteFileServer::FetchAhead): the package manifests of the patch step and of the download
// step. Used inside a DiscoveryAhead::Scope, which forgets what was not taken.
#include <vector>

#include "common/ReleaseManifest.h"
#include "install/InstallProjectRelease.h"
#include "install/WorkLists.h"
#include "remote/AheadRequest.h"
#include "remote/IRemoteFileServer.h"
#include "remote/PatchManifest.h"

namespace Quor::User::ExecutionAhead {

// Appends the package manifest of the patches when the plan patches files (with a patch
// manifest), and that of the release's files when it downloads some: each looked at by its size
// and fetched when it has one, as the steps do.
void AddPackageManifests(const Common::ReleaseManifest& target, const std::vector<FileToDownload>& downloads,
                         const Common::PatchManifest* patch, const std::vector<FileToPatch>& patches,
                         IRemoteFileServer& server, std::vector<AheadRequest>& requests);
// The same for the plan of a project release's installation.
void AddPackageManifests(const InstallProjectRelease::Discover& plan, IRemoteFileServer& server,
                         std::vector<AheadRequest>& requests);

}  // namespace Quor::User::ExecutionAhead
