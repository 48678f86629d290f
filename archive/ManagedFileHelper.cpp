/*
 * Gives the user layer HRESULT-returning access to the archives of a project and version. Managers
 * are made once per exact project spelling and version and kept in a process-wide map until
 * Release. Reader handles from LockFile are numbered in a second process-wide table that shares
 * ownership of their manager, so a lock outlives a cache clear. Extraction, additions, removals,
 * in-place writing through FileWrittenInPlace and flushing all go through the cached manager,
 * which is handed the progress object set by SetAutoUpdateProgress. No function here takes a lock
 * around the two tables.
 */
#include "archive/ManagedFileHelper.h"

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <optional>

#include "archive/CopyStretch.h"
#include "archive/IArchiveMain.h"
#include "common/CRT.h"
#include "common/Codec.h"
#include "common/ConvertVersion.h"
#include "common/LastError.h"
#include "common/LocalFileSystem.h"
#include "common/LocalRootFolder.h"
#include "common/Log.h"
#include "common/ProjectName.h"
#include "common/RegularFile.h"
#include "common/RelativeName.h"
#include "common/UniqueFile.h"
#include "foundation/CStd/CStd.h"

namespace Quor::User::ManagedFileHelper {

namespace {

using Quor::FileSystem::IManager;

// Together with 0, this value is never given out as a global handle.
constexpr uint32_t kNoHandle = 0xFFFFFFFF;

// Passed to every queued change and to flushing; null outside a SetAutoUpdateProgress scope.
AutoUpdateProgress* g_pAutoUpdateProgress = nullptr;

struct KEY_TYPE {
    std::string project;
    DWORD version;
    // Byte for byte: on this file system two spellings of a project name are two project folders,
    // and a manager serves the archive folder of the spelling it was made for.
    bool operator<(const KEY_TYPE& other) const {
        // Orders by the project's bytes first and by version only among equal projects.
        const int order = project.compare(other.project);
        return order < 0 || (order == 0 && version < other.version);
    }
};

std::map<KEY_TYPE, std::shared_ptr<IManager>>& GetFileSystemManagers() {
    // Made on first use; managers stay here until Release clears the map.
    static std::map<KEY_TYPE, std::shared_ptr<IManager>> s_FileSystemManagers;
    return s_FileSystemManagers;
}

// Maps each global number to the manager's own handle, to the manager (shared, so it lives while
// locked) and to the data file name that handle was opened on.
struct GlobalHandleManager {
    struct ENTRY {
        uint32_t local;
        std::shared_ptr<IManager> manager;
        std::string name;
    };
    uint32_t counter = 1;
    std::map<uint32_t, ENTRY> entries;

