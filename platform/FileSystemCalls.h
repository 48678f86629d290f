#pragma once
// The system calls through which the process reaches the file system: thin virtuals over the
// opens (open/openat/openat2, fopen/fdopen, mkostemp, mkdtemp), reads and writes through descriptors and
// streams, the stat family and access, directory reads, truncation and preallocation, renames,
// links, permission, owner and time changes, syncs, and folder creation and removal.
//
// FileSystemCalls() answers the calls in use: the real ones (RealFileSystemCalls, which only
// forward, results and errno exactly as the system left them), unless a test installed its own
// with SetFileSystemCallsForTests (null restores the real ones). Every member may be called from
// any thread; the real calls keep no state. Installing is for a test's own thread, before the code
// under test runs, and the installed calls outlive every use. Closing (close, fclose, closedir)
// and moving within a descriptor (lseek) are left to the caller's handles.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdio>

namespace Quor::Platform {

class IFileSystemCalls {
public:
    virtual ~IFileSystemCalls() = default;

    // Opening.
    virtual int Open(const char* path, int flags, mode_t mode) = 0;
    virtual int OpenAt(int folder, const char* name, int flags, mode_t mode) = 0;
    // openat2 resolving the relative path below folder without a symbolic link anywhere on the way
    // (RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS): -1 with ELOOP at a link,
    // EXDEV for a path that leaves folder, ENOSYS where the system has no such call.
    virtual int OpenBelow(int folder, const char* path, int flags, mode_t mode) = 0;
    virtual FILE* FOpen(const char* path, const char* mode) = 0;
    // fdopen: a stream over fd, which it then owns.
    virtual FILE* FdOpen(int fd, const char* mode) = 0;
    // mkostemp (flags 0 is mkstemp): the template's XXXXXX replaced, the file created 0600.
    virtual int MkTemp(char* pathTemplate, int flags) = 0;
    // mkdtemp: the template's XXXXXX replaced, the folder created 0700.
    virtual char* MkTempFolder(char* pathTemplate) = 0;

    // Reading and writing.
    virtual ssize_t Read(int fd, void* data, size_t size) = 0;
    virtual ssize_t PRead(int fd, void* data, size_t size, off_t offset) = 0;
    virtual size_t FRead(void* data, size_t size, size_t count, FILE* stream) = 0;
    virtual ssize_t Write(int fd, const void* data, size_t size) = 0;
    virtual ssize_t PWrite(int fd, const void* data, size_t size, off_t offset) = 0;
    virtual size_t FWrite(const void* data, size_t size, size_t count, FILE* stream) = 0;
    virtual ssize_t CopyFileRange(int from, off_t* fromOffset, int to, off_t* toOffset, size_t size,
                                  unsigned flags) = 0;
    virtual int FTruncate(int fd, off_t length) = 0;
    // posix_fallocate: 0 or an errno value (errno itself untouched).
    virtual int Allocate(int fd, off_t offset, off_t length) = 0;

    // Looking at files.
    virtual int Stat(const char* path, struct stat* status) = 0;
    virtual int LStat(const char* path, struct stat* status) = 0;
    virtual int FStat(int fd, struct stat* status) = 0;
    virtual int FStatAt(int folder, const char* name, struct stat* status, int flags) = 0;
    virtual int StatX(int folder, const char* path, int flags, unsigned mask, struct statx* status) = 0;
    virtual int Access(const char* path, int mode) = 0;
    virtual ssize_t ReadLink(const char* path, char* target, size_t size) = 0;

    // Reading folders (closedir stays with the caller's handle).
    virtual DIR* OpenDir(const char* path) = 0;
    // fdopendir: a listing over fd, which it then owns.
    virtual DIR* FdOpenDir(int fd) = 0;
    // readdir: the next entry, or null at the end (errno untouched) or on a failure (errno set).
    virtual dirent* ReadDir(DIR* folder) = 0;

    // Changing names, links and metadata.
    virtual int Rename(const char* from, const char* to) = 0;
    // renameat2 (flags 0 is renameat).
    virtual int RenameAt(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) = 0;
    virtual int Symlink(const char* target, const char* link) = 0;
    virtual int Chmod(const char* path, mode_t mode) = 0;
    virtual int FChmod(int fd, mode_t mode) = 0;
    virtual int FChown(int fd, uid_t owner, gid_t group) = 0;
    virtual int FUtimens(int fd, const struct timespec times[2]) = 0;

    // Syncing.
    virtual int Fsync(int fd) = 0;
    virtual int Fdatasync(int fd) = 0;
    // syncfs: every file of the file system that holds fd.
    virtual int SyncFs(int fd) = 0;

    // Creating and removing.
    virtual int Mkdir(const char* path, mode_t mode) = 0;
    virtual int MkdirAt(int folder, const char* name, mode_t mode) = 0;
    virtual int Unlink(const char* path) = 0;
    virtual int UnlinkAt(int folder, const char* name, int flags) = 0;
    virtual int Rmdir(const char* path) = 0;
};

IFileSystemCalls& FileSystemCalls();
IFileSystemCalls& RealFileSystemCalls();
void SetFileSystemCallsForTests(IFileSystemCalls* calls);

}  // namespace Quor::Platform
