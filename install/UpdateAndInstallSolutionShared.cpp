#include "install/UpdateAndInstallSolutionShared.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>

#include "common/ConfigurationManifest.h"
#include "common/ConvertVersion.h"
#include "common/FileSysHelper.h"
#include "common/LocalDirectoryStructure.h"
#include "common/Log.h"
#include "common/LogRepeats.h"
#include "common/ReleaseManifest.h"
#include "common/ReleaseVersion.h"
#include "foundation/CStd/CStdStrings.h"
#include "install/AvailableReleases.h"
#include "install/CheckedCopy.h"
#include "install/DigestAhead.h"
#include "install/ListedReleaseChoice.h"
#include "install/PreviousManifest.h"
#include "install/SolutionWithdrawal.h"

namespace Quor::User::UpdateAndInstallSolutionShared {
namespace {

using PROJECT = Common::SolutionManifest::PROJECT;
using Common::ReleaseManifest;

constexpr DWORD kNotPlain = ReleaseManifest::FLAG_MANAGED | ReleaseManifest::FLAG_ARCHIVED;

// The names about to be copied into a release that is not complete join its folder's record.
HRESULT RecordUnlessComplete(const std::string& solution, const DWORD version,
                             const std::vector<UNMANAGED_FILE>& files) {
    std::string folder, okPath;
    HRESULT hr = Common::LocalDirectoryStructure::GetSolutionReleasePath(solution, version, folder);
    if (SUCCEEDED(hr)) hr = Common::LocalDirectoryStructure::GetSolutionReleaseOkPath(solution, version, okPath);
    if (FAILED(hr) || Common::LocalFileSystem::DoesFileOrDirectoryExist(okPath)) return hr;
    hr = Common::FileSysHelper::CreateDirectoryAndIntermediatePaths(folder.c_str());
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Failed to prepare path \"%s\".", folder.c_str());
        return hr;
    }
    std::vector<std::string> names;
    names.reserve(files.size());
    for (const UNMANAGED_FILE& file : files) names.push_back(file.name);
    hr = PreviousManifest::AddNames(folder, names, nullptr);
    if (FAILED(hr)) QUOR_LOG(Log::ERROR, "Failed to record the files to copy into \"%s\"", folder.c_str());
    return hr;
}

// The source in its providing project's deploy folder of each plain file of `files`, listed with its
// entry's size (no path for a file kept compressed, or whose project the copy loop will refuse:
// nothing is logged here).
std::vector<DigestAhead::Item> PlainSources(const std::vector<UNMANAGED_FILE>& files,
                                            const std::vector<PROJECT>& projects) {
    std::vector<std::string> deploys(projects.size());
    for (size_t p = 0; p < projects.size(); ++p)
        if (Common::LocalDirectoryStructure::IsValidName(projects[p].name))
            (void)Common::LocalDirectoryStructure::GetProjectDeployPath(projects[p].name, projects[p].version,
                                                                        deploys[p]);
    std::vector<DigestAhead::Item> sources(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        const DWORD p = files[i].projectIndex;
        if (p < deploys.size() && !deploys[p].empty() &&
            !(files[i].entry.flags & ReleaseManifest::FLAG_STORED_COMPRESSED))
            sources[i] = {deploys[p] + "/" + files[i].name, false, 0, files[i].entry.size};
    }
    return sources;
}

// The first copy of a file whose plain source the pool may have hashed ahead (item of `ahead`):
// when that source holds the entry's bytes and the file the kernel copied from is the file hashed,
// unchanged (judged by the status of the descriptor the copy read, not by a later look at the
// path), the copy holds them too; otherwise the copy is made again and checked as it is made. Either
// copy is made aside and takes its place whole (LocalFileSystem::CopyFileWhole).
HRESULT CopyHashedAhead(DigestAhead& ahead, const size_t item, const std::string& source,
                        const std::string& destination, const ReleaseManifest::ENTRY& entry, bool& held) {
    MD5::DIGEST digest;
    if (ahead.Take(item, digest) && std::memcmp(digest, entry.md5, sizeof digest) == 0) {
        held = true;
        std::optional<struct stat> read;
        bool copied = false;  // the copy was made, and the file it read looked at
        const auto keep = [&](const std::string&) {
            copied = true;
            return read && ahead.Unchanged(item, *read);
        };
        const HRESULT hr = Common::LocalFileSystem::CopyFileWhole(source, destination, {}, keep, &read);
        if (SUCCEEDED(hr) || !copied) return hr;
    }
    return UpdateAndInstallShared::CopyChecked(source, destination, entry, held);
}

}  // namespace

