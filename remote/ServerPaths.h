#pragma once
// Where things lie on the content server: every server path a request (or a request named ahead)
// asks for is built here, below a root the caller gives: the download path (setting
// "DownloadPath", IRemoteFileServer::GetDownloadPath) for requests, the FTP root folder for the
// listings' upload, or "" for a path relative to the download path (as a patch manifest names the
// data of its entries). With {tree} "projects" or "solutions" and versions written a.b.c.d:
//     {root}/{tree}/{name}/releases/releaselisting[_{region}]
//     {root}/{tree}/{name}/releases/projectversionlisting
//     {root}/{tree}/{name}/releases/{release}/{region}_OK
//     {root}/projects/{project}/releases/{release}/releasemanifest
//     {root}/solutions/{solution}/releases/{release}/solutionmanifest
//     {root}/projects/{project}/releases/{release}/patchmanifests/{source}.patchmanifest
//     {root}/projects/{project}/releases/{release}/files/{name}
//     {root}/projects/{project}/releases/{release}/patches/{source}/{name}
//     {root}/projects/{project}/releases/{release}/packages/files/           (a package root)
//     {root}/projects/{project}/releases/{release}/packages/patches/{source}/ (a package root)
//     {package root}packagemanifest
//     {root}/system/                                           (the kernel's own files)
// Pure functions: names go in as given (callers check a name taken from outside where they take
// it). Reentrant.
#include <string>

#include "foundation/Types.h"

namespace Quor::Common::ServerPaths {

enum class Tree { Projects, Solutions };

// An empty region names the general listing.
std::string ReleaseListingPath(const std::string& root, Tree tree, const std::string& name,
                               const std::string& region);
std::string ProjectVersionListingPath(const std::string& root, Tree tree, const std::string& name);
std::string RegionMarkerPath(const std::string& root, Tree tree, const std::string& name, DWORD release,
                             const std::string& region);

// "{project}/releases/{release}/releasemanifest": the release manifest below "/projects/", on the
// server as in the install tree (the progress shows it as the current item).
std::string ReleaseManifestItem(const std::string& project, DWORD release);
std::string ReleaseManifestPath(const std::string& root, const std::string& project, DWORD release);
std::string SolutionManifestPath(const std::string& root, const std::string& solution, DWORD release);
std::string PatchManifestPath(const std::string& root, const std::string& project, DWORD release,
                              DWORD source);

// A release's file, whole, and the patch that makes it from source (without the suffix of a
// compressed form).
std::string FilePath(const std::string& root, const std::string& project, DWORD release,
                     const std::string& name);
std::string PatchFilePath(const std::string& root, const std::string& project, DWORD release, DWORD source,
                          const std::string& name);

std::string FilePackageRoot(const std::string& root, const std::string& project, DWORD release);
std::string PatchPackageRoot(const std::string& root, const std::string& project, DWORD release,
                             DWORD source);
// The package manifest below a package root.
std::string PackageManifestPath(const std::string& packageRoot);

std::string SystemFolderPath(const std::string& root);

}  // namespace Quor::Common::ServerPaths
