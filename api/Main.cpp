/*
 * Connects to a kernel when one is signalled and otherwise builds a closed transport with an inert
 * request manager, then loads the manifest cache and runtime environment, logging each failure and
 * continuing without it. FindFile, OpenFile and DoesFileOrDirectoryExist search the environment's
 * manifests, whose entries must be sorted by ReleaseManifest::ENTRY::PredicateByName because
 * lower_bound and equal_range find a folder's entries or a name's entry with that predicate. Names
 * not found there fall back to disk paths chosen by FindBestPath. The public file operations share
 * the one main mutex, and OpenFile releases a failed file only after that lock is dropped.
 * CreateMain builds the object and is registered with the foundation's file iterator when the
 * library loads.
 */
#include "api/Main.h"

#include <algorithm>
#include <set>
#include <strings.h>

#include "api/AsyncLoadFile.h"
#include "api/ClientConnectionManager.h"
#include "api/FileManagedCompressed.h"
#include "api/FileManagedUncompressed.h"
#include "api/FileUnmanaged.h"
#include "api/FindFileResult.h"
#include "api/RequestManager.h"
#include "common/ClientApiFileIterator.h"
#include "common/EntryPlacement.h"
#include "common/InstanceMarker.h"
#include "common/LocalFileSystem.h"
#include "common/Log.h"
#include "common/StringHelper.h"
#include "foundation/CStd/CStdFiles.h"
#include "foundation/SharedMutex.h"

namespace Quor::API::Impl {

using Quor::Common::ReleaseManifest;
using Quor::Log::DEBUG;
using Quor::Log::ERROR;
using Quor::Log::VERBOSE;
using Quor::Log::WARNING;

namespace {

// The size check makes a text shorter than start false; the compare ignores case, so "Data/a.ini"
// starts with "data/".
bool StartsWithNoCase(const std::string& text, const std::string& start) {
    return text.size() >= start.size() && ::strncasecmp(text.c_str(), start.c_str(), start.size()) == 0;
}

// A probe entry carrying only the name, for binary searches over manifest entries with the by-name
// predicate.
ReleaseManifest::ENTRY Key(const std::string& name) {
    ReleaseManifest::ENTRY key;
    key.name = name;
    return key;
}

// A pattern cut into its folder (up to and including the last "/") and the name pattern's prefix,
// middle and suffix at its first two "*".
struct Pattern {
    std::string folder, prefix, middle, suffix;

    explicit Pattern(const std::string& text) {
        const size_t slash = text.rfind('/');
        folder = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
        const size_t first = name.find('*');
        if (first == std::string::npos) {
            prefix = name;
            return;
        }
        prefix = name.substr(0, first);
        const std::string rest = name.substr(first + 1);
        const size_t second = rest.find('*');
        if (second == std::string::npos) {
            suffix = rest;
            return;
        }
        middle = rest.substr(0, second);
        suffix = rest.substr(second + 1);
    }