    // The next number that is neither "no handle" (0, 0xFFFFFFFF) nor in use.
    uint32_t Next() {
        while (counter == 0 || counter == kNoHandle || entries.count(counter)) ++counter;
        // Counter wrap example: after handing out 0xFFFFFFFE, the next call skips 0xFFFFFFFF,
        // wraps to 0, skips that too and returns 1 if 1 is free.
        return counter++;
    }
};

GlobalHandleManager& GetGlobalHandleManager() {
    static GlobalHandleManager SINGLETON;
    return SINGLETON;
}

// %08lx needs an unsigned long, so DWORD is widened before logging.
unsigned long Hex(DWORD value) { return static_cast<unsigned long>(value); }

// The archive folder of (project, version), the root directory of its manager.
std::string ArchiveFolder(const std::string& project, DWORD version) {
    // For a project named Foo this is the local root followed by /projects/Foo/filearchives/ and
    // the version as ConvertVersion spells it.
    return Common::LocalRootFolder::Get() + "/projects/" + project + "/filearchives/" +
           Common::ConvertVersion::ToString(version);
}

// The data file of an archive as readers are given it: folder, "\", data-file name.
std::string ArchivePath(const IManager& manager, const std::string& archiveName) {
    // Every path handed to callers in ExtractFile, FindStoredBytes, FindStoredBytesOfEach and
    // LockFile is built here, so they all agree.
    return manager.GetRootDirectory() + "\\" + archiveName;
}

// Closes a reader's handle on every way out of ExtractFile.
class HandleCloser {
public:
    HandleCloser(IManager& manager, const std::string& name, uint32_t handle)
        : m_Manager(manager), m_Name(name), m_Handle(handle) {}
    // Runs on every return path of ExtractFile, whatever number OpenFileHandle gave.
    ~HandleCloser() { m_Manager.CloseFileHandle(m_Name, m_Handle); }
    HandleCloser(const HandleCloser&) = delete;
    HandleCloser& operator=(const HandleCloser&) = delete;

private:
    IManager& m_Manager;
    std::string m_Name;
    uint32_t m_Handle;
};

// Writes `size` stored bytes at `offset` of the open archive into a new file at `path`.
HRESULT WriteStoredBytes(FILE* archive, uint32_t offset, uint32_t size, const std::string& path) {
    // Failures are reported through LastErrorFailure under this function's name.
    static const char* const TAG = __PRETTY_FUNCTION__;
    FILE* opened = nullptr;
    // Creates the file or truncates an existing one.
    Common::CRT::fopen_s(&opened, path.c_str(), "w+b");
    Common::UniqueFile destination(opened);
    if (!destination) {
        const HRESULT hr = Common::LastErrorFailure(TAG);
        QUOR_LOG(Log::ERROR, "Failed to open destination file \"%s\".", path.c_str());
        return hr;
    }
    const FileSystem::Impl::CopyResult copied =
        FileSystem::Impl::CopyStretch(fileno(archive), offset, size, fileno(destination.get()), nullptr);
    // A short or failed read of the archive is reported as a read failure; any other copy failure,
    // or a failed close of the destination, is reported as a write failure.
    if (copied == FileSystem::Impl::CopyResult::kShortSource || copied == FileSystem::Impl::CopyResult::kReadError) {
        const HRESULT hr = Common::LastErrorFailure(TAG);
        QUOR_LOG(Log::ERROR, "Failed to read %d bytes from archive.", static_cast<int>(size));
        return hr;
    }
    // Close is checked here, not left to the destructor, so a failure to finish the file reaches
    // the caller.
    if (copied != FileSystem::Impl::CopyResult::kOk || !destination.Close()) {
        const HRESULT hr = Common::LastErrorFailure(TAG);
        QUOR_LOG(Log::ERROR, "Failed to write %d bytes to destination.", static_cast<int>(size));
        return hr;
    }
    return S_OK;
}

}  // namespace

SetAutoUpdateProgress::SetAutoUpdateProgress(AutoUpdateProgress& progress) { g_pAutoUpdateProgress = &progress; }

SetAutoUpdateProgress::~SetAutoUpdateProgress() { g_pAutoUpdateProgress = nullptr; }

HRESULT GetFileSystemManager(const std::string& project, DWORD version, std::shared_ptr<IManager>& out) {
    out.reset();
    auto& cache = GetFileSystemManagers();
    const KEY_TYPE key{project, version};
    auto found = cache.find(key);
    // A cached manager is returned without checking the project name again; it was checked when
    // the manager was made.
    if (found != cache.end()) {
        out = found->second;
        return S_OK;
    }
    // The name is checked before it becomes part of a folder path.
    if (!Common::IsValidProjectName(project)) {
        QUOR_LOG(Log::ERROR, "Invalid project name \"%s\"", project.c_str());
        return E_FAIL;
    }
    const std::string folder = ArchiveFolder(project, version);
    if (!FileSystem::Instance().CreateManager(out, folder, "")) {
        QUOR_LOG(Log::ERROR, "Failed to create file system manager for \"%s\" release 0x%08lx", project.c_str(),
                 Hex(version));
        // Nothing is cached on failure, so the next call tries to create the manager again.
        out.reset();
        return E_FAIL;
    }
    cache.emplace(key, out);
    return S_OK;
}

HRESULT ExtractFile(const std::string& project, DWORD version, const std::string& path, DWORD flags,
                    const std::string& destination, uint64_t plainSize) {
    static const char* const TAG = __PRETTY_FUNCTION__;
    QUOR_LOG(Log::VERBOSE, "%s, 0x%08lx, %s, %s", project.c_str(), Hex(version), path.c_str(), destination.c_str());
    std::shared_ptr<IManager> manager;
    HRESULT hr = GetFileSystemManager(project, version, manager);
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Failed to find file system manager");
        return hr;
    }
    // The final file: the destination, or the stored path inside the archive folder.
    std::string finalPath = destination;
    // Without a destination, the stored path is written inside the archive folder, so it must be a
    // valid relative name.
    if (finalPath.empty()) {
        if (!Common::IsValidRelativeName(path)) {
            QUOR_LOG(Log::ERROR, "Invalid file name \"%s\"", path.c_str());
            return E_FAIL;
        }
        finalPath = manager->GetRootDirectory() + "/" + path;
    }
    std::string name;
    uint32_t offset = 0, size = 0;
    if (!manager->Find(path, name, offset, size)) {
        QUOR_LOG(Log::ERROR, "Failed to find \"%s\".", path.c_str());
        return E_FAIL;
    }
    // The handle is taken before the data file is opened, so the pair is not rewritten while its
    // bytes are copied.
    HandleCloser handle(*manager, name, manager->OpenFileHandle(name));

