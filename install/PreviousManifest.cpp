#include "install/PreviousManifest.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "common/ConfigurationManifest.h"
#include "common/ConvertVersion.h"
#include "common/EntryPlacement.h"
#include "common/LocalDirectoryStructure.h"
#include "common/LocalFileSystem.h"
#include "common/Log.h"
#include "common/ManifestFile.h"
#include "common/RegularFile.h"
#include "common/ReleaseManifestCache.h"
#include "common/SolutionManifest.h"
#include "common/SolutionManifestHelper.h"
#include "common/StringHelper.h"
#include "foundation/CStd/CStdStrings.h"
#include "foundation/OsContext.h"
#include "install/ManifestIdentity.h"
#include "install/UpdateAndInstallSolutionShared.h"
#include "remote/AutoTemporaryFile.h"
#include "remote/ServerPaths.h"

namespace Quor::User::PreviousManifest {
namespace {

using Common::ReleaseManifest;

using Common::IsRegularFile;

// The record's files: kFileName, then kFileName + ".2", ".3", ... A manifest holds a name once
// without regard to case, so each further spelling of a name lies in a file of its own.
std::string RecordPath(const std::string& releaseFolder, size_t index = 0) {
    return releaseFolder + "/" + kFileName + (index == 0 ? "" : "." + std::to_string(index + 1));
}

bool IsDeploy(const DWORD flags) {
    ReleaseManifest::ENTRY entry;
    entry.flags = flags;
    return Common::PlaceOf(entry) == Common::EntryPlace::kDeploy;
}

// The record's files there are (up to the first missing one), their deploy entries alone. A file
// that cannot be read is taken as empty (with a warning: it names nothing then).
HRESULT LoadRecordFiles(const std::string& releaseFolder, std::vector<ReleaseManifest>& records,
                        const signed char* cancel) {
    for (size_t index = 0; index < kMostRecordFiles && IsRegularFile(RecordPath(releaseFolder, index)); ++index) {
        ReleaseManifest& record = records.emplace_back();
        const HRESULT hr = record.Load(RecordPath(releaseFolder, index), cancel, IsDeploy);
        if (hr == E_ABORT) return hr;
        if (FAILED(hr)) {
            QUOR_LOG(Log::WARNING, "The record of earlier releases \"%s\" cannot be read; it names no file.",
                     RecordPath(releaseFolder, index).c_str());
            record = ReleaseManifest();
        }
    }
    return S_OK;
}

// Writes the manifest aside and renames it over path (across file systems, a whole copy of it).
HRESULT SaveOver(ReleaseManifest& record, const std::string& path) {
    std::string aside;
    HRESULT hr = Common::LocalFileSystem::CreateTempFile(aside);
    if (FAILED(hr)) return hr;
    hr = record.Save(aside);
    bool moved = false;
    if (SUCCEEDED(hr)) hr = Common::LocalFileSystem::MoveFileWhole(aside, path, 0, moved);
    if (!moved) (void)Common::LocalFileSystem::DeleteFile(aside);
    return hr;
}

// The spelling of a name without regard to (ASCII) case, as the manifests compare names.
std::string Folded(std::string name) {
    Common::StringHelper::ToLower(name);
    return name;
}

// One file of the record as it is filled: what it holds, each name and each folder on the way to
// one in a single spelling (a manifest stores a folder once, under the first spelling it meets).
struct RecordFile {
    ReleaseManifest manifest;
    std::unordered_set<std::string> names;                 // folded
    std::unordered_map<std::string, std::string> folders;  // folded -> its one spelling here

