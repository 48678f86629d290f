/*
 * Loads one file's bytes on a pool thread and hands them to the caller through an asynchronous
 * completion. The constructor resolves the file from the manifest, either as a loose file or as a
 * locked range inside an archive, creates the terminate and read-done events, and starts
 * ThreadProc. The worker reads the block-aligned range around the file with ReadRange and, if the
 * entry is stored compressed, runs a cooperative decompression task. It then stores the code and
 * buffer with State::Finish. State is held by shared_ptr on both sides, so the worker may outlive
 * this object. The destructor signals terminate, waits for the worker and only then releases the
 * archive lock.
 */
#include "api/AsyncLoadFile.h"

#include <algorithm>

#include "archive/ReaderLock.h"
#include "common/BufferMalloc.h"
#include "common/EntryPlacement.h"
#include "common/FileSysHelper.h"
#include "common/LZMA.h"
#include "common/Log.h"
#include "common/ThreadedCooperativeTask.h"
#include "common/ZLibHelper.h"
#include "foundation/CStd/CStdFiles.h"
#include "foundation/CStd/CStdMemory.h"
#include "foundation/CStd/CStdPaths.h"
#include "foundation/FileSystem/File.h"
#include "foundation/WaitForMultipleEvents.h"
#include "foundation/WaitResult.h"
#include "platform/AnnotatedMutex.h"

namespace Quor::API::Impl {

using Quor::Common::ReleaseManifest;
using Quor::Log::DEBUG;
using Quor::Log::ERROR;
using Quor::Log::VERBOSE;
namespace Internal = Quor::Log::Internal;

// Everything the worker uses; shared by the load and its worker.
struct AsyncLoadFile::State {
    // Compression kind, chosen in Prepare from the manifest entry's flags; kNone means the bytes
    // read are the result as they are.
    static constexpr DWORD kNone = 0, kZLib = 1, kLZMA = 2;

    // Told by Finish once the result and buffer are stored, after resultMutex is released.
    std::shared_ptr<AsyncOperation::Completion> completion;
    // Used both to start the worker thread and to drive the decompression task.
    std::shared_ptr<Quor::Common::ThreadPool::IPool> pool;
    // For an archived entry this is the archive's path from LockFile, otherwise the best local
    // path or the name itself; backslashes are turned into slashes before use.
    std::string path;
    // Offset and size of the file's bytes inside `path`: set by LockFile for archived entries,
    // otherwise offset stays 0 and a size of 0 is filled in from the file system.
    DWORD offset = 0;
    DWORD size = 0;
    DWORD compression = kNone;
    DWORD decodedSize = 0;  // the manifest's size of a compressed file: what it must decode to
    // Cancel and the destructor set [0]; ReadRange resets [1] before each piece and hands it to
    // ReadAsync.
    std::shared_ptr<Vorn::EventMultiWaitable> events[2];  // [0] terminate, [1] read done

    // Guards the result and buffer, which the worker writes and AutoLockResult reads from other
    // threads.
    Quor::Platform::AnnotatedMutex resultMutex;
    HRESULT result GUARDED_BY(resultMutex) = S_OK;
    std::shared_ptr<Quor::API::IBuffer> buffer GUARDED_BY(resultMutex);