    const std::string archivePath = ArchivePath(*manager, name);
    Common::UniqueFile archive(Common::OpenRegularFileStream(archivePath));
    if (!archive) {
        hr = Common::LastErrorFailure(TAG);
        QUOR_LOG(Log::ERROR, "Failed to open archive file \"%s\".", archivePath.c_str());
        return hr;
    }

    // Without a codec the stored bytes are the file itself; with one they go to a temporary file,
    // and DecompressFile writes the final file, bounded by plainSize.
    const std::optional<Common::Codec> codec = Common::CodecOf(flags, kStoredZLib, kStoredLZMA);
    if (!codec) return WriteStoredBytes(archive.get(), offset, size, finalPath);

    std::string temp;
    hr = Common::LocalFileSystem::CreateTempFile(temp);
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Failed to create temporary file.");
        return hr;
    }
    hr = WriteStoredBytes(archive.get(), offset, size, temp);
    if (SUCCEEDED(hr)) {
        hr = Common::DecompressFile(*codec, temp, finalPath, plainSize);
        if (FAILED(hr)) {
            QUOR_LOG(Log::ERROR, "Failed to decompress");
            QUOR_LOG(Log::ERROR,
                     "\"%s\" (%u bytes at offset %u of \"%s\") does not decode, or decodes to more than %llu "
                     "bytes",
                     path.c_str(), static_cast<unsigned>(size), static_cast<unsigned>(offset), archivePath.c_str(),
                     static_cast<unsigned long long>(plainSize));
        }
    }
    // The temporary file is removed whether or not decoding succeeded, and hr keeps the first
    // failure.
    Vorn::std_remove(temp.c_str());
    return hr;
}

namespace {

// The steps RemoveFile, AddFile and ReplaceFile share; lines carry the caller's tag.
HRESULT ManagerFor(const char* tag, const std::string& project, DWORD version, std::shared_ptr<IManager>& manager) {
    // Logs under the public function's own name, as if it had made the call itself.
    const HRESULT hr = GetFileSystemManager(project, version, manager);
    if (FAILED(hr)) QUOR_LOG_TAG(Log::ERROR, tag, "Failed to find file system manager");
    return hr;
}

HRESULT DeleteFrom(const char* tag, IManager& manager, const std::string& path) {
    if (manager.Delete(path, g_pAutoUpdateProgress)) return S_OK;
    QUOR_LOG_TAG(Log::ERROR, tag, "Failed to delete \"%s\".", path.c_str());
    return E_FAIL;
}

HRESULT AddTo(const char* tag, IManager& manager, const std::string& path, const std::string& source) {
    if (manager.Add(path, &source, g_pAutoUpdateProgress)) return S_OK;
    QUOR_LOG_TAG(Log::ERROR, tag, "Failed to add \"%s\".", path.c_str());
    return E_FAIL;
}

}  // namespace

