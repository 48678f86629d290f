/*
 * Builds the content server's paths by joining strings. The private release root is shared by the
 * file and patch package roots, and the manifest path reuses the item string, so the item the
 * progress shows and the path that is fetched agree.
 */
#include "install/ServerPaths.h"

#include "common/ConvertVersion.h"

namespace Quor::User {

namespace {

std::string ReleaseRoot(IRemoteFileServer& server, const std::string& project, DWORD release) {
    return server.GetDownloadPath() + "/projects/" + project + "/releases/" + Common::ConvertVersion::ToString(release);
}

}  // namespace

std::string ReleaseManifestItem(const std::string& project, DWORD release) {
    return project + "/releases/" + Common::ConvertVersion::ToString(release) + "/releasemanifest";
}

std::string ReleaseManifestPath(IRemoteFileServer& server, const std::string& project, DWORD release) {
    return server.GetDownloadPath() + "/projects/" + ReleaseManifestItem(project, release);
}

std::string FilePackageRoot(IRemoteFileServer& server, const std::string& project, DWORD release) {
    return ReleaseRoot(server, project, release) + "/packages/files/";
}

std::string PatchPackageRoot(IRemoteFileServer& server, const std::string& project, DWORD release, DWORD source) {
    return ReleaseRoot(server, project, release) + "/packages/patches/" + Common::ConvertVersion::ToString(source) +
           "/";
}

// No separator is added here, so root must already end in "/", as both package roots do.
std::string PackageManifestPath(const std::string& root) { return root + "packagemanifest"; }

}  // namespace Quor::User