bool UNMANAGED_FILE::PredicateByName(const UNMANAGED_FILE& a, const UNMANAGED_FILE& b) {
    return Vorn::std_stricmp(a.name.c_str(), b.name.c_str()) < 0;
}

HRESULT GatherFiles(std::vector<PROJECT>& projects, Common::ReleaseManifestCache& cache,
                    std::vector<UNMANAGED_FILE>& files, AutoUpdateProgress&) {
    // Equal priorities keep the configuration's order, so the same tree always gives the same files.
    std::stable_sort(projects.begin(), projects.end(), PROJECT::PredicateByPriority);
    const Log::BoundedRepeats bounded;
    for (size_t i = 0; i < projects.size(); ++i) {
        const PROJECT& project = projects[i];
        const ReleaseManifest* manifest = nullptr;
        const HRESULT hr = cache.Get(project.name, project.version, manifest);
        if (FAILED(hr)) {
            // Leaving the project out would give a deploy folder that lacks its files and still
            // counts as complete.
            QUOR_LOG(Log::ERROR, "Failed to get the releas manifest for project");
            return hr;
        }
        const std::string version = Common::ConvertVersion::ToString(project.version);
        for (const ReleaseManifest::ENTRY& entry : manifest->m_Entries) {
            if (entry.flags & kNotPlain) continue;
            const UNMANAGED_FILE file{entry.name, static_cast<DWORD>(i), entry};
            const auto place = std::lower_bound(files.begin(), files.end(), file, UNMANAGED_FILE::PredicateByName);
            if (place != files.end() && !UNMANAGED_FILE::PredicateByName(file, *place)) {
                QUOR_LOG(Log::VERBOSE, "Skipping \"%s\" from \"%s\" version %s because overridden", entry.name.c_str(),
                         project.name.c_str(), version.c_str());
                continue;
            }
            QUOR_LOG(Log::VERBOSE, "Will copy unmanaged file \"%s\" from \"%s\" version %s", entry.name.c_str(),
                     project.name.c_str(), version.c_str());
            files.insert(place, file);
        }
    }
    return S_OK;
}

HRESULT DeleteUnmanagedFiles(const std::vector<UNMANAGED_FILE>& files, const std::string& solution,
                             const DWORD version, Common::LocalFileSystem&, AutoUpdateProgress&) {
    if (files.empty()) return S_OK;
    std::string deploy;
    HRESULT hr = Common::LocalDirectoryStructure::GetSolutionDeployPath(solution, version, deploy);
    const Log::BoundedRepeats bounded;
    for (size_t i = 0; SUCCEEDED(hr) && i < files.size(); ++i) {
        const std::string path = deploy + "/" + files[i].name;
        hr = Common::LocalFileSystem::DeleteFile(path);
        if (FAILED(hr)) QUOR_LOG(Log::ERROR, "Failed to delete unussed unmanaged file \"%s\"", path.c_str());
    }
    return hr;
}