HRESULT RemoveFile(const std::string& project, DWORD version, const std::string& path) {
    QUOR_LOG(Log::DEBUG, "%s, 0x%08lx, %s", project.c_str(), Hex(version), path.c_str());
    std::shared_ptr<IManager> manager;
    HRESULT hr = ManagerFor(__PRETTY_FUNCTION__, project, version, manager);
    if (SUCCEEDED(hr)) hr = DeleteFrom(__PRETTY_FUNCTION__, *manager, path);
    return hr;
}

HRESULT AddFile(const std::string& project, DWORD version, const std::string& path, const std::string& source) {
    QUOR_LOG(Log::DEBUG, "%s, 0x%08lx, %s, %s", project.c_str(), Hex(version), path.c_str(), source.c_str());
    std::shared_ptr<IManager> manager;
    HRESULT hr = ManagerFor(__PRETTY_FUNCTION__, project, version, manager);
    if (SUCCEEDED(hr)) hr = AddTo(__PRETTY_FUNCTION__, *manager, path, source);
    return hr;
}

HRESULT ReplaceFile(const std::string& project, DWORD version, const std::string& path, const std::string& source) {
    QUOR_LOG(Log::DEBUG, "%s, 0x%08lx, %s, %s", project.c_str(), Hex(version), path.c_str(), source.c_str());
    std::shared_ptr<IManager> manager;
    HRESULT hr = ManagerFor(__PRETTY_FUNCTION__, project, version, manager);
    // Delete and then add: the addition is queued only when the deletion was. Both changes reach
    // disk at the next Flush.
    if (SUCCEEDED(hr)) hr = DeleteFrom(__PRETTY_FUNCTION__, *manager, path);
    if (SUCCEEDED(hr)) hr = AddTo(__PRETTY_FUNCTION__, *manager, path, source);
    return hr;
}

FileWrittenInPlace::~FileWrittenInPlace() {
    // A file begun and neither kept nor ended is dropped here.
    if (m_Manager) End(false);
}

HRESULT FileWrittenInPlace::Begin(const std::string& project, DWORD version, const std::string& path, uint64_t size) {
    QUOR_LOG(Log::DEBUG, "%s, 0x%08lx, %s, %llu", project.c_str(), Hex(version), path.c_str(),
             static_cast<unsigned long long>(size));
    // A file still open from an earlier Begin is dropped, not kept.
    if (m_Manager) End(false);
    // Not taken says nothing: AddFile, which the caller turns to, reports what it refuses.
    if (!Common::IsValidProjectName(project)) return S_FALSE;
    std::shared_ptr<IManager> manager;
    if (FAILED(GetFileSystemManager(project, version, manager)) || !manager) return S_FALSE;
    std::string where;
    bool failed = false;
    uint64_t begun = 0;
    Vorn::UniqueFd output = manager->BeginAddInPlace(path, size, &where, &failed, &begun);
    // The archive cannot be changed at all now, so AddFile would only fail the same way after
    // waiting again.
    if (failed) {
        // As AddFile reports it, which would only fail the same way.
        QUOR_LOG(Log::ERROR, "Failed to add \"%s\".", path.c_str());
        return E_FAIL;
    }
    // The manager refused without a word because Add would refuse; AddFile will say why.
    if (!output.IsValid()) return S_FALSE;
    // State is set only on success. m_Manager being non-null marks a file in progress, which the
    // destructor, Begin and Keep test.
    m_Manager = std::move(manager);
    m_Path = path;
    m_Where = std::move(where);
    m_Output = std::move(output);
    m_Begun = begun;
    return S_OK;
}

Vorn::UniqueFd FileWrittenInPlace::Output() const {
    // Each call hands out a new close-on-exec duplicate the caller owns; the object's descriptor
    // stays with it until End. It returns -1 when no file is in progress.
    return Vorn::UniqueFd(m_Output.IsValid() ? ::fcntl(m_Output.Get(), F_DUPFD_CLOEXEC, 0) : -1);
}

