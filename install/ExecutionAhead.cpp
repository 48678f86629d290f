/*
 * Queues ahead requests for the package manifests a plan will read. The patch package's manifest
 * is requested when a patch manifest exists and there are files to patch. The release's file
 * package manifest is requested when there are files to download. The second overload reads these
 * lists from a Discover plan.
 */
#include "install/ExecutionAhead.h"

#include "common/ManifestFile.h"
#include "remote/ServerPaths.h"

namespace Quor::User::ExecutionAhead {

void AddPackageManifests(const Common::ReleaseManifest& target, const std::vector<FileToDownload>& downloads,
                         const Common::PatchManifest* patch, const std::vector<FileToPatch>& patches,
                         IRemoteFileServer& server, std::vector<AheadRequest>& requests) {
    // Only the kind, the server path and the byte bound kMaxPackageManifestBytes are filled in;
    // the other fields stay empty or zero.
    const auto sized = [&requests](const std::string& path) {
        requests.push_back({AheadRequest::Kind::PackageManifest,
                            path,
                            "",
                            0,
                            {},
                            static_cast<int64_t>(Common::kMaxPackageManifestBytes)});
    };
    namespace Paths = Common::ServerPaths;
    const std::string& root = server.GetDownloadPath();
    // The patch request comes first. Its root is built from the project, the destination version
    // and the source version, in that order.
    if (patch && !patches.empty())
        sized(Paths::PackageManifestPath(Paths::PatchPackageRoot(
            root, patch->m_ProjectName, patch->m_DestinationReleaseVersion, patch->m_SourceReleaseVersion)));
    if (!downloads.empty())
        sized(Paths::PackageManifestPath(
            Paths::FilePackageRoot(root, target.m_ProjectName, target.m_ReleaseVersion)));
}

void AddPackageManifests(const InstallProjectRelease::Discover& plan, IRemoteFileServer& server,
                         std::vector<AheadRequest>& requests) {
    AddPackageManifests(plan.m_ReleaseManifest, plan.m_FilesToDownload, plan.m_PatchManifest.get(),
                        plan.m_FilesToPatch, server, requests);
}

}  // namespace Quor::User::ExecutionAhead
