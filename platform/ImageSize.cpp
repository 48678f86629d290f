/*
 * Reads a PNG's width and height from the first 24 bytes of the file: the signature, then the IHDR
 * chunk's length, type, width and height, each number big-endian. Only a regular file is read. A
 * short file, a wrong signature or a first chunk that is not a 13-byte IHDR returns false and
 * leaves width and height untouched.
 */
#include "platform/ImageSize.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/FileSystemCalls.h"

namespace Quor::Platform {

namespace {

uint32_t BigEndian32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}

}  // namespace

bool PngImageSize(const char* path, uint32_t& width, uint32_t& height) {
    // Signature, then the first chunk, which must be IHDR: length 13, type, width, height.
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // O_NOFOLLOW makes a final symbolic link fail the open. O_NONBLOCK keeps the open from hanging
    // on a FIFO, which FStat then refuses.
    const int fd = FileSystemCalls().Open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0);
    if (fd < 0) return false;
    unsigned char header[24];
    size_t got = 0;
    struct stat info;
    if (FileSystemCalls().FStat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        while (got < sizeof header) {
            const ssize_t n = FileSystemCalls().Read(fd, header + got, sizeof header - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
    }
    close(fd);
    // A failed FStat or a file that is not regular leaves got at 0, so those cases also end up
    // here as false.
    if (got != sizeof header || memcmp(header, kSignature, sizeof kSignature) != 0 ||
        BigEndian32(header + 8) != 13 || memcmp(header + 12, "IHDR", 4) != 0)
        return false;
    // The values are not range-checked; any 32-bit value, 0 included, is returned.
    width = BigEndian32(header + 16);
    height = BigEndian32(header + 20);
    return true;
}

}  // namespace Quor::Platform