    // Takes the entry when this file holds no other spelling of its name or of a folder on its way.
    bool Take(const ReleaseManifest::ENTRY& entry) {
        const std::string& name = entry.name;
        const std::string folded = Folded(name);
        if (names.count(folded)) return false;
        for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
            const auto found = folders.find(folded.substr(0, slash));
            if (found != folders.end() && found->second != name.substr(0, slash)) return false;
        }
        names.insert(folded);
        for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
            folders.emplace(folded.substr(0, slash), name.substr(0, slash));
        (void)manifest.AddUnsorted(name, entry.version, entry.md5, entry.flags, entry.size, entry.compressedSize);
        return true;
    }
};

// The record's deploy spellings with those of `other` it lacks. Each spelling goes into the first
// file that holds no other spelling of its name nor of a folder on its way, the recorded ones
// first (so that they keep their files); every file is written aside and renamed over the old one
// (a stop between two renames leaves fewer names recorded, never a torn file). Other kinds of
// entry (a moved folder's manifest is kept whole) are left out: a file one release archives or
// manages may be plain in the next, and the record is read for the plain files alone.
HRESULT Merge(const std::string& releaseFolder, const ReleaseManifest& other, const signed char* cancel) {
    std::vector<ReleaseManifest> records;
    HRESULT hr = LoadRecordFiles(releaseFolder, records, cancel);
    if (FAILED(hr)) return hr;
    std::vector<const ReleaseManifest::ENTRY*> spellings;
    for (const ReleaseManifest& record : records)
        for (const ReleaseManifest::ENTRY& entry : record.m_Entries) spellings.push_back(&entry);
    for (const ReleaseManifest::ENTRY& entry : other.m_Entries)
        if (Common::PlaceOf(entry) == Common::EntryPlace::kDeploy) spellings.push_back(&entry);
    std::vector<RecordFile> files(std::max<size_t>(records.size(), 1));
    std::unordered_set<std::string> taken;  // exact spellings
    bool dropped = false;
    for (const ReleaseManifest::ENTRY* entry : spellings) {
        if (Common::IsCancelRequested(cancel)) return E_ABORT;
        if (!taken.insert(entry->name).second) continue;
        size_t file = 0;
        while (file < files.size() && !files[file].Take(*entry)) ++file;
        if (file < files.size()) continue;
        if (files.size() == kMostRecordFiles) {
            dropped = true;
            continue;
        }
        files.emplace_back().Take(*entry);
    }
    if (dropped)
        QUOR_LOG(Log::WARNING,
                 "A name in \"%s\" has more spellings than the record keeps; the rest are not recorded.",
                 releaseFolder.c_str());
    // In order, so that the files there always run from the first without a gap.
    for (size_t index = 0; SUCCEEDED(hr) && index < files.size(); ++index) {
        ReleaseManifest& record = files[index].manifest;
        record.m_ProjectName = records.empty() ? other.m_ProjectName : records.front().m_ProjectName;
        record.m_ReleaseVersion = records.empty() ? other.m_ReleaseVersion : records.front().m_ReleaseVersion;
        hr = record.SortEntries(cancel);
        if (SUCCEEDED(hr)) hr = SaveOver(record, RecordPath(releaseFolder, index));
    }
    return hr;
}

// The server's manifest of a project release (bounded as every release manifest), checked to be
// that release's.
HRESULT FetchReleaseManifest(const Common::SolutionManifest::PROJECT& project, IRemoteFileServer& server,
                             ReleaseManifest& manifest, const signed char* cancel) {
    Common::LocalFileSystem fileSystem;
    HRESULT hr = S_OK;
    const Common::AutoTemporaryFile fetched(fileSystem, hr);
    if (FAILED(hr)) return hr;
    Common::TransferBound bound(static_cast<int64_t>(Common::kMaxReleaseManifestBytes));
    hr = server.GetFile(
        Common::ServerPaths::ReleaseManifestPath(server.GetDownloadPath(), project.name, project.version),
        fetched.GetPath(), &bound, false);
    if (SUCCEEDED(hr)) hr = manifest.Load(fetched.GetPath(), cancel);
    if (SUCCEEDED(hr) && !IsManifestOfRelease(manifest, project.name, project.version)) hr = E_FAIL;
    return hr;
}

}  // namespace

bool IsRecordFile(const std::string& releaseFolder, const std::string& path) {
    for (size_t index = 0; index < kMostRecordFiles; ++index)
        if (path == RecordPath(releaseFolder, index)) return true;
    return false;
}

