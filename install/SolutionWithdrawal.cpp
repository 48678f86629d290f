/*
 * Walks every installed solution's releases and loads each one's information to learn whether it
 * lists a given project release. A search keeps the first release that lists it, or else the first
 * one that cannot be read. A withdrawal deletes the mark of each such release, then the project
 * release's own mark. Both use the private walk, which stops early when the visitor answers false.
 * The project release's mark is taken only after every solution mark has been deleted.
 */
#include "install/SolutionWithdrawal.h"

#include <functional>
#include <memory>
#include <vector>

#include "common/ConvertVersion.h"
#include "common/LocalDirectoryStructure.h"
#include "common/Log.h"
#include "install/InstalledSolutionInfo.h"
#include "install/InstalledState.h"

namespace Quor::User {
namespace {

using PROJECT = Common::SolutionManifest::PROJECT;

// Calls visit(solution, version, listed) for every complete solution release that lists the
// project release (listed) or cannot be read (not listed), until visit answers false. The
// enumeration's failure, else S_OK.
HRESULT ForEachUser(const PROJECT& project, Common::LocalFileSystem& fileSystem,
                    const std::function<bool(const std::string&, DWORD, bool)>& visit) {
    std::vector<std::string> solutions;
    // A failure to enumerate ends the walk at once, and no later solution is visited.
    HRESULT hr = EnumerateInstalledSolutions(fileSystem, solutions);
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Failed to enumerate the installed solutions.");
        return hr;
    }
    for (const std::string& solution : solutions) {
        std::vector<DWORD> versions;
        hr = EnumerateInstalledSolutionReleases(solution, fileSystem, versions, false);
        if (FAILED(hr)) {
            QUOR_LOG(Log::ERROR, "Failed to enumerate the installed releases of solution %s.", solution.c_str());
            return hr;
        }
        for (const DWORD version : versions) {
            std::unique_ptr<InstalledSolutionInfo> info;
            // A release whose information fails to load counts as unreadable; thanks to the
            // short-circuit, info is dereferenced only when the load succeeded.
            const bool unreadable = FAILED(LoadInstalledSolutionInfo(solution, version, info));
            const bool listed = !unreadable && info->ContainsProjectRelease(project);
            // A visitor's stop ends the whole walk across all solutions, and the walk still
            // answers S_OK.
            if ((unreadable || listed) && !visit(solution, version, listed)) return S_OK;
        }
    }
    return S_OK;
}

}  // namespace

SolutionUse FindSolutionUsingProjectRelease(const PROJECT& project, Common::LocalFileSystem& fileSystem,
                                            std::string& solution, DWORD& version) {
    QUOR_LOG(Log::DEBUG, "(%s, 0x%08lx)", project.name.c_str(), static_cast<unsigned long>(project.version));
    SolutionUse use = SolutionUse::kNone;
    // A release known to list it is named before one that cannot be read.
    const HRESULT hr = ForEachUser(project, fileSystem, [&](const std::string& user, DWORD userVersion, bool listed) {
        // A listed release always replaces what was recorded. An unreadable one is recorded only
        // while nothing is, so the first unreadable release stays until a listed one turns up.
        if (listed || use == SolutionUse::kNone) {
            solution = user;
            version = userVersion;
            use = listed ? SolutionUse::kListed : SolutionUse::kUnreadable;
        }
        // Stops at the first listed release; an unreadable one lets the walk go on looking for a
        // listed one.
        return !listed;
    });
    // A failed walk that found no listed release answers kUnknown, even when an unreadable one was
    // recorded before the failure.
    return FAILED(hr) && use != SolutionUse::kListed ? SolutionUse::kUnknown : use;
}

HRESULT WithdrawSolutionsUsing(const PROJECT& project, Common::LocalFileSystem& fileSystem) {
    QUOR_LOG(Log::DEBUG, "(%s, 0x%08lx)", project.name.c_str(), static_cast<unsigned long>(project.version));
    HRESULT failure = S_OK;
    // The listed flag is ignored, so unreadable releases lose their mark as well as listed ones.
    const HRESULT hr = ForEachUser(project, fileSystem, [&](const std::string& solution, DWORD version, bool) {
        std::string okPath;
        failure = Common::LocalDirectoryStructure::GetSolutionReleaseOkPath(solution, version, okPath);
        if (SUCCEEDED(failure)) {
            QUOR_LOG(Log::VERBOSE, "Deleting %s: project %s %s is no longer complete", okPath.c_str(),
                     project.name.c_str(), Common::ConvertVersion::ToString(project.version).c_str());
            failure = Common::LocalFileSystem::DeleteFile(okPath);
        }
        if (FAILED(failure))
            QUOR_LOG(Log::ERROR, "Failed to delete the S_OK of solution %s %s.", solution.c_str(),
                     Common::ConvertVersion::ToString(version).c_str());
        // The first failure stops the walk, so failure keeps it; when every deletion succeeds, it
        // ends holding the last succeeded value.
        return SUCCEEDED(failure);
    });
    // A failure to enumerate is returned ahead of a failed deletion.
    return FAILED(hr) ? hr : failure;
}

HRESULT WithdrawProjectRelease(const PROJECT& project, Common::LocalFileSystem& fileSystem) {
    QUOR_LOG(Log::DEBUG, "(%s, 0x%08lx)", project.name.c_str(), static_cast<unsigned long>(project.version));
    std::string okPath;
    // The path is resolved before any solution mark is touched, so a failure here changes nothing.
    HRESULT hr = Common::LocalDirectoryStructure::GetProjectReleaseOkPath(project.name, project.version, okPath);
    if (FAILED(hr)) return hr;
    // The solution releases standing over it go first: once its own mark is gone, nothing shows
    // them standing over an incomplete release any more.
    hr = WithdrawSolutionsUsing(project, fileSystem);
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Release %s of project %s stays complete: a solution release over it could not be "
                             "withdrawn.",
                 Common::ConvertVersion::ToString(project.version).c_str(), project.name.c_str());
        return hr;
    }
    // Reached only when every solution mark over the release has been deleted.
    return DeleteOkFile(okPath);
}

HRESULT DeleteOkFile(const std::string& okPath) {
    // A missing mark counts as success, so withdrawing a release that is already incomplete
    // succeeds again.
    if (!Common::LocalFileSystem::DoesFileOrDirectoryExist(okPath)) {
        QUOR_LOG(Log::DEBUG, "Did not find %s", okPath.c_str());
        return S_OK;
    }
    QUOR_LOG(Log::DEBUG, "Deleting %s", okPath.c_str());
    const HRESULT hr = Common::LocalFileSystem::DeleteFile(okPath);
    if (FAILED(hr)) QUOR_LOG(Log::ERROR, "Failed to delete S_OK file");
    return hr;
}

}  // namespace Quor::User
