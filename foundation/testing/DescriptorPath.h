#pragma once
// Test helper: the path the system names for an open descriptor or stream (links resolved, as
// /proc/self/fd gives it), for test doubles of the file-system calls that match calls by path.
// "" when it names none; errno is left as it was. Thread-safe.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

namespace QuorTest {

inline std::string PathOfDescriptor(int fd) {
    if (fd < 0 && fd != AT_FDCWD) return {};
    const std::string link = fd == AT_FDCWD ? "/proc/self/cwd" : "/proc/self/fd/" + std::to_string(fd);
    const int saved = errno;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    errno = saved;
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

inline std::string PathOfStream(FILE* stream) {
    return PathOfDescriptor(stream ? ::fileno(stream) : -1);
}

}  // namespace QuorTest