HRESULT CopyUnmanagedFiles(const std::vector<UNMANAGED_FILE>& files, const std::vector<PROJECT>& projects,
                           const std::string& solution, const DWORD version, Common::LocalFileSystem& fileSystem,
                           AutoUpdateProgress& progress, const OnFailedCopy onFailure) {
    if (files.empty()) return S_OK;
    std::string deploy;
    HRESULT hr = Common::LocalDirectoryStructure::GetSolutionDeployPath(solution, version, deploy);
    if (SUCCEEDED(hr)) hr = RecordUnlessComplete(solution, version, files);
    if (FAILED(hr)) return hr;
    // The plain sources are hashed on pool threads while the files before them are copied (no more
    // threads than files); a file kept compressed is decoded and checked by its own copy.
    const auto workers = static_cast<unsigned>(std::min<size_t>(files.size(), DigestAhead::kMostWorkers));
    DigestAhead digests(PlainSources(files, projects), progress.GetCancelFlag(), workers, true);
    // Folders are compared byte for byte: on a case-sensitive volume "Data/" and "data/" are two.
    std::set<std::string> prepared;
    const Log::BoundedRepeats bounded;
    for (size_t i = 0; SUCCEEDED(hr) && i < files.size(); ++i) {
        const UNMANAGED_FILE& file = files[i];
        if (file.projectIndex >= projects.size()) {
            QUOR_LOG(Log::ERROR, "File \"%s\" names no project of the solution.", file.name.c_str());
            return E_INVALIDARG;
        }
        const PROJECT& project = projects[file.projectIndex];
        std::string projectDeploy;
        hr = Common::LocalDirectoryStructure::GetProjectDeployPath(project.name, project.version, projectDeploy);
        if (FAILED(hr)) break;
        const std::string source = projectDeploy + "/" + file.name;
        const std::string destination = deploy + "/" + file.name;
        const std::string folder = destination.substr(0, destination.rfind('/'));
        if (!prepared.count(folder)) {
            hr = Common::FileSysHelper::CreateDirectoryAndIntermediatePaths(folder.c_str());
            if (FAILED(hr)) {
                QUOR_LOG(Log::ERROR, "Failed to prepare path \"%s\".", folder.c_str());
                break;
            }
            prepared.insert(folder);
        }
        bool held = true;
        hr = CopyHashedAhead(digests, i, source, destination, file.entry, held);
        if (FAILED(hr) && held) {
            QUOR_LOG(Log::DEBUG, "Failed to copy \"%s\", checking it is not read-only", source.c_str());
            Common::LocalFileSystem::RemoveReadOnly(destination);
            hr = UpdateAndInstallShared::CopyChecked(source, destination, file.entry, held);
        }
        if (FAILED(hr)) {
            QUOR_LOG(Log::ERROR, "Failed to copy unmanaged file \"%s\" to solution deploy folder", source.c_str());
            // The project release does not hold its file: it is no longer complete.
            if (onFailure == OnFailedCopy::kWithdrawProvider)
                (void)WithdrawProjectRelease({project.name, project.version}, fileSystem);
        }
    }
    return hr;
}

HRESULT CopyDeployFolder(std::vector<PROJECT>& projects, const std::string& solution, const DWORD version,
                         Common::LocalFileSystem& fileSystem, AutoUpdateProgress& progress) {
    Common::ReleaseManifestCache cache;
    std::vector<UNMANAGED_FILE> files;
    HRESULT hr = GatherFiles(projects, cache, files, progress);
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Failed to gather files");
        return hr;
    }
    hr = CopyUnmanagedFiles(files, projects, solution, version, fileSystem, progress);
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Failed to copy unmanaged files");
        return hr;
    }
    QUOR_LOG(Log::VERBOSE, "Succeeded");
    return S_OK;
}

HRESULT IsSolutionReleaseAvailable(const std::string& solution, const DWORD version, IRemoteFileServer&,
                                   bool& available) {
    QUOR_LOG(Log::VERBOSE, "%s", "");
    QUOR_LOG(Log::VERBOSE, "%s, %d", solution.c_str(), static_cast<int>(version));
    available = true;
    return S_OK;
}

HRESULT ChooseSolutionVersion(const std::string& solution, const DWORD version, IRemoteFileServer& server,
                              DWORD& chosen, AutoUpdateProgress&) {
    QUOR_LOG(Log::VERBOSE, "%s", "");
    QUOR_LOG(Log::VERBOSE, "%s, %d", solution.c_str(), static_cast<int>(version));
    std::vector<DWORD> releases;
    const HRESULT hr =
        EnumerateAvailableSolutionReleases(solution, server, releases, version == INVALID_RELEASE_VERSION ? 1 : 0);
    return ChooseListedRelease(__PRETTY_FUNCTION__, "Solution", hr, releases, version, chosen);
}

HRESULT WriteConfigurationFile(const std::string& solution, const DWORD version, const std::string& configuration,
                               const std::vector<PROJECT>& projects) {
    QUOR_LOG(Log::DEBUG, "%s", "");
    Common::ConfigurationManifest manifest;
    for (const PROJECT& project : projects) {
        const HRESULT hr = manifest.AddProject(project.name);
        if (FAILED(hr)) {
            QUOR_LOG(Log::ERROR, "Failed to add project");
            return hr;
        }
    }
    manifest.m_Name = configuration;
    std::string folder;
    HRESULT hr = Common::LocalDirectoryStructure::GetSolutionReleasePath(solution, version, folder);
    if (FAILED(hr)) return hr;
    hr = manifest.Save(folder + "/configurationmanifest");
    if (FAILED(hr)) QUOR_LOG(Log::ERROR, "Failed to save configuration manifest");
    return hr;
}

}  // namespace Quor::User::UpdateAndInstallSolutionShared