    // Called once per load: by Fail when Prepare fails, otherwise by the worker at its end, never
    // both. On a failed code the buffer is dropped, so a failed load never exposes a partial read.
    void Finish(HRESULT hr, std::shared_ptr<Quor::API::IBuffer> loaded) {
        {
            Quor::Platform::AnnotatedLockGuard hold(resultMutex);
            result = hr;
            buffer = SUCCEEDED(hr) ? std::move(loaded) : nullptr;
        }
        completion->OnComplete();
    }
};

namespace {

// Tag for this function's error lines, passed where the other functions use __PRETTY_FUNCTION__.
constexpr const char* kBlockSizeTag =
    "HRESULT Quor::API::Impl::<anonymous namespace>::GetFileSystemBlockSize(const char *const, Vorn::uint32 &)";

// Finds the block size of the file system that holds `path` by querying its drive and folder, for
// example "data/" for "data/x.bin", or "." when the path names a bare file.
HRESULT GetFileSystemBlockSize(const char* const path, uint32_t& blockSize) {
    char drive[16] = {}, folder[1024] = {}, name[1024] = {}, extension[1024] = {};
    if (!Vorn::std_splitpath(path, drive, sizeof(drive), folder, sizeof(folder), name, sizeof(name), extension,
                             sizeof(extension))) {
        QUOR_LOG_TAG(ERROR, kBlockSizeTag, "_splitpath_s failed");
        return E_FAIL;
    }
    const std::string where = drive[0] == 0 && folder[0] == 0 ? std::string(1, '.') : std::string(drive) + folder;
    uint64_t freeBlocks = 0, totalBlocks = 0;
    // A block size of 0 counts as a failure, since ReadRange divides by it and takes it as a
    // modulus.
    if (!Vorn::std_file_system_size(where.c_str(), blockSize, freeBlocks, totalBlocks) || blockSize == 0) {
        const HRESULT hr = Internal::LogGetLastError(kBlockSizeTag);
        QUOR_LOG_TAG(ERROR, kBlockSizeTag, "std_fileSystemSize() failed");
        // LogGetLastError can yield a success code when no system error is pending, so E_FAIL
        // stands in to keep the result a failure.
        return FAILED(hr) ? hr : E_FAIL;
    }
    return S_OK;
}

// Keeps a decompression task alive while one of its steps runs, also when the driver gave up on
// it and its owner has gone.
template <class Task>
class SharedTask final : public Quor::Common::ICooperativeTask, public std::enable_shared_from_this<SharedTask<Task>> {
public:
    // The task gets the compressed input and the size it must decode to.
    SharedTask(std::shared_ptr<Quor::API::IBuffer> input, DWORD size) : m_Task(std::move(input), size) {}
    DWORD DoWork(DWORD budget) override {
        // Holding a reference to itself keeps the task alive for the whole step, even after
        // Decompress returned on cancel and dropped its own pointer; this needs the object to be
        // owned by a shared_ptr, as make_shared in Decompress ensures.
        const auto keep = this->shared_from_this();
        return m_Task.DoWork(budget);
    }
    // Meaningful only after the driver reports success.
    const std::shared_ptr<Quor::API::IBuffer>& GetOutput() const { return m_Task.GetOutput(); }

private:
    Task m_Task;
};

// Reads the block-aligned range around [offset, offset + size) in pieces, testing the terminate
// event between them; the bytes of the file end up in `out`.
HRESULT ReadRange(AsyncLoadFile::State& state, std::shared_ptr<Quor::API::IBuffer>& out);

// Runs one decompression task on the pool and waits for whichever comes first: the terminate event
// gives E_ABORT after cancelling the driver, completion gives the task's own code and, on success,
// its output in `out`.
template <class Task>
HRESULT Decompress(AsyncLoadFile::State& state, const std::shared_ptr<Quor::API::IBuffer>& input,
                   std::shared_ptr<Quor::API::IBuffer>& out) {
    const auto task = std::make_shared<SharedTask<Task>>(input, state.decodedSize);
    Quor::Common::ThreadedCooperativeTask driver(*task, state.pool, 0);
    // Terminate sits at index 0 so that WAIT_OBJECT_0 means cancel and WAIT_OBJECT_0 + 1 means the
    // driver is done, matching the checks below.
    const std::shared_ptr<Vorn::EventMultiWaitable> events[2] = {state.events[0], driver.GetCompleteEventHandle()};
    const DWORD signalled = Vorn::WaitForMultipleEvents(2, events, false, Vorn::INFINITE);
    if (signalled == Vorn::WAIT_OBJECT_0) {
        QUOR_LOG(VERBOSE, "Cancel event signaled.");
        driver.Cancel();
        return E_ABORT;
    }
    if (signalled == Vorn::WAIT_OBJECT_0 + 1) {
        QUOR_LOG(VERBOSE, "Execution complete event signaled.");
        const HRESULT hr = driver.GetAutoLockResult()->GetResult();
        if (FAILED(hr)) {
            QUOR_LOG(ERROR, "Failure while decompressing");
            return hr;
        }
        QUOR_LOG(VERBOSE, "Decompression succedeed");
        out = task->GetOutput();
        return S_OK;
    }
    // The wait is INFINITE, so a timeout, like any other return, is logged and turned into E_FAIL.
    if (signalled == Vorn::WAIT_TIMEOUT) {
        QUOR_LOG(ERROR, "WaitForMultipleObjects returned WAIT_TIMEOUT.");
    } else {
        QUOR_LOG(ERROR, "Unexpected object signaled.");
    }
    return E_FAIL;
}

// Block alignment, for example with block 4096, offset 5000 and size 10000: head = 904, wanted =
// 10904, readSize rounds up to 12288 and start = 4096, so three blocks are read and the file's
// bytes begin 904 bytes into them.
HRESULT ReadRange(AsyncLoadFile::State& state, std::shared_ptr<Quor::API::IBuffer>& out) {
    uint32_t block = 0;
    HRESULT hr = GetFileSystemBlockSize(state.path.c_str(), block);
    if (FAILED(hr)) return hr;

    const uint32_t head = state.offset % block;
    const uint64_t wanted = static_cast<uint64_t>(state.size) + head;
    const uint64_t readSize = (wanted + block - 1) / block * block;
    const uint64_t start = state.offset - head;
    // Buffer sizes and piece sizes are 32-bit, so a rounded range past 4 GiB is refused; with a
    // nonzero head this happens even for a size just under that limit.
    if (readSize > 0xFFFFFFFFull) {
        QUOR_LOG(ERROR, "File too large to load: %u bytes", state.size);
        return E_FAIL;
    }
    auto buffer = std::make_shared<Quor::Common::BufferMallocEx>(static_cast<uint32_t>(readSize), state.size, head,
                                                                 Vorn::std_page_size());
    // The buffer reports its data starting `head` bytes into the allocation; reads go to the
    // allocation's start so that the aligned range puts the file's first byte where the buffer
    // reports it.
    char* const block0 = static_cast<char*>(buffer->GetBufferPointer());
    if (block0 == nullptr) {
        QUOR_LOG(ERROR, "Failed to allocate %u bytes", static_cast<uint32_t>(readSize));
        return E_OUTOFMEMORY;
    }
    char* const allocation = block0 - head;

    Vorn::FileSystem::FilePtr_t file = Vorn::FileSystem::File::Create(
        state.path.c_str(), Vorn::FileSystem::eFileAccessRead, Vorn::FileSystem::eFileShareRead,
        Vorn::FileSystem::eFileOpenDefault, Vorn::FileSystem::eFileFlagsNone);
    if (!file) {
        hr = Internal::LogGetLastError(__PRETTY_FUNCTION__);
        QUOR_LOG(ERROR, "File::Create(%s...) failed", state.path.c_str());
        return FAILED(hr) ? hr : E_FAIL;
    }
    // With offset 0, start is 0 as well, so the seek is skipped.
    if (state.offset != 0 && !file->SetOffset(start, Vorn::FileSystem::eSeekBegin)) {
        hr = Internal::LogGetLastError(__PRETTY_FUNCTION__);
        QUOR_LOG(ERROR, "File::SetOffset failed");
        return FAILED(hr) ? hr : E_FAIL;
    }

    // The piece size is kReadPiece rounded up to whole blocks and never below one block; for
    // example, a piece size of 100000 with block 4096 gives 102400.
    const uint64_t piece = std::max<uint64_t>(block, (AsyncLoadFile::kReadPiece + block - 1) / block * block);
    uint64_t done = 0;
    while (done < readSize) {
        const DWORD size = static_cast<DWORD>(std::min(piece, readSize - done));
        // Reset before each read so that a signal left over from the previous piece is not taken
        // as this piece's completion.
        state.events[1]->Reset();
        const auto pending = file->ReadAsync(allocation + done, size, state.events[1]);
        if (!pending) {
            hr = Internal::LogGetLastError(__PRETTY_FUNCTION__);
            QUOR_LOG(ERROR, "File::ReadyAsync failed.");
            return FAILED(hr) ? hr : E_FAIL;
        }
        // Between pieces, and only there, the terminate event can end the read.
        const DWORD signalled = Vorn::WaitForMultipleEvents(2, state.events, false, Vorn::INFINITE);
        if (signalled == Vorn::WAIT_OBJECT_0) {
            QUOR_LOG(VERBOSE, "Terminate event signaled.");
            return E_ABORT;
        }
        if (signalled != Vorn::WAIT_OBJECT_0 + 1) {
            if (signalled == Vorn::WAIT_TIMEOUT) {
                QUOR_LOG(ERROR, "WaitForMultipleObjects returned WAIT_TIMEOUT.");
            } else {
                QUOR_LOG(ERROR, "Unexpected object signaled.");
            }
            return E_FAIL;
        }
        QUOR_LOG(VERBOSE, "Operation event signaled.");
        bool stillPending = false;
        DWORD transferred = 0;
        // Waits for the read to finish and reports how many bytes it moved.
        if (!file->GetAsyncResult(pending, true, stillPending, transferred)) {
            hr = Internal::LogGetLastError(__PRETTY_FUNCTION__);
            QUOR_LOG(ERROR, "File::GetAsyncResult result failed.");
            return FAILED(hr) ? hr : E_FAIL;
        }
        QUOR_LOG(VERBOSE, "File::GetAsyncResult returned %d bytes.", static_cast<int>(transferred));
        done += transferred;
        // A short piece means the end of the file was reached inside the range, so no more pieces
        // are asked for.
        if (transferred < size) break;  // the end of the file
    }
    // The last block may be cut short by the end of the file, the file's own bytes may not.
    if (done < wanted) {
        QUOR_LOG(ERROR, "Read ended after %llu of %llu bytes", static_cast<unsigned long long>(done),
                 static_cast<unsigned long long>(wanted));
        return E_FAIL;
    }
    // The caller gets a buffer reporting `state.size` bytes, starting at `head` within the
    // allocation.
    out = std::move(buffer);
    return S_OK;
}

}  // namespace

// Prepare runs here, on the caller's thread; any failure completes the operation at once through
// Fail, so the constructor itself never reports an error.
AsyncLoadFile::AsyncLoadFile(MainServices& main, const std::string& name)
    : m_Main(main), m_FileName(name), m_State(std::make_shared<State>()) {
    QUOR_LOG(VERBOSE, "(\"%s\")", name.c_str());
    // Set before Prepare so that Fail can already notify the completion.
    m_State->completion = GetCompletion();
    m_State->pool = main.GetThreadPool();
    const HRESULT hr = Prepare(name);
    if (FAILED(hr)) Fail(hr);
}

void AsyncLoadFile::Fail(const HRESULT hr) { m_State->Finish(hr, nullptr); }

// Prefers the manifest: a compressed entry records its decoded size; a loose entry's path comes
// from FindBestPath; an archived entry is locked, and LockFile gives the archive path, range and
// handle. A name with no manifest entry is used as a path as it stands.
HRESULT AsyncLoadFile::Prepare(const std::string& name) {
    if (name.empty()) {
        QUOR_LOG(ERROR, "Empty file name");
        return E_FAIL;
    }
    State& state = *m_State;
    bool sizeKnown = false;
    if (const ManifestData* data = m_Main.GetEnvironment().GetManifestData(name)) {
        const ReleaseManifest::ENTRY& entry = *data->entry;
        if (entry.flags & ReleaseManifest::FLAG_STORED_COMPRESSED) {
            if (entry.flags & ReleaseManifest::FLAG_ZLIB) {
                state.compression = State::kZLib;
            } else if (entry.flags & ReleaseManifest::FLAG_LZMA) {
                state.compression = State::kLZMA;
            } else {
                QUOR_LOG(ERROR, "Unsupported compression type");
                return E_FAIL;
            }
            // entry.size is the decoded length; the stored, compressed length is the size read,
            // which comes from LockFile or the file system.
            state.decodedSize = entry.size;
        }
        if (Quor::Common::PlaceOf(entry) != Quor::Common::EntryPlace::kArchived) {
            state.path = entry.name;
            Helper::FindBestPath(m_Main.GetEnvironment(), data->manifest, data->entry, state.path);
        } else {
            // The handle starts as kNoLockHandle, so a LockFile that leaves it unchanged leaves
            // nothing to unlock in the destructor.
            uint32_t offset = 0, size = 0, handle = Quor::User::kNoLockHandle;
            const HRESULT hr = Quor::User::LockFile(data->manifest->m_ProjectName, data->manifest->m_ReleaseVersion,
                                                    entry.name, m_Main.GetManifestCache(), state.path, offset, size,
                                                    handle);
            if (FAILED(hr)) {
                QUOR_LOG(ERROR, "Failed to lock file in archive.");
                return hr;
            }
            m_LockHandle = handle;
            state.offset = offset;
            state.size = size;
            // A locked file's size is its own, also when it is 0.
            sizeKnown = handle != Quor::User::kNoLockHandle;
        }
    }
    // Reached with an empty path when there is no manifest entry, or when neither FindBestPath nor
    // LockFile gave one.
    if (state.path.empty()) state.path = name;
    std::replace(state.path.begin(), state.path.end(), '\\', '/');
    // A loose file, or a lock without a handle, starts with size 0; the file system then supplies
    // the size, which for a compressed loose file is its stored size.
    if (!sizeKnown && state.size == 0) {
        UINT size = 0;
        const HRESULT hr = Quor::Common::FileSysHelper::GetFileSize(state.path, size);
        if (FAILED(hr)) {
            QUOR_LOG(ERROR, "Failed to get file size");
            return hr;
        }
        state.size = size;
    }
    // Both events must exist before the worker starts, as ReadRange and Decompress wait on them
    // and Cancel tests events[0].
    for (auto& event : state.events) {
        event = Vorn::EventMultiWaitable::Create(true, false);
        if (!event) {
            Internal::LogGetLastError(__PRETTY_FUNCTION__);
            QUOR_LOG(ERROR, "Failed to create event handle.");
            return E_FAIL;
        }
    }
    // A heap copy of the shared state travels through the thread's void* argument; ThreadProc
    // takes it over and deletes it, and on a failed start it is deleted here instead.
    auto* argument = new std::shared_ptr<State>(m_State);
    m_Worker = state.pool ? state.pool->CreateThread(&AsyncLoadFile::ThreadProc, argument) : nullptr;
    // A missing pool or a missing thread counts as E_FAIL; otherwise the new thread's own error
    // decides.
    const HRESULT hr = m_Worker ? m_Worker->GetLastError() : E_FAIL;
    if (FAILED(hr)) {
        delete argument;
        m_Worker.reset();
        QUOR_LOG(ERROR, "Failed to create thread");
        return hr;
    }
    return S_OK;  // the result stays S_OK until the worker stores its own
}

uint32_t AsyncLoadFile::ThreadProc(void* argument) {
    // Moving out before deleting the heap copy leaves this thread with the only reference it
    // needs, so the state lives until the worker returns.
    const std::shared_ptr<State> shared = std::move(*static_cast<std::shared_ptr<State>*>(argument));
    delete static_cast<std::shared_ptr<State>*>(argument);
    State& state = *shared;
    QUOR_LOG(VERBOSE, "()");

    std::shared_ptr<Quor::API::IBuffer> loaded;
    HRESULT hr = S_OK;
    // An empty, uncompressed file needs no open or read; a compressed entry is always read, since
    // its stored bytes go to the decoder.
    if (state.size == 0 && state.compression == State::kNone) {
        loaded = std::make_shared<Quor::Common::BufferMalloc>(0, nullptr);
    } else {
        hr = ReadRange(state, loaded);
    }
    // Decompression runs only on a successful read, and its output replaces the raw bytes.
    if (SUCCEEDED(hr) && state.compression != State::kNone) {
        std::shared_ptr<Quor::API::IBuffer> output;
        hr = state.compression == State::kZLib
                 ? Decompress<Quor::Common::ZLibHelper::DecompressCooperativeTask>(state, loaded, output)
                 : Decompress<Quor::Common::LZMA::DecompressCooperativeTask>(state, loaded, output);
        loaded = std::move(output);
    }
    if (SUCCEEDED(hr)) QUOR_LOG(VERBOSE, "Succeeded");
    // The buffer is dropped inside Finish if any step failed.
    state.Finish(hr, std::move(loaded));
    return 0;
}

AsyncLoadFile::~AsyncLoadFile() {
    // Holds the main object's mutex for the whole teardown.
    MutexHolder hold(m_Main.GetMutex());
    if (m_Worker) {
        if (!m_State->events[0]->Set()) {
            Internal::LogGetLastError(__PRETTY_FUNCTION__);
            QUOR_LOG(ERROR, "Failed to set event needed to terminate thread.");
        } else if (m_Worker->GetDoneExecuteEventHandle()->Wait(kTerminateWaitMs) != Vorn::WAIT_OBJECT_0) {
            QUOR_LOG(ERROR, "Thread did not terminate, calling Termiante");
            if (FAILED(m_Worker->Terminate())) {
                Internal::LogGetLastError(__PRETTY_FUNCTION__);
                QUOR_LOG(ERROR, "Terminate failed.");
            }
        }
        m_Worker.reset();
    }
    // The archive lock is released only after the worker has stopped, so the locked range stays in
    // place for every read.
    if (m_LockHandle != Quor::User::kNoLockHandle && FAILED(Quor::User::UnlockFile(m_LockHandle)))
        QUOR_LOG(ERROR, "Failed to unlock file");
}

// Only signals the worker; the operation completes later, when the worker calls Finish with
// E_ABORT or with its result if it had already finished.
void AsyncLoadFile::Cancel() {
    QUOR_LOG(DEBUG, "()");
    if (!m_State->events[0]) return;  // never started: already complete
    if (!m_State->events[0]->Set()) {
        Internal::LogGetLastError(__PRETTY_FUNCTION__);
        QUOR_LOG(ERROR, "Failed to set event needed to terminate thread.");
    }
}

// The returned object holds the completion's mutex for as long as it lives.
std::shared_ptr<Quor::API::IAsyncLoadFile::IAutoLockResult> AsyncLoadFile::GetAutoLockResult() {
    return std::make_shared<AutoLockResult>(*this);
}

AsyncLoadFile::AutoLockResult::AutoLockResult(AsyncLoadFile& load)
    : m_Load(load), m_Mutex(load.GetCompletion()->mutex) {
    m_Mutex->Lock();
}

AsyncLoadFile::AutoLockResult::~AutoLockResult() { m_Mutex->Unlock(); }

// Also takes resultMutex, since the worker writes the buffer and result under it.
std::shared_ptr<Quor::API::IBuffer> AsyncLoadFile::AutoLockResult::GetBuffer() const {
    State& state = *m_Load.m_State;
    Quor::Platform::AnnotatedLockGuard hold(state.resultMutex);
    return state.buffer;
}

HRESULT AsyncLoadFile::AutoLockResult::GetHResult() const {
    State& state = *m_Load.m_State;
    Quor::Platform::AnnotatedLockGuard hold(state.resultMutex);
    return state.result;
}

}  // namespace Quor::API::Impl
