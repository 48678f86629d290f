/*
 * Takes the cross-process writer lock of an archive folder as a non-blocking exclusive flock on
 * its lock file, polled on the process clock until a deadline, and recognises archive folders by
 * their entries. Take opens or creates the lock file and refuses it unless Common::DistrustOwnFile
 * accepts it, then polls for the lock. The descriptor kept in m_Fd is the lock, so resetting it
 * releases the lock.
 */
#include "archive/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include "archive/FileFormat.h"
#include "archive/FolderEntries.h"
#include "common/Log.h"
#include "common/RegularFile.h"
#include "common/SystemErrorText.h"
#include "foundation/ByteOrder.h"
#include "foundation/OsContext.h"
#include "platform/Clock.h"

namespace Quor::FileSystem::Impl {

namespace {

// 20 ms between attempts to lock.
constexpr uint64_t kPollIntervalNs = 20 * 1000000ull;
// Opened without following a link and without blocking in open itself.
constexpr int kOpenFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
// A lock file others could open would let them hold the lock (flock needs no more than a read).
constexpr mode_t kFileMode = 0600;

// Why the open lock file cannot be used; empty when it can. One that others may open, left so by
// an earlier writer, is closed to them first.
std::string Distrust(int fd) {
    struct stat status {};
    return Common::DistrustOwnFile(fd, kFileMode, status);
}

}  // namespace

FolderLock::Result FolderLock::Acquire(const std::string& folder, std::chrono::milliseconds wait) {
    return Take(folder, wait, true);
}

FolderLock::Result FolderLock::TryAcquire(const std::string& folder) {
    return Take(folder, std::chrono::milliseconds(0), false);
}

FolderLock::Result FolderLock::Take(const std::string& folder, std::chrono::milliseconds wait, bool logBusy) {
    // flock locks belong to the open file, so a new descriptor opened here would find this
    // object's own earlier lock busy; dropping that lock first avoids this.
    Release();
    const std::string path = folder + "/" + kFileName;
    m_FileExisted = false;
    // The file is created exclusively with mode 0600. When it is already there, it is opened as it
    // is, and the fact that it existed is recorded.
    Vorn::UniqueFd fd(Vorn::Os().files.Open(path.c_str(), kOpenFlags | O_CREAT | O_EXCL, kFileMode));
    if (!fd.IsValid() && errno == EEXIST) {
        m_FileExisted = true;
        fd = Vorn::UniqueFd(Vorn::Os().files.Open(path.c_str(), kOpenFlags, 0));
    }
    // After a failed open, errno still holds its cause, which becomes the message.
    const std::string distrust = fd.IsValid() ? Distrust(fd.Get()) : Common::SystemErrorText(errno);
    if (!distrust.empty()) {
        QUOR_LOG(Log::ERROR, "Cannot use the lock file \"%s\": %s", path.c_str(), distrust.c_str());
        return Result::kFailed;
    }
    // The wait reads the process clock, so that a test's manual clock can carry it to its end.
    Platform::IClock& clock = Platform::Clock();
    // A negative wait counts as 0. A wait of 30 s gives a deadline 30,000,000,000 ns after now.
    const uint64_t deadline =
        clock.NowNanoseconds() + static_cast<uint64_t>(std::max<std::chrono::milliseconds::rep>(0, wait.count())) * 1000000ull;
    while (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            QUOR_LOG(Log::ERROR, "Cannot lock \"%s\": %s", path.c_str(), Common::SystemErrorText(errno).c_str());
            return Result::kFailed;
        }
        // The deadline is checked only after a failed attempt, so a zero wait still tries once.
        if (clock.NowNanoseconds() >= deadline) {
            if (logBusy)
                QUOR_LOG(Log::ERROR, "The archive folder \"%s\" is in use by another writer",
                         folder.c_str());
            return Result::kBusy;
        }
        clock.Sleep(kPollIntervalNs);
    }
    // On every earlier return, fd closes and no lock is held.
    m_Fd = std::move(fd);
    return Result::kLocked;
}

bool IsArchiveFolder(const std::string& folder) {
    const std::string index = "." + FileFormat::skDirectoryFileNameExtension;
    for (const std::string& name : FolderEntries(folder)) {
        // The lock file, or any name containing ".zef.damaged", marks the folder without opening
        // anything.
        if (name == FolderLock::kFileName || name.find(index + ".damaged") != std::string::npos) return true;
        // Otherwise, only names longer than ".zef" that end in it are opened, and they need the
        // index magic and version in their first 8 bytes.
        if (name.size() <= index.size() || name.compare(name.size() - index.size(), index.size(), index) != 0) continue;
        Vorn::UniqueFd fd = Common::OpenRegularFile(folder + "/" + name);
        uint8_t header[8];
        if (fd.IsValid() &&
            Vorn::Os().files.PRead(fd.Get(), header, sizeof header, 0) ==
                static_cast<ssize_t>(sizeof header) &&
            Vorn::Bytes::LoadLE32(header) == FileFormat::Header_t::skMagic &&
            Vorn::Bytes::LoadLE32(header + 4) == FileFormat::Header_t::skVersion)
            return true;
    }
    return false;
}

}  // namespace Quor::FileSystem::Impl
