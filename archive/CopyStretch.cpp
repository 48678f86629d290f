/*
 * Copies a stretch of one file descriptor to another at the destination's current position, in
 * chunks of at most kCopyChunkSize. Each chunk goes through the kernel's copy_file_range. When the
 * kernel refuses the file pair before any byte of a chunk is copied, that chunk and every later
 * one go through pread and write on one process-wide buffer instead. Cancellation is checked
 * before each chunk. If asked, each finished chunk is handed to sync_file_range writeback,
 * starting from the destination offset found on entry. CopyResultText turns a result into a
 * message.
 */
#include "archive/CopyStretch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "foundation/CancelFlag.h"
#include "foundation/OsContext.h"
#include "platform/AnnotatedMutex.h"

namespace Quor::FileSystem::Impl {

namespace {

struct CopyBuffer {
    Quor::Platform::AnnotatedMutex mutex;
    std::vector<uint8_t> bytes GUARDED_BY(mutex);
};

CopyBuffer& GetCopyBuffer() {
    static CopyBuffer* buffer = new CopyBuffer;  // kept for the life of the process
    return *buffer;
}

bool Cancelled(const signed char* cancel) { return Vorn::IsCancelSet(cancel); }

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = Vorn::Os().files.Write(fd, data, size);
        // EINTR retries. A write of zero bytes counts as failure, so a device that accepts nothing
        // cannot make this loop spin.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// One chunk through the shared buffer.
CopyResult CopyThroughBuffer(int source, uint64_t offset, size_t chunk, int destination, const signed char* cancel) {
    CopyBuffer& buffer = GetCopyBuffer();
    Quor::Platform::AnnotatedLockGuard lock(buffer.mutex);
    // The buffer is sized once, at full chunk size, and reused. It stays large enough because
    // CopyStretch never passes a chunk above kCopyChunkSize.
    if (buffer.bytes.empty()) buffer.bytes.assign(kCopyChunkSize, 0);
    size_t done = 0;
    while (done < chunk) {
        const ssize_t n = Vorn::Os().files.PRead(source, buffer.bytes.data() + done, chunk - done,
                                                 static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return CopyResult::kReadError;
        // A zero read before the chunk is full means the source ends before offset + length.
        if (n == 0) return CopyResult::kShortSource;
        done += static_cast<size_t>(n);
    }
    // Cancellation is checked after the read, so a cancelled chunk writes nothing.
    if (Cancelled(cancel)) return CopyResult::kCancelled;
    return WriteAll(destination, buffer.bytes.data(), chunk) ? CopyResult::kOk : CopyResult::kWriteError;
}

}  // namespace

CopyResult CopyStretch(int source, uint64_t offset, uint64_t length, int destination, const signed char* cancel,
                       bool startWriteback) {
    bool kernelCopy = true;
    // If lseek fails it returns -1, and the written >= 0 test below then turns writeback off for
    // the whole call.
    off_t written = startWriteback ? ::lseek(destination, 0, SEEK_CUR) : 0;
    while (length > 0) {
        if (Cancelled(cancel)) return CopyResult::kCancelled;
        // With length = 2 * kCopyChunkSize + 10, the loop copies two full chunks and then one of
        // 10 bytes.
        const size_t chunk = static_cast<size_t>(std::min(length, kCopyChunkSize));
        size_t done = 0;
        while (kernelCopy && done < chunk) {
            // The source offset is passed by pointer, so the source's file position is left alone.
            // The null destination offset makes the copy write at, and advance, the destination's
            // file position.
            loff_t from = static_cast<loff_t>(offset + done);
            const ssize_t n =
                Vorn::Os().files.CopyFileRange(source, &from, destination, nullptr, chunk - done, 0);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n == 0) {
                return CopyResult::kShortSource;
            } else if (errno == EINTR) {
                continue;
            } else if (done == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                                     errno == EPERM || errno == EBADF || errno == ETXTBSY)) {
                kernelCopy = false;  // this pair of files needs the buffer
            } else {
                // Out-of-space and size-limit errors count as write failures; any other error
                // counts as a read failure.
                return errno == ENOSPC || errno == EFBIG || errno == EDQUOT ? CopyResult::kWriteError
                                                                             : CopyResult::kReadError;
            }
        }
        if (!kernelCopy) {
            const CopyResult result = CopyThroughBuffer(source, offset, chunk, destination, cancel);
            if (result != CopyResult::kOk) return result;
        }
        if (startWriteback && written >= 0) {
            ::sync_file_range(destination, written, static_cast<off_t>(chunk), SYNC_FILE_RANGE_WRITE);
            written += static_cast<off_t>(chunk);
        }
        offset += chunk;
        length -= chunk;
    }
    return CopyResult::kOk;
}

const char* CopyResultText(CopyResult result) {
    switch (result) {
        case CopyResult::kOk: return "copied";
        case CopyResult::kShortSource: return "source file ended before the stretch to copy";
        case CopyResult::kReadError: return "failed to read the source file";
        case CopyResult::kWriteError: return "failed to write the destination file";
        case CopyResult::kCancelled: return "Cancelled.";
    }
    // Reached only for a value outside the listed enumerators.
    return "copy failed";
}

}  // namespace Quor::FileSystem::Impl
