/*
 * The worker side of DownloadManager. The constructor starts ThreadProc, which, when a package
 * getter is given, first announces every remote name to it, then fetches the list either several
 * at a time through the server's transfer object or one after another. Append moves each result
 * into the finished queue or the failure list under the mutex and then sets the ready event.
 * PrepareFetch is the one gate before every fetch: a failed result, a raised stop or a
 * cancellation ends the pass there. The destructor raises the stop flag the fetches poll, joins
 * the worker and terminates it after kJoinMilliseconds.
 */
#include "install/DownloadManager.h"

#include <map>
#include <optional>

#include "common/AutoUpdateProgressHelper.h"
#include "common/Log.h"
#include "common/LzmaContainer.h"
#include "common/Win32Helper.h"
#include "foundation/Event.h"
#include "foundation/Mutex.h"
#include "foundation/Thread.h"
#include "foundation/WaitResult.h"
#include "install/DownloadFilesGetFileProgressCallback.h"
#include "install/GetFileUsingPackage.h"

namespace Quor::User {

namespace {
// How long the destructor waits for the worker to end before terminating it.
constexpr DWORD kJoinMilliseconds = 5000;
}  // namespace

DownloadManager::DownloadManager(const std::vector<DownloadPath>& paths, IRemoteFileServer& server,
                                 Common::LocalFileSystem& fileSystem, AutoUpdateProgress& progress,
                                 bool compressedNames, GetFileUsingPackage* const packages)
    : m_Mutex(Vorn::Mutex::Create(false)),
      m_Paths(paths),
      m_Server(server),
      m_FileSystem(fileSystem),
      m_Progress(progress),
      m_CompressedNames(compressedNames),
      m_Packages(packages),
      m_Ready(Vorn::Event::Create(false, false)) {
    // The worker is started only once the ready event exists, because it sets that event after
    // each append; without the event m_Thread stays null, the result becomes E_FAIL and done is
    // never set.
    if (m_Ready) m_Thread = Vorn::threadCreate(&DownloadManager::ThreadStart, this);
    if (!m_Thread) {
        QUOR_LOG(Log::ERROR, "Failed to create thread.");
        m_Result = E_FAIL;
    }
}

DownloadManager::~DownloadManager() {
    // Raised before the join so that PrepareFetch starts nothing more and every transfer given
    // &m_Stop fails at its next progress call, letting the worker reach its end within the wait.
    m_Stop = true;
    if (m_Thread && Vorn::threadJoin(m_Thread, kJoinMilliseconds) == Vorn::WAIT_TIMEOUT) {
        QUOR_LOG(Log::ERROR, "Thread did not terminate, calling threadTeminate (Thread Id: 0x%08lx).",
                 static_cast<unsigned long>(Common::Win32Helper::GetThreadId(m_Thread)));
        if (!Vorn::threadTerminate(m_Thread, 0)) QUOR_LOG(Log::ERROR, "threadTerminate failed.");
    }
    m_Thread.reset();
}

// The pointer is the manager the constructor passed; ThreadProc always returns 0, so the thread's
// exit code carries no result, which is kept in m_Result instead.
uint32_t DownloadManager::ThreadStart(void* manager) {
    static_cast<DownloadManager*>(manager)->ThreadProc();
    return 0;
}

// Example: with compressed names on and FLAG_ZLIB set, "bin/a.dll" becomes "bin/a.dll.compressed".
// ZLIB is tested first, so it wins when both flags are set. A path without an entry, such as a
// patch, keeps its plain name.
std::string DownloadManager::GetRemoteFileName(const DownloadPath& path) const {
    if (!m_CompressedNames || !path.m_Entry) return path.m_RemotePath;
    const DWORD flags = path.m_Entry->flags;
    if (flags & Common::ReleaseManifest::FLAG_ZLIB) return path.m_RemotePath + ".compressed";
    if (flags & Common::ReleaseManifest::FLAG_LZMA) return path.m_RemotePath + ".lzma2";
    return path.m_RemotePath;
}

// The bytes the download total counts for fetching this path in the form GetRemoteFileName names:
// the compressed size for a compressed form, else the size; the path's own without an entry.
int64_t DownloadManager::AnnouncedSize(const DownloadPath& path) const {
    if (!path.m_Entry) return path.m_Announced;
    const Common::ReleaseManifest::ENTRY& entry = *path.m_Entry;
    const bool compressedForm =
        m_CompressedNames && (entry.flags & (Common::ReleaseManifest::FLAG_ZLIB | Common::ReleaseManifest::FLAG_LZMA));
    return compressedForm ? entry.compressedSize : entry.size;
}

// Example: an LZMA entry with compressedSize 1000 gives 1000 + kHeaderSize. The LZMA form is
// recognised by the ".lzma2" suffix GetRemoteFileName appended, so ZLIB and plain forms keep the
// announced size. A negative announced size yields -1, meaning no bound.
int64_t DownloadManager::MaximumSize(const DownloadPath& path) const {
    if (!path.m_Entry) return path.m_Maximum;
    const int64_t announced = AnnouncedSize(path);
    if (announced < 0) return -1;
    const std::string remote = GetRemoteFileName(path);
    const bool lzmaForm = remote.size() > path.m_RemotePath.size() &&
                          remote.compare(path.m_RemotePath.size(), std::string::npos, ".lzma2") == 0;
    return lzmaForm ? announced + static_cast<int64_t>(Common::LzmaContainer::kHeaderSize) : announced;
}

void DownloadManager::Lock() { m_Mutex->Lock(); }
void DownloadManager::Unlock() { m_Mutex->Unlock(); }

// The element is moved out, so the temporary file's ownership passes to the consumer and the queue
// no longer keeps the file alive.
DownloadManager::DownloadedFile DownloadManager::PopDownloadedFile() {
    DownloadedFile front = std::move(m_Finished.front());
    m_Finished.pop_front();
    return front;
}

void DownloadManager::WaitForWork(DWORD ms) {
    if (m_Ready) m_Ready->Wait(ms);
}

// Also writes m_Result: E_FAIL on cancellation, else S_OK. Both callers test FAILED(m_Result)
// first, so the S_OK write never clears an earlier failure.
bool DownloadManager::CheckCancellation() {
    if (Common::IsCancelRequested(m_Progress.GetCancelFlag())) {
        m_Result = E_FAIL;
        QUOR_LOG(Log::ERROR, "Cancellation detected, aborting");
        return true;
    }
    m_Result = S_OK;
    return false;
}

void DownloadManager::Append(const DownloadPath& path, HRESULT fetched,
                             std::shared_ptr<Common::AutoTemporaryFile> file, const std::string& remoteName) {
    // The lock covers only the list change; the event is set after release, once the new entry is
    // visible to the consumer it wakes.
    m_Mutex->Lock();
    if (FAILED(fetched)) {
        QUOR_LOG(Log::ERROR, "Failed to download \"%s\".", remoteName.c_str());
        // The failed path is copied whole, entry and bounds included, so the next pass can retry
        // it as it was.
        m_Failed.push_back(path);
    } else {
        m_Finished.push_back({path.m_RemotePath, path.m_Entry, path.m_LocalPath, std::move(file)});
    }
    m_Mutex->Unlock();
    m_Ready->Set();
}

std::shared_ptr<Common::AutoTemporaryFile> DownloadManager::PrepareFetch(const DownloadPath& path) {
    // A manager being destroyed fetches nothing more: its consumer is gone.
    if (FAILED(m_Result.load()) || m_Stop.load()) return nullptr;
    AutoUpdateProgressHelper::SetStringDataToFilenameFromPath(m_Progress, path.m_RemotePath);
    m_Progress.Tick(0);
    if (CheckCancellation()) return nullptr;
    HRESULT created = S_OK;
    // Creation failure comes back through the out-parameter and becomes m_Result, which ends the
    // pass and makes GetResult negative.
    auto file = std::make_shared<Common::AutoTemporaryFile>(m_FileSystem, created);
    if (FAILED(created)) {
        m_Result = created;
        QUOR_LOG(Log::ERROR, "Failed to create temporary file for download");
        return nullptr;
    }
    return file;
}

// Used when the server offers no transfer object. Each path is fetched to completion before the
// next; once PrepareFetch returns null, the paths left are in neither list.
void DownloadManager::FetchOneByOne() {
    for (const DownloadPath& path : m_Paths) {
        std::shared_ptr<Common::AutoTemporaryFile> file = PrepareFetch(path);
        if (!file) break;
        const std::string remoteName = GetRemoteFileName(path);
        HRESULT fetched;
        // Both routes bound the fetch by the announced and maximum sizes and pass &m_Stop. Only
        // the direct route wraps the fetch in a download-work timer and a byte callback.
        if (m_Packages) {
            fetched = m_Packages->GetFile(remoteName, file->GetPath(), &m_Stop, AnnouncedSize(path), MaximumSize(path));
        } else {
            AutoUpdateProgress::AutoTimer timer(m_Progress, WORK_TYPE_DOWNLOAD);
            DownloadFilesGetFileProgressCallback callback(&timer, &m_Stop, AnnouncedSize(path), MaximumSize(path));
            fetched = m_Server.GetFile(remoteName, file->GetPath(), &callback, false);
        }
        if (FAILED(fetched)) file.reset();  // deletes the partial download now
        Append(path, fetched, std::move(file), remoteName);
    }
}

// The inner loop starts fetches while capacity remains and stops early before a bin download. Run
// then blocks until some fetches end, and each ended fetch is appended. Ids are list indices, so
// each result maps back to its path.
void DownloadManager::FetchInFlight(Common::IFileTransfers& transfers) {
    // One fetch in flight: its path (by index), file, remote name and byte listener.
    struct Fetch {
        std::shared_ptr<Common::AutoTemporaryFile> file;
        std::string remoteName;
        std::unique_ptr<DownloadFilesGetFileProgressCallback> callback;
    };
    std::map<size_t, Fetch> inFlight;
    std::vector<Common::IFileTransfers::Ended> ended;
    // One timer while fetches overlap: the bytes of all of them are download work of this thread.
    std::optional<AutoUpdateProgress::AutoTimer> timer;
    // next is the index of the path to start next. ending is set once PrepareFetch refuses; no
    // further fetch starts, but those in flight still end and are appended.
    size_t next = 0;
    bool ending = false;
    while (true) {
        while (!ending && next < m_Paths.size() && transfers.Running() < transfers.Capacity()) {
            const DownloadPath& path = m_Paths[next];
            const std::string remoteName = GetRemoteFileName(path);
            // A bin comes alone: what is in flight ends first.
            if (m_Packages && transfers.Running() > 0 && m_Packages->WouldDownloadBin(remoteName)) break;
            std::shared_ptr<Common::AutoTemporaryFile> file = PrepareFetch(path);
            if (!file) {
                ending = true;
                break;
            }
            ++next;
            HRESULT fetched = E_FAIL;
            if (m_Packages && transfers.Running() == 0) timer.reset();  // the bin's own timer counts alone
            // A false return means the file is not served from a bin, so fetched stays E_FAIL and
            // a direct transfer follows. A true return means the bin fetch already finished or
            // failed, and its result is appended at once.
            if (m_Packages && m_Packages->TryGetFileFromBin(remoteName, file->GetPath(), &m_Stop, fetched)) {
                if (FAILED(fetched)) file.reset();
                Append(path, fetched, std::move(file), remoteName);
                continue;
            }
            if (!timer) timer.emplace(m_Progress, WORK_TYPE_DOWNLOAD);
            auto callback = std::make_unique<DownloadFilesGetFileProgressCallback>(&*timer, &m_Stop,
                                                                                  AnnouncedSize(path), MaximumSize(path));
            // The id is the path's index (next was already advanced), which Run reports back in
            // Ended. A start that fails is recorded as a failure immediately.
            fetched = transfers.Start(next - 1, remoteName, file->GetPath(), callback.get());
            if (FAILED(fetched)) {
                file.reset();
                Append(path, fetched, nullptr, remoteName);
                continue;
            }
            // Start received only raw pointers, so inFlight keeps the callback and the file alive
            // until the fetch ends.
            inFlight[next - 1] = Fetch{std::move(file), remoteName, std::move(callback)};
        }
        if (transfers.Running() == 0) {
            if (ending || next >= m_Paths.size()) break;
            continue;  // a bin waited for the fetches in flight
        }
        ended.clear();
        transfers.Run(ended);
        for (const Common::IFileTransfers::Ended& one : ended) {
            auto it = inFlight.find(one.id);
            // Ended ids with no entry in inFlight are skipped.
            if (it == inFlight.end()) continue;
            Fetch fetch = std::move(it->second);
            inFlight.erase(it);
            if (FAILED(one.result)) fetch.file.reset();  // deletes the partial download now
            Append(m_Paths[one.id], one.result, std::move(fetch.file), fetch.remoteName);
        }
    }
}

ULONG DownloadManager::ThreadProc() {
    // The worker's repeated log lines count against the bound captured from the constructing
    // thread.
    const Log::BoundedRepeats bounded(m_LogBound);
    QUOR_LOG(Log::DEBUG, "()");
    // The announcement stops early on a failed result, a stop or a cancellation; a cancellation
    // here sets E_FAIL, which prevents every later fetch.
    if (m_Packages) {
        for (const DownloadPath& path : m_Paths) {
            if (FAILED(m_Result.load()) || m_Stop.load() || CheckCancellation()) break;
            m_Packages->WeIntendToDownloadThisFile(GetRemoteFileName(path));
        }
    }
    std::unique_ptr<Common::IFileTransfers> transfers;
    // There is no transfer object for an empty list or after a failure. FetchOneByOne then does
    // nothing, or ends at its first PrepareFetch, leaving every path in neither list.
    if (!m_Paths.empty() && SUCCEEDED(m_Result.load())) transfers = m_Server.CreateFileTransfers();
    if (transfers)
        FetchInFlight(*transfers);
    else
        FetchOneByOne();
    // Done is set before the final event so a consumer woken by it sees IsDone true.
    m_Done = true;
    m_Ready->Set();
    return 0;
}

}  // namespace Quor::User
