#pragma once
// Opening a file that is read as input (an index, a manifest, a journal, a source to copy), the
// test whether a regular file stands at a path, and the check of a file this user keeps to itself
// (a lock file or marker whose mere opening by another user would give that user a hold on it).
//
// Only a regular file is opened: the open never blocks (a FIFO or a device that stands where an
// input is expected fails at once instead of hanging the reader), the file opened is checked with
// fstat (so a name swapped after a check cannot slip something else in), and a file larger than
// maxSize (the most the format can hold) is refused before anything is read or allocated. A file
// of the install tree is never reached through a symbolic link (TreePath.h). As
// everywhere in the runtime, "\" in a path stands for "/".
// Failures: an invalid descriptor or a null stream, with errno set: EINVAL when the file is not a
// regular file, EFBIG when it is larger than maxSize, else the system's error. Thread-safe.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/UniqueFd.h"

namespace Quor::Common {

constexpr uint64_t kAnySize = UINT64_MAX;

// keepAccessTime: reading the file does not mark it accessed (O_NOATIME), when this user may ask so
// (it owns the file); a check that only reads a copy asks it.
Vorn::UniqueFd OpenRegularFile(const std::string& path, uint64_t maxSize = kAnySize,
                               bool keepAccessTime = false);
// The same, without marking the file accessed, for a reader beside the one that keeps the tree: a
// file of the tree is opened only when no link leads to it, and nothing is changed or logged
// (TreePath::OpenFileAsIs).
Vorn::UniqueFd OpenRegularFileAsIs(const std::string& path);
// The same as OpenRegularFile as a read-only stream (mode "rb" or "rt").
FILE* OpenRegularFileStream(const std::string& path, uint64_t maxSize = kAnySize);
// A short text for an errno set by the two functions above ("not a regular file", ...).
std::string RegularFileErrorText(int error);

// True when a regular file stands at path itself (lstat: a link there is none, whatever it leads
// to). Nothing is opened; what the answer says may change before the caller acts on it.
bool IsRegularFile(const std::string& path);

// Why the open file fd cannot be one this user keeps to itself: not a regular file, another
// user's, or open to others and not to be closed to them (one open to others is brought to `mode`
// first; with mode 0 it is left as it is, for a look that changes nothing). Empty when it can;
// status then holds the file's status.
std::string DistrustOwnFile(int fd, mode_t mode, struct stat& status);

}  // namespace Quor::Common
