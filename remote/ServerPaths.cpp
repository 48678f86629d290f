#include "remote/ServerPaths.h"

#include "common/ConvertVersion.h"

namespace Quor::Common::ServerPaths {

namespace {

// {name}/releases/ and {name}/releases/{release}, below "/projects/" or "/solutions/".
std::string ReleasesItem(const std::string& name) {
    // Ends in a slash, so listing names are appended straight to it; ReleaseItem adds the version
    // with no slash after it, and its callers supply the next one.
    return name + "/releases/";
}
std::string ReleaseItem(const std::string& name, DWORD release) {
    return ReleasesItem(name) + ConvertVersion::ToString(release);
}

std::string TreeFolder(const std::string& root, Tree tree) {
    // Any value other than Tree::Solutions falls to "/projects/".
    return root + (tree == Tree::Solutions ? "/solutions/" : "/projects/");
}

// {root}/{tree}/{name}/releases/ and {root}/{tree}/{name}/releases/{release}
std::string Releases(const std::string& root, Tree tree, const std::string& name) {
    return TreeFolder(root, tree) + ReleasesItem(name);
}
std::string Release(const std::string& root, Tree tree, const std::string& name, DWORD release) {
    return TreeFolder(root, tree) + ReleaseItem(name, release);
}

}  // namespace

std::string ReleaseListingPath(const std::string& root, Tree tree, const std::string& name,
                               const std::string& region) {
    // An empty region selects the plain name, and region "xx" gives "releaselisting_xx".
    return Releases(root, tree, name) +
           (region.empty() ? std::string("releaselisting") : "releaselisting_" + region);
}

std::string ProjectVersionListingPath(const std::string& root, Tree tree, const std::string& name) {
    return Releases(root, tree, name) + "projectversionlisting";
}

std::string RegionMarkerPath(const std::string& root, Tree tree, const std::string& name, DWORD release,
                             const std::string& region) {
    return Release(root, tree, name, release) + "/" + region + "_OK";
}

std::string ReleaseManifestItem(const std::string& project, DWORD release) {
    return ReleaseItem(project, release) + "/releasemanifest";
}

std::string ReleaseManifestPath(const std::string& root, const std::string& project, DWORD release) {
    // Built from ReleaseManifestItem, so the full path always ends with exactly the item string
    // shown as progress.
    return TreeFolder(root, Tree::Projects) + ReleaseManifestItem(project, release);
}

std::string SolutionManifestPath(const std::string& root, const std::string& solution, DWORD release) {
    return Release(root, Tree::Solutions, solution, release) + "/solutionmanifest";
}

std::string PatchManifestPath(const std::string& root, const std::string& project, DWORD release,
                              DWORD source) {
    return Release(root, Tree::Projects, project, release) + "/patchmanifests/" +
           ConvertVersion::ToString(source) + ".patchmanifest";
}

std::string FilePath(const std::string& root, const std::string& project, DWORD release,
                     const std::string& name) {
    // name is appended unchanged and may hold slashes of its own, as "data/a.bin" does in the
    // tests.
    return Release(root, Tree::Projects, project, release) + "/files/" + name;
}

std::string PatchFilePath(const std::string& root, const std::string& project, DWORD release, DWORD source,
                          const std::string& name) {
    return Release(root, Tree::Projects, project, release) + "/patches/" + ConvertVersion::ToString(source) +
           "/" + name;
}

std::string FilePackageRoot(const std::string& root, const std::string& project, DWORD release) {
    // Both package roots end in a slash, which PackageManifestPath relies on when it appends its
    // name with none.
    return Release(root, Tree::Projects, project, release) + "/packages/files/";
}

std::string PatchPackageRoot(const std::string& root, const std::string& project, DWORD release,
                             DWORD source) {
    return Release(root, Tree::Projects, project, release) + "/packages/patches/" +
           ConvertVersion::ToString(source) + "/";
}

std::string PackageManifestPath(const std::string& packageRoot) {
    return packageRoot + "packagemanifest";
}

std::string SystemFolderPath(const std::string& root) {
    return root + "/system/";
}

}  // namespace Quor::Common::ServerPaths