HRESULT TakeFromMovedFolder(const std::string& releaseFolder) {
    QUOR_LOG(Log::DEBUG, "(\"%s\")", releaseFolder.c_str());
    // Copied, not moved: the folder keeps a manifest until the target's replaces it.
    const HRESULT hr =
        Common::LocalFileSystem::CopyFileWhole(releaseFolder + "/releasemanifest", RecordPath(releaseFolder), {}, {});
    if (FAILED(hr))
        QUOR_LOG(Log::ERROR, "Failed to keep the manifest of the release \"%s\" was moved from.", releaseFolder.c_str());
    return hr;
}

HRESULT Undo(const std::string& releaseFolder) {
    QUOR_LOG(Log::DEBUG, "(\"%s\")", releaseFolder.c_str());
    const HRESULT hr = Common::LocalFileSystem::MoveFile(RecordPath(releaseFolder), releaseFolder + "/releasemanifest", 0);
    if (FAILED(hr)) QUOR_LOG(Log::ERROR, "Failed to put back the manifest of \"%s\".", releaseFolder.c_str());
    return hr;
}

HRESULT KeepForeign(const std::string& project, DWORD version, const std::string& releaseFolder,
                    const signed char* cancel) {
    QUOR_LOG(Log::DEBUG, "(\"%s\")", releaseFolder.c_str());
    const std::string own = releaseFolder + "/releasemanifest";
    if (!IsRegularFile(own)) return S_OK;
    ReleaseManifest manifest;
    HRESULT hr = manifest.Load(own, cancel);
    if (hr == E_ABORT) return hr;
    if (FAILED(hr) || Vorn::std_stricmp(manifest.m_ProjectName.c_str(), project.c_str()) != 0 ||
        manifest.m_ReleaseVersion == version)
        return S_OK;
    QUOR_LOG(Log::VERBOSE, "\"%s\" holds files of release 0x%08lx; they are recorded as an earlier release's.",
             releaseFolder.c_str(), static_cast<unsigned long>(manifest.m_ReleaseVersion));
    hr = IsRegularFile(RecordPath(releaseFolder)) ? Merge(releaseFolder, manifest, cancel)
                                                   : Common::LocalFileSystem::MoveFile(own, RecordPath(releaseFolder), 0);
    if (FAILED(hr))
        QUOR_LOG(Log::ERROR, "Failed to record the earlier release of \"%s\".", releaseFolder.c_str());
    return hr;
}