HRESULT FileWrittenInPlace::Keep() {
    QUOR_LOG(Log::DEBUG, "%s", m_Path.c_str());
    // Keep without a Begin that succeeded is refused, so End never runs on a null manager.
    if (!m_Manager) {
        QUOR_LOG(Log::ERROR, "No file is being written");
        return E_FAIL;
    }
    if (End(true)) return S_OK;
    QUOR_LOG(Log::ERROR, "Failed to add \"%s\".", m_Path.c_str());
    return E_FAIL;
}

bool FileWrittenInPlace::End(bool keep) {
    // The object's descriptor is closed first; duplicates from Output stay open in the caller.
    m_Output.Reset();
    // m_Begun makes this End touch only its own Begin, even after DiscardChanges dropped that
    // Begin and a later Begin used the same path.
    const bool kept = m_Manager->EndAddInPlace(m_Path, keep, g_pAutoUpdateProgress, m_Begun);
    m_Manager.reset();
    return kept;
}

namespace {

// Looks path up in the archives of (project, version), logging under the caller's tag as the caller
// would; the manager that answered is left in manager.
bool FindInArchives(const char* tag, const std::string& project, DWORD version, const std::string& path,
                    std::shared_ptr<IManager>& manager, std::string& name, uint32_t& offset, uint32_t& size) {
    QUOR_LOG_TAG(Log::VERBOSE, tag, "%s, 0x%08lx, %s", project.c_str(), Hex(version), path.c_str());
    if (FAILED(GetFileSystemManager(project, version, manager))) {
        QUOR_LOG_TAG(Log::ERROR, tag, "Failed to find file system manager");
        return false;
    }
    // True exactly when the manager's Find answers, so a path counts as present only if it is
    // stored.
    return manager->Find(path, name, offset, size);
}

}  // namespace

bool DoesFileOrDirectoryExist(const std::string& project, DWORD version, const std::string& path) {
    std::shared_ptr<IManager> manager;
    std::string name;
    uint32_t offset = 0, size = 0;
    return FindInArchives(__PRETTY_FUNCTION__, project, version, path, manager, name, offset, size);
}

bool FindStoredBytes(const std::string& project, DWORD version, const std::string& path,
                     std::string& dataFile, uint32_t& offset, uint32_t& size) {
    std::shared_ptr<IManager> manager;
    std::string name;
    if (!FindInArchives(__PRETTY_FUNCTION__, project, version, path, manager, name, offset, size))
        return false;
    // Only on success are name, offset and size made into a reader's location.
    dataFile = ArchivePath(*manager, name);
    return true;
}

std::vector<StoredBytes> FindStoredBytesOfEach(const std::string& project, DWORD version,
                                               const std::vector<std::string>& paths) {
    QUOR_LOG(Log::VERBOSE, "%s, 0x%08lx, %zu paths", project.c_str(), Hex(version), paths.size());
    // One default item per path. Paths that are not stored, or all paths when no manager can be
    // had, stay default.
    std::vector<StoredBytes> found(paths.size());
    std::shared_ptr<IManager> manager;
    if (FAILED(GetFileSystemManager(project, version, manager))) {
        QUOR_LOG(Log::ERROR, "Failed to find file system manager");
        return found;
    }
    const std::vector<IManager::Location> locations = manager->FindEach(paths);
    // An empty archiveName in the manager's answer means the path is not stored.
    for (size_t i = 0; i < paths.size(); ++i)
        if (!locations[i].archiveName.empty())
            found[i] = {ArchivePath(*manager, locations[i].archiveName), locations[i].offset, locations[i].size};
    return found;
}

