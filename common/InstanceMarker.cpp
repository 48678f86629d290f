/*
 * Marks one running instance with a whole-file write lock on a file in the local root's system
 * folder, taken as an open-file-description lock. ProbeInstanceMarker only asks whether a
 * conflicting lock exists and changes nothing. InstanceMarker::Take opens or creates the file,
 * checks it, locks it without waiting and keeps the descriptor in m_Fd, so the lock lasts as long
 * as that descriptor. Both report the marker as unusable when the folder or the file fails the
 * ownership checks.
 */
#include "common/InstanceMarker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/FolderExposure.h"
#include "common/LocalRootFolder.h"
#include "common/Log.h"
#include "common/RegularFile.h"
#include "common/SystemErrorText.h"
#include "foundation/OsContext.h"
#include "foundation/Semaphore.h"

namespace Quor::Common {

namespace {

constexpr mode_t kFileMode = 0600;
// O_NOFOLLOW makes the open fail when a link sits at the marker's name, and O_NONBLOCK keeps the
// open from waiting on a FIFO there.
constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
// Times the file is opened again when the name stopped naming it while it was being locked.
constexpr int kTakeAttempts = 4;

std::string MarkerFolder() { return LocalRootFolder::Get() + "/system"; }

// Why the folder cannot hold a mark nobody else can make; empty when it can.
std::string Distrust(const std::string& folder) {
    if (folder.empty() || folder[0] != '/') return "no absolute root folder";
    struct stat status {};
    if (Vorn::Os().files.Stat(folder.c_str(), &status) != 0) return folder + ": " + SystemErrorText(errno);
    if (!S_ISDIR(status.st_mode)) return folder + " is no folder";
    const std::string exposed = FolderWritableByOthers(folder);
    return exposed.empty() ? std::string() : exposed + " can be changed by other users";
}

// l_start and l_len stay 0, which covers the whole file however large it grows, and l_pid stays 0
// as OFD locks require.
struct flock WholeFile(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    return range;
}

}  // namespace

std::string InstanceMarkerName() { return "quor_orvane" + Vorn::InstanceSuffix() + ".lock"; }

std::string InstanceMarkerPath() { return MarkerFolder() + "/" + InstanceMarkerName(); }

InstanceMark ProbeInstanceMarker() {
    const std::string path = InstanceMarkerPath();
    QUOR_LOG(Log::VERBOSE, "(%s)", path.c_str());
    if (!Distrust(MarkerFolder()).empty()) return InstanceMark::kUnusable;
    Vorn::UniqueFd fd(Vorn::Os().files.Open(path.c_str(), O_RDONLY | kOpenFlags, 0));
    // Only a missing file counts as free; any other open failure, including a link at the name,
    // makes the marker unusable.
    if (!fd.IsValid()) return errno == ENOENT ? InstanceMark::kFree : InstanceMark::kUnusable;
    struct stat status {};
    struct flock range = WholeFile(F_WRLCK);
    // A look changes nothing of the file.
    if (!DistrustOwnFile(fd.Get(), 0, status).empty() || ::fcntl(fd.Get(), F_OFD_GETLK, &range) != 0)
        return InstanceMark::kUnusable;
    // F_OFD_GETLK sets l_type to F_UNLCK when no lock would conflict.
    return range.l_type == F_UNLCK ? InstanceMark::kFree : InstanceMark::kHeld;
}

InstanceMarker::Result InstanceMarker::Take() {
    const std::string path = InstanceMarkerPath();
    QUOR_LOG(Log::VERBOSE, "(%s)", path.c_str());
    Release();
    std::string why = Distrust(MarkerFolder());
    for (int attempt = 0; why.empty() && attempt < kTakeAttempts; ++attempt) {
        Vorn::UniqueFd fd(Vorn::Os().files.Open(path.c_str(), O_RDWR | O_CREAT | kOpenFlags, kFileMode));
        struct stat opened {};
        if (!fd.IsValid()) {
            why = path + ": " + SystemErrorText(errno);
        } else if (const std::string file = DistrustOwnFile(fd.Get(), kFileMode, opened); !file.empty()) {
            why = path + ": " + file;
        }
        if (!why.empty()) break;
        struct flock range = WholeFile(F_WRLCK);
        // F_OFD_SETLK does not wait; when another holder has the lock it fails with EAGAIN or
        // EACCES, and both are reported as kBusy.
        if (::fcntl(fd.Get(), F_OFD_SETLK, &range) != 0) {
            if (errno == EAGAIN || errno == EACCES) return Result::kBusy;
            why = path + " cannot be locked: " + SystemErrorText(errno);
            break;
        }
        // The lock counts only on the file the name still names (nobody removed it meanwhile).
        struct stat named {};
        // If the name now points to another file, fd closes at the end of this pass, which
        // releases the lock, and the next attempt opens the name again.
        if (Vorn::Os().files.LStat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino) {
            m_Fd = std::move(fd);
            return Result::kTaken;
        }
    }
    // why is still empty here only when every attempt found the name replaced.
    if (why.empty()) why = path + " kept being replaced";
    QUOR_LOG(Log::WARNING, "The instance marker cannot be used (%s).", why.c_str());
    return Result::kUnusable;
}

}  // namespace Quor::Common