HRESULT KeepForeignSolution(const std::string& solution, DWORD version, const std::string& releaseFolder,
                            IRemoteFileServer& server, AutoUpdateProgress& progress) {
    QUOR_LOG(Log::DEBUG, "(\"%s\")", releaseFolder.c_str());
    const std::string own = releaseFolder + "/solutionmanifest", configurationPath = releaseFolder + "/configurationmanifest";
    if (!IsRegularFile(own) || !IsRegularFile(configurationPath)) return S_OK;
    Common::SolutionManifest manifest;
    Common::ConfigurationManifest configuration;
    std::vector<Common::SolutionManifest::PROJECT> projects;
    if (FAILED(manifest.Load(own)) || Vorn::std_stricmp(manifest.m_Name.c_str(), solution.c_str()) != 0 ||
        manifest.m_Version == version || FAILED(configuration.Load(configurationPath)) ||
        FAILED(Common::SolutionManifestHelper::GatherProjects(configuration, manifest, projects)))
        return S_OK;
    // Each project release on its own, from its installed manifest, or from the server's when it
    // is no longer installed (its files may still stand in the folder); by priority, as they were
    // gathered, so that of two spellings of a name the one placed is recorded.
    std::stable_sort(projects.begin(), projects.end(), Common::SolutionManifest::PROJECT::PredicateByPriority);
    Common::ReleaseManifestCache cache;
    std::vector<std::string> names;
    std::set<std::string, Common::StringHelper::CaseInsensitiveCompare> placed;
    const auto place = [&names, &placed](const std::string& name) {
        if (placed.insert(name).second) names.push_back(name);
    };
    for (const Common::SolutionManifest::PROJECT& project : projects) {
        std::vector<Common::SolutionManifest::PROJECT> one{project};
        std::vector<UpdateAndInstallSolutionShared::UNMANAGED_FILE> files;
        if (SUCCEEDED(UpdateAndInstallSolutionShared::GatherFiles(one, cache, files, progress))) {
            for (const auto& file : files) place(file.name);
            continue;
        }
        ReleaseManifest served;
        const HRESULT fetched = FetchReleaseManifest(project, server, served, progress.GetCancelFlag());
        if (fetched == E_ABORT) return fetched;
        if (FAILED(fetched)) {
            QUOR_LOG(Log::WARNING, "The files that release 0x%08lx of project %s gave \"%s\" cannot be told.",
                     static_cast<unsigned long>(project.version), project.name.c_str(), releaseFolder.c_str());
            continue;
        }
        for (const ReleaseManifest::ENTRY& entry : served.m_Entries)
            if (!(entry.flags & (ReleaseManifest::FLAG_MANAGED | ReleaseManifest::FLAG_ARCHIVED))) place(entry.name);
    }
    if (names.empty()) return S_OK;
    QUOR_LOG(Log::VERBOSE, "\"%s\" holds files of release 0x%08lx; they are recorded as an earlier release's.",
             releaseFolder.c_str(), static_cast<unsigned long>(manifest.m_Version));
    const HRESULT hr = AddNames(releaseFolder, names, progress.GetCancelFlag());
    if (FAILED(hr)) QUOR_LOG(Log::ERROR, "Failed to record the earlier release of \"%s\".", releaseFolder.c_str());
    return hr;
}

HRESULT AddNames(const std::string& releaseFolder, const std::vector<std::string>& names, const signed char* cancel) {
    ReleaseManifest listed;
    const unsigned char none[16] = {};
    for (const std::string& name : names) (void)listed.AddUnsorted(name, 0, none, 0, 0, 0);
    HRESULT hr = listed.SortEntries(cancel);
    if (FAILED(hr)) return hr;
    return Merge(releaseFolder, listed, cancel);
}

HRESULT Load(const std::string& releaseFolder, std::set<std::string>& names, const signed char* cancel) {
    std::vector<ReleaseManifest> records;
    const HRESULT hr = LoadRecordFiles(releaseFolder, records, cancel);
    if (FAILED(hr)) return hr;
    for (const ReleaseManifest& record : records)
        for (const ReleaseManifest::ENTRY& entry : record.m_Entries) names.insert(entry.name);
    return S_OK;
}

HRESULT Forget(const std::string& releaseFolder) {
    // The further files first, so that a stop leaves the first whenever one is left.
    for (size_t index = kMostRecordFiles; index-- > 0;) {
        const std::string path = RecordPath(releaseFolder, index);
        struct stat status {};
        if (Vorn::Os().files.LStat(path.c_str(), &status) != 0 && errno == ENOENT) continue;
        const HRESULT hr = Common::LocalFileSystem::DeleteFile(path);
        if (FAILED(hr)) {
            QUOR_LOG(Log::ERROR, "Failed to remove \"%s\".", path.c_str());
            return hr;
        }
    }
    return S_OK;
}

void ForgetOnceComplete(const std::string& project, DWORD version) {
    std::string release;
    if (FAILED(Common::LocalDirectoryStructure::GetProjectReleasePath(project, version, release))) return;
    ForgetOnceCompleteFolder(release);
}

void ForgetOnceCompleteFolder(const std::string& releaseFolder) {
    if (FAILED(Forget(releaseFolder)))
        QUOR_LOG(Log::WARNING, "The record of earlier releases in \"%s\" stays until the release is checked again.",
                 releaseFolder.c_str());
}

}  // namespace Quor::User::PreviousManifest
