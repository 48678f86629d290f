#include "common/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/SystemErrorText.h"
#include "common/TreePath.h"
#include "foundation/OsContext.h"

namespace Quor::Common {

namespace {

// OpenRegularFile; asIs: a file of the tree is opened as TreePath::OpenFileAsIs opens it.
Vorn::UniqueFd Open(const std::string& path, uint64_t maxSize, bool keepAccessTime, bool asIs) {
    std::string native = path;
    std::replace(native.begin(), native.end(), '\\', '/');
    // A file of the install tree is never read through a link (TreePath.h).
    const bool inTree = TreePath::Contains(native);
    const auto openWith = [&](const int extra) {
        // A file of the tree is a regular file set back to blocking already.
        return Vorn::UniqueFd(
            inTree ? (asIs ? TreePath::OpenFileAsIs(native, O_RDONLY | extra)
                           : TreePath::OpenFile(native, O_RDONLY | extra))
                         .Release()
                   : Vorn::Os().files.Open(native.c_str(),
                                           O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extra, 0));
    };
    // Only the owner (or a privileged user) may leave the access time as it was.
    int extra = keepAccessTime ? O_NOATIME : 0;
    Vorn::UniqueFd fd = openWith(extra);
    if (!fd.IsValid() && extra && errno == EPERM) fd = openWith(extra = 0);
    if (!fd.IsValid() || (inTree && maxSize == kAnySize)) return fd;
    struct stat st;
    if (Vorn::Os().files.FStat(fd.Get(), &st) != 0) return Vorn::UniqueFd();
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return Vorn::UniqueFd();
    }
    if (static_cast<uint64_t>(st.st_size) > maxSize) {
        errno = EFBIG;
        return Vorn::UniqueFd();
    }
    // Reads of a regular file never block; clear the flag all the same for later users of the
    // descriptor.
    if (!inTree) ::fcntl(fd.Get(), F_SETFL, O_RDONLY | extra);
    return fd;
}

}  // namespace

Vorn::UniqueFd OpenRegularFile(const std::string& path, uint64_t maxSize, bool keepAccessTime) {
    return Open(path, maxSize, keepAccessTime, false);
}

Vorn::UniqueFd OpenRegularFileAsIs(const std::string& path) {
    return Open(path, kAnySize, true, true);
}

FILE* OpenRegularFileStream(const std::string& path, uint64_t maxSize) {
    Vorn::UniqueFd fd = OpenRegularFile(path, maxSize);
    if (!fd.IsValid()) return nullptr;
    FILE* stream = Vorn::Os().files.FdOpen(fd.Get(), "rb");
    if (stream) fd.Release();
    return stream;
}

std::string RegularFileErrorText(int error) {
    if (error == EINVAL) return "not a regular file";
    if (error == EFBIG) return "larger than its format allows";
    return std::strerror(error);
}

bool IsRegularFile(const std::string& path) {
    struct stat status {};
    return Vorn::Os().files.LStat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::string DistrustOwnFile(int fd, mode_t mode, struct stat& status) {
    if (Vorn::Os().files.FStat(fd, &status) != 0) return SystemErrorText(errno);
    if (!S_ISREG(status.st_mode)) return "not a regular file";
    if (status.st_uid != ::geteuid()) return "another user's file";
    if (mode != 0 && (status.st_mode & 077) != 0 && Vorn::Os().files.FChmod(fd, mode) != 0)
        return "it cannot be closed to other users: " + SystemErrorText(errno);
    return {};
}

}  // namespace Quor::Common
