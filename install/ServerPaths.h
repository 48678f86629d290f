#pragma once
// Where a project release's files lie on the content server, below the server's download path:
// its release manifest, and the package roots (ending in "/") of its files and of the patches that
// lead to it from one source release. Every step that fetches one of them, and every request named
// ahead for it, takes its path from here, so that both name the same path. Pure functions.
#include <string>

#include "foundation/Types.h"
#include "remote/IRemoteFileServer.h"

namespace Quor::User {

// "{project}/releases/{a.b.c.d}/releasemanifest": the release manifest below "/projects/" (the
// progress shows it as the current item).
std::string ReleaseManifestItem(const std::string& project, DWORD release);
std::string ReleaseManifestPath(IRemoteFileServer& server, const std::string& project, DWORD release);

std::string FilePackageRoot(IRemoteFileServer& server, const std::string& project, DWORD release);
std::string PatchPackageRoot(IRemoteFileServer& server, const std::string& project, DWORD release, DWORD source);
// The package manifest below a package root.
std::string PackageManifestPath(const std::string& root);

}  // namespace Quor::User