HRESULT LockFile(const std::string& project, DWORD version, const std::string& path, std::string& archivePath,
                 uint32_t& offset, uint32_t& size, uint32_t& handle) {
    QUOR_LOG(Log::VERBOSE, "%s, 0x%08lx, %s", project.c_str(), Hex(version), path.c_str());
    std::shared_ptr<IManager> manager;
    const HRESULT hr = GetFileSystemManager(project, version, manager);
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Failed to find file system manager");
        return hr;
    }
    std::string name;
    const bool found = manager->Find(path, name, offset, size);
    if (!found) {
        QUOR_LOG(Log::ERROR, "Failed to find \"%s\".", path.c_str());
        return E_FAIL;
    }
    const uint32_t local = manager->OpenFileHandle(name);
    // A local handle of 0 means the manager gave no handle.
    if (local == 0) {
        // Without a handle the pair could be rewritten under the reader: no lock, no location.
        QUOR_LOG(Log::ERROR, "Failed to lock the archive of \"%s\".", path.c_str());
        // offset and size are cleared so that a failed lock hands the caller no location.
        offset = 0;
        size = 0;
        return E_FAIL;
    }
    GlobalHandleManager& table = GetGlobalHandleManager();
    const uint32_t global = table.Next();
    // The entry shares ownership of the manager, so it lives on after Release clears the cache.
    table.entries[global] = GlobalHandleManager::ENTRY{local, manager, name};
    handle = global;
    archivePath = ArchivePath(*manager, name);
    return S_OK;
}

HRESULT UnlockFile(DWORD handle) {
    QUOR_LOG(Log::VERBOSE, "%d", static_cast<int>(handle));
    GlobalHandleManager& table = GetGlobalHandleManager();
    auto found = table.entries.find(handle);
    if (found == table.entries.end()) {
        QUOR_LOG(Log::ERROR, "Failed to find global handle (%d)", static_cast<int>(handle));
        return E_FAIL;
    }
    // The entry is copied before erasing, so the manager stays reachable for the close. The number
    // is freed even when CloseFileHandle then fails.
    const GlobalHandleManager::ENTRY entry = found->second;
    table.entries.erase(found);
    if (!entry.manager->CloseFileHandle(entry.name, entry.local)) {
        QUOR_LOG(Log::ERROR, "Failed to CloseFileHandle");
        return E_FAIL;
    }
    return S_OK;
}

bool IsArchiveLocked(const std::string& project, DWORD version) {
    QUOR_LOG(Log::VERBOSE, "%s, 0x%08lx", project.c_str(), Hex(version));
    // A lock keeps the manager it was taken from, also one released from the cache since.
    const std::string folder = ArchiveFolder(project, version);
    // Looked up once, before the scan over every handle.
    const auto cached = GetFileSystemManagers().find(KEY_TYPE{project, version});
    for (const auto& item : GetGlobalHandleManager().entries) {
        const GlobalHandleManager::ENTRY& entry = item.second;
        if (cached != GetFileSystemManagers().end() && entry.manager == cached->second) return true;
        // A manager that is no longer cached is matched by its root directory instead.
        if (entry.manager->GetRootDirectory() == folder) return true;
    }
    return false;
}

void Release() {
    QUOR_LOG(Log::DEBUG, "%s", "");
    // Managers still held by handles or by callers live on; the next lookup makes a new manager.
    GetFileSystemManagers().clear();
}

void DiscardChanges() {
    QUOR_LOG(Log::DEBUG, "%s", "");
    // Managers that are cached and also held by a handle are asked twice: once here and once
    // through their handles.
    for (auto& [key, manager] : GetFileSystemManagers()) manager->DiscardChanges();
    // Managers kept only by handles drop their queued changes too.
    for (auto& [handle, entry] : GetGlobalHandleManager().entries) entry.manager->DiscardChanges();
}

HRESULT Flush(DWORD flags) {
    QUOR_LOG(Log::DEBUG, "%s", "");
    HRESULT result = S_OK;
    for (auto& [key, manager] : GetFileSystemManagers()) {
        // A manager that cannot write everything keeps its changes; the others are written.
        if (!manager->WriteArchiveFiles((flags & 0x01) != 0, g_pAutoUpdateProgress)) {
            QUOR_LOG(Log::ERROR, "Failed to write out archive files");
            result = E_FAIL;
        }
    }
    return result;
}

}  // namespace Quor::User::ManagedFileHelper