    // FindFile lowercases the pattern before building it, and the test table shows the name's case
    // is ignored.
    bool Matches(const std::string& name) const { return DoesNameMatchPattern(name, prefix, middle, suffix); }
};

}  // namespace

Main::Main(HRESULT& hr) : m_Mutex(Vorn::Mutex::Create(false)), m_ThreadPool(Quor::Common::ThreadPool::CreatePool(0, 0)) {
    QUOR_LOG(VERBOSE, "()");
    hr = S_OK;
    // The same disabled entry both skips the kernel probe and is handed to the runtime
    // environment.
    const bool loadingDisabled = Quor::Common::LocalFileSystem::DoesFileOrDirectoryExist(kDisabledEntry);
    if (!loadingDisabled && IsKernelSignalled()) {
        Connect(hr);
    } else {
        QUOR_LOG(WARNING, "Orvane is not running, proceeding without that functionality.");
    }
    // A failed connection is not a construction failure: hr is reset and the object works without
    // a kernel.
    if (FAILED(hr)) {
        QUOR_LOG(ERROR, "Failure connecting to kernel, attempting to continue with dll only");
        hr = S_OK;
    }
    // FLAG_CONNECTED is unset both when no connection was tried and when Connect failed partway,
    // so GetRPCManager always has the offline manager to fall back on; the offline manager's own
    // result is ignored.
    if (!(m_Flags & FLAG_CONNECTED)) {
        HRESULT inert = E_FAIL;
        m_Offline = std::make_unique<DisconnectedConnection>();
        m_OfflineManager = std::make_unique<RPC::Manager>(*m_Offline, inert);
    }

    // The cache is created before the environment, which is given a reference to it.
    m_ManifestCache = std::make_unique<Quor::Common::ReleaseManifestCache>();
    m_Environment = std::make_unique<RuntimeEnvironment>(hr, *m_ManifestCache, loadingDisabled);
    // Without a determined environment FLAG_RUNTIME_ENVIRONMENT stays clear and hr is reset, so hr
    // leaves the constructor as a success code.
    if (FAILED(hr)) {
        QUOR_LOG(WARNING,
                 "Could not determine solution or project runtime environment, execution will continue but all files "
                 "will be treated as unmanaged in the current folder.");
        hr = S_OK;
    } else {
        QUOR_LOG(DEBUG, "Successfully determine runtime environment");
        m_Flags |= FLAG_RUNTIME_ENVIRONMENT;
    }
}

bool Main::IsKernelSignalled() {
    // The marker of a server of this user, {root} and instance, which no other user can make; the
    // semaphore for a kernel of another root, or where the marker says nothing. Whoever answers on
    // the port is checked when connecting.
    if (Quor::Common::ProbeInstanceMarker() == Quor::Common::InstanceMark::kHeld) return true;
    // A semaphore that is found but not valid does not count as a running kernel.
    std::shared_ptr<Vorn::SharedMutex> kernel = Vorn::SharedMutex::Find(kKernelSemaphore);
    return kernel && kernel->IsValid();
}

// m_Connection can stay set after a failure; only FLAG_CONNECTED tells whether m_RequestManager is
// usable, and it is null when the transport failed.
void Main::Connect(HRESULT& hr) {
    QUOR_LOG(DEBUG, "Orvane is running, attempting connection.");
    QUOR_LOG(DEBUG, "Using WinSock to attempt connection");
    m_Connection = std::make_unique<WinSock::Manager>(hr);
    if (FAILED(hr)) {
        QUOR_LOG(ERROR, "Failed to initialize connection with Orvane.");
        return;
    }
    m_RequestManager = std::make_unique<RPC::Manager>(*m_Connection, hr);
    if (SUCCEEDED(hr)) {
        QUOR_LOG(DEBUG, "Connected to kernel successfully");
        m_Flags |= FLAG_CONNECTED;
    } else {
        QUOR_LOG(ERROR, "Failed to create RPC manager.");
    }
}

Main::~Main() {
    QUOR_LOG(VERBOSE, "()");
    // Each request manager is reset before the transport it was built over, and the mutex goes
    // last.
    m_Environment.reset();
    m_RequestManager.reset();
    m_OfflineManager.reset();
    m_Connection.reset();
    m_Offline.reset();
    m_ManifestCache.reset();
    m_ThreadPool.reset();
    m_Mutex.reset();
}

HRESULT Main::FindFile(const std::string& pattern, const uint32_t flags,
                       std::shared_ptr<Quor::API::IFindFileResult>& result) {
    QUOR_LOG(VERBOSE, "(\"%s\", %u)", pattern.c_str(), flags);
    MutexHolder hold(*m_Mutex);
    std::string normalised = Quor::Common::StringHelper::FixPathString(pattern);
    Quor::Common::StringHelper::ToLower(normalised);
    const Pattern parts(normalised);
    const auto& manifests = m_Environment->GetManifests();
    // result is left untouched on this failure.
    if (manifests.empty()) {
        QUOR_LOG(VERBOSE, "No manifests loaded, file find cannot continue");
        return E_FAIL;
    }
    auto found = std::make_shared<FindFileResult>();
    for (const auto& manifest : manifests) {
        // Per manifest, so each folder is matched at most once per manifest even when many entries
        // lie beneath it.
        std::set<std::string> seenFolders;
        const auto& entries = manifest->m_Entries;
        auto entry = std::lower_bound(entries.begin(), entries.end(), Key(parts.folder), &ReleaseManifest::ENTRY::PredicateByName);
        for (; entry != entries.end() && StartsWithNoCase(entry->name, parts.folder); ++entry) {
            // The first slash after the folder prefix decides whether the entry lies directly in
            // the folder or deeper.
            const size_t slash = entry->name.find('/', parts.folder.size());
            if (slash == std::string::npos) {
                const std::string name = entry->name.substr(parts.folder.size());
                if ((flags & FIND_FILES) && parts.Matches(name))
                    found->AddIfNotDuplicate(name, FindFileResultItem::TYPE_FILE);
                continue;
            }
            const std::string folder = entry->name.substr(parts.folder.size(), slash - parts.folder.size());
            if ((flags & FIND_FOLDERS) && seenFolders.insert(folder).second && parts.Matches(folder))
                found->AddIfNotDuplicate(folder, FindFileResultItem::TYPE_FOLDER);
        }
    }
    result = std::move(found);
    return S_OK;
}

HRESULT Main::OpenFile(const std::string& name, const FILE_TYPE type, std::shared_ptr<Quor::API::IFile>& file) {
    QUOR_LOG(VERBOSE, "(\"%s\", %s)", name.c_str(), FileTypeName(type));
    std::shared_ptr<Quor::API::IFile> opened;
    // The signature is passed so that the helper's log lines carry OpenFile's name, which the test
    // checks.
    const HRESULT hr = OpenFileUnderMutex(__PRETTY_FUNCTION__, name, type, opened);
    if (FAILED(hr)) {
        // Released here, after the mutex: an archived file's destructor takes it.
        if (opened) QUOR_LOG(DEBUG, "Quor failed to open file \"%s\".", name.c_str());
        // opened is released here, outside the mutex, and file is cleared so the caller never gets
        // a half-opened object.
        opened.reset();
        file.reset();
        return hr;
    }
    file = std::move(opened);
    return S_OK;
}

// The file class depends on the checks in order: not in any manifest gives an unmanaged file on
// the given name, a compressed-stored flag wins over placement, archived entries are read by
// project name and release version, and any other managed entry is opened from disk at its best
// path. The file is set even when its constructor fails, and its hr is returned.
HRESULT Main::OpenFileUnderMutex(const char* tag, const std::string& name, const FILE_TYPE type,
                                 std::shared_ptr<Quor::API::IFile>& file) {
    MutexHolder hold(*m_Mutex);
    if (name.empty()) {
        QUOR_LOG_TAG(ERROR, tag, "Empty file name");
        return E_FAIL;
    }
    if (m_Environment->GetManifests().empty()) {
        QUOR_LOG_TAG(VERBOSE, tag, "No manifests loaded, file open cannot continue");
        return E_FAIL;
    }
    HRESULT hr = S_OK;
    const ManifestData* data = m_Environment->GetManifestData(name);
    if (data == nullptr) {
        file = std::make_shared<FileUnmanaged>(name, type, hr);
    } else if (data->entry->flags & ReleaseManifest::FLAG_STORED_COMPRESSED) {
        file = std::make_shared<FileManagedCompressed>(*this, *data, type, hr);
    } else if (Quor::Common::PlaceOf(*data->entry) == Quor::Common::EntryPlace::kArchived) {
        file = std::make_shared<FileManagedUncompressed>(*this, data->manifest->m_ProjectName,
                                                         data->manifest->m_ReleaseVersion, name, type, hr);
    } else {
        std::string path = name;
        Helper::FindBestPath(*m_Environment, data->manifest, data->entry, path);
        file = std::make_shared<FileUnmanaged>(path, type, hr);
    }
    return hr;
}

// There are three checks: a folder with entries in any manifest, an archived exact entry, and
// finally the file on disk at its best path.
bool Main::DoesFileOrDirectoryExist(const std::string& name) {
    QUOR_LOG(VERBOSE, "(\"%s\")", name.c_str());
    {
        MutexHolder hold(*m_Mutex);
        const auto& manifests = m_Environment->GetManifests();
        if (manifests.empty()) {
            QUOR_LOG(VERBOSE, "No manifests loaded, file existence check cannot continue");
            return false;
        }
        const std::string normalised = Quor::Common::StringHelper::FixPathString(name);
        std::string folder = normalised;
        // The trailing slash keeps "dat" from matching "data/a.ini", while "data" becomes "data/"
        // and matches.
        if (folder.empty() || folder.back() != '/') folder += '/';
        for (const auto& manifest : manifests) {
            const auto& entries = manifest->m_Entries;
            // An empty name skips the folder check.
            if (!name.empty()) {
                const auto entry =
                    std::lower_bound(entries.begin(), entries.end(), Key(folder), &ReleaseManifest::ENTRY::PredicateByName);
                if (entry != entries.end() && StartsWithNoCase(entry->name, folder)) return true;
            }
            const auto range =
                std::equal_range(entries.begin(), entries.end(), Key(normalised), &ReleaseManifest::ENTRY::PredicateByName);
            // Exact entries that are not archived fall through to the disk check below.
            if (range.first == range.second) continue;
            // With duplicates, only the first entry's placement is used.
            if (range.second - range.first > 1)
                QUOR_LOG(ERROR, "\"%s\" has multiple entries in manifest. ", name.c_str());
            if (Quor::Common::PlaceOf(*range.first) == Quor::Common::EntryPlace::kArchived) return true;
        }
    }
    // This runs after the lock scope ends; FindBestPath takes no lock.
    std::string path;
    FindBestPath(name, path);
    return Vorn::std_file_exists(path.c_str());
}

// path keeps the name unchanged when no manifests are loaded; a name absent from every manifest
// still goes through Helper::FindBestPath, with null manifest and entry.
void Main::FindBestPath(const std::string& name, std::string& path) {
    QUOR_LOG(VERBOSE, "(\"%s\")", name.c_str());
    path = name;
    if (m_Environment->GetManifests().empty()) {
        QUOR_LOG(VERBOSE, "No manifests loaded, cannot find best path");
        return;
    }
    const ManifestData* data = m_Environment->GetManifestData(name);
    Helper::FindBestPath(*m_Environment, data ? data->manifest : nullptr, data ? data->entry : nullptr, path);
}

// The load is constructed while the main mutex is held.
std::shared_ptr<Quor::API::IAsyncLoadFile> Main::CreateAsyncLoadFile(const std::string& name) {
    MutexHolder hold(*m_Mutex);
    return std::make_shared<AsyncLoadFile>(*this, name);
}

Quor::API::RPC::IManager& Main::GetRPCManager() {
    if (m_Flags & FLAG_CONNECTED) return *m_RequestManager;
    return *m_OfflineManager;
}

}  // namespace Quor::API::Impl

namespace Quor::API {

// main is assigned only on success, and the unique_ptr becomes the caller's shared_ptr.
HRESULT CreateMain(std::shared_ptr<IMain>& main) {
    HRESULT hr = S_OK;
    auto created = std::make_unique<Impl::Main>(hr);
    if (FAILED(hr)) return hr;
    main = std::move(created);
    return hr;
}

namespace {
// The foundation's file iterator lists through this library's main object, which it creates on
// the first listing. Registered while the program or the shared library is loaded, so that every
// program that carries this library lists its archived and managed files.
[[maybe_unused]] const bool g_fileIteratorRegistered = (Vorn::File::SetQuorAPICreateMain(&CreateMain), true);
}  // namespace

}  // namespace Quor::API
