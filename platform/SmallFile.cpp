/*
 * Reads a whole regular file into bytes when its size, taken from fstat, is at most limit. On any
 * failure it returns false with bytes empty. A FIFO or device is refused without being read.
 */
#include "platform/SmallFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileSystemCalls.h"

namespace Quor::Platform {

bool ReadSmallRegularFile(const std::string& path, size_t limit, std::string& bytes) {
    bytes.clear();
    int fd = FileSystemCalls().Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
    if (fd < 0) return false;
    struct stat info {};
    // A file of exactly limit bytes is accepted. The size is taken once, here.
    bool ok = FileSystemCalls().FStat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              static_cast<size_t>(info.st_size) <= limit;
    if (ok) {
        bytes.resize(static_cast<size_t>(info.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t got = FileSystemCalls().Read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        // A file that shrank after FStat ends reading early and fails here. Growth after FStat is
        // not seen, since only st_size bytes are read.
        ok = done == bytes.size();
    }
    close(fd);
    if (!ok) bytes.clear();
    return ok;
}

}  // namespace Quor::Platform
