/*
 * Gives the process its real file-system calls and lets a test swap in its own.
 * SystemFileSystemCalls passes every argument unchanged to the libc or system call of the same
 * name and returns its result. The one exception is OpenBelow, which builds an open_how for
 * openat2. FileSystemCalls() loads one atomic pointer: a test's object when
 * SetFileSystemCallsForTests installed one, otherwise the single real object. That real object is
 * made on first use and is never freed. The release store and the acquire load let a thread that
 * sees the installed pointer also see the object as it was built.
 */
#include "platform/FileSystemCalls.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace Quor::Platform {

namespace {

// Holds no state, so one shared instance serves every thread. Errors come back exactly as each
// call reports them: -1 with errno for most calls, and null for the FILE*, DIR* and char* results.
class SystemFileSystemCalls final : public IFileSystemCalls {
public:
    int Open(const char* path, int flags, mode_t mode) override { return ::open(path, flags, mode); }
    int OpenAt(int folder, const char* name, int flags, mode_t mode) override {
        return ::openat(folder, name, flags, mode);
    }
    // openat2 is reached through syscall(SYS_openat2, ...), so a system without it fails with -1
    // and ENOSYS. The result is not turned into some other error.
    int OpenBelow(int folder, const char* path, int flags, mode_t mode) override {
        open_how how{};
        how.flags = static_cast<uint64_t>(flags);
        // openat2 refuses a mode it does not use (O_TMPFILE holds O_DIRECTORY's bit: all its bits tell it).
        how.mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode : 0;
        // RESOLVE_BENEATH refuses an absolute path or a ".." that climbs above folder (EXDEV).
        // RESOLVE_NO_SYMLINKS refuses a symbolic link in any component, including the last one
        // (ELOOP). RESOLVE_NO_MAGICLINKS refuses the kernel's procfs-style links.
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        // The size of open_how is passed with the struct so the kernel knows which of its fields
        // are present.
        return static_cast<int>(::syscall(SYS_openat2, folder, path, &how, sizeof how));
    }
    FILE* FOpen(const char* path, const char* mode) override { return ::fopen(path, mode); }
    FILE* FdOpen(int fd, const char* mode) override { return ::fdopen(fd, mode); }
    // pathTemplate is rewritten in place, so it must be writable memory ending in XXXXXX. flags
    // are added to the O_RDWR | O_CREAT | O_EXCL that mkostemp always uses.
    int MkTemp(char* pathTemplate, int flags) override { return ::mkostemp(pathTemplate, flags); }
    char* MkTempFolder(char* pathTemplate) override { return ::mkdtemp(pathTemplate); }

    ssize_t Read(int fd, void* data, size_t size) override { return ::read(fd, data, size); }
    ssize_t PRead(int fd, void* data, size_t size, off_t offset) override {
        return ::pread(fd, data, size, offset);
    }
    size_t FRead(void* data, size_t size, size_t count, FILE* stream) override {
        return ::fread(data, size, count, stream);
    }
    ssize_t Write(int fd, const void* data, size_t size) override { return ::write(fd, data, size); }
    ssize_t PWrite(int fd, const void* data, size_t size, off_t offset) override {
        return ::pwrite(fd, data, size, offset);
    }
    size_t FWrite(const void* data, size_t size, size_t count, FILE* stream) override {
        return ::fwrite(data, size, count, stream);
    }
    ssize_t CopyFileRange(int from, off_t* fromOffset, int to, off_t* toOffset, size_t size,
                          unsigned flags) override {
        // With a null offset pointer the call reads from or writes at that descriptor's file
        // position and moves it. With a non-null one the position stays and *offset moves instead.
        // A return of 0 means the source is at its end.
        return ::copy_file_range(from, fromOffset, to, toOffset, size, flags);
    }
    int FTruncate(int fd, off_t length) override { return ::ftruncate(fd, length); }
    int Allocate(int fd, off_t offset, off_t length) override {
        return ::posix_fallocate(fd, offset, length);
    }

    int Stat(const char* path, struct stat* status) override { return ::stat(path, status); }
    // Unlike Stat, a final symbolic link is described itself, not followed.
    int LStat(const char* path, struct stat* status) override { return ::lstat(path, status); }
    int FStat(int fd, struct stat* status) override { return ::fstat(fd, status); }
    int FStatAt(int folder, const char* name, struct stat* status, int flags) override {
        return ::fstatat(folder, name, status, flags);
    }
    int StatX(int folder, const char* path, int flags, unsigned mask, struct statx* status) override {
        return ::statx(folder, path, flags, mask, status);
    }
    int Access(const char* path, int mode) override { return ::access(path, mode); }
    // readlink adds no terminating zero. A target longer than size is cut short without an error.
    ssize_t ReadLink(const char* path, char* target, size_t size) override {
        return ::readlink(path, target, size);
    }

    DIR* OpenDir(const char* path) override { return ::opendir(path); }
    DIR* FdOpenDir(int fd) override { return ::fdopendir(fd); }
    dirent* ReadDir(DIR* folder) override { return ::readdir(folder); }

    int Rename(const char* from, const char* to) override { return ::rename(from, to); }
    int RenameAt(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) override {
        return flags == 0 ? ::renameat(fromFolder, from, toFolder, to) : ::renameat2(fromFolder, from, toFolder, to, flags);
    }
    int Symlink(const char* target, const char* link) override { return ::symlink(target, link); }
    int Chmod(const char* path, mode_t mode) override { return ::chmod(path, mode); }
    int FChmod(int fd, mode_t mode) override { return ::fchmod(fd, mode); }
    int FChown(int fd, uid_t owner, gid_t group) override { return ::fchown(fd, owner, group); }
    // times[0] is the access time and times[1] the modification time. UTIME_NOW or UTIME_OMIT in
    // tv_nsec sets that time to now or leaves it unchanged.
    int FUtimens(int fd, const struct timespec times[2]) override { return ::futimens(fd, times); }

    int Fsync(int fd) override { return ::fsync(fd); }
    int Fdatasync(int fd) override { return ::fdatasync(fd); }
    int SyncFs(int fd) override { return ::syncfs(fd); }

    int Mkdir(const char* path, mode_t mode) override { return ::mkdir(path, mode); }
    int MkdirAt(int folder, const char* name, mode_t mode) override { return ::mkdirat(folder, name, mode); }
    int Unlink(const char* path) override { return ::unlink(path); }
    // flags AT_REMOVEDIR makes this remove an empty folder instead of a file.
    int UnlinkAt(int folder, const char* name, int flags) override { return ::unlinkat(folder, name, flags); }
    int Rmdir(const char* path) override { return ::rmdir(path); }
};

// Never destroyed: the log writes its last lines (and moves its files) while the process's
// static objects are being destroyed, in an order no file can rely on.
SystemFileSystemCalls& System() {
    // A function-local static is initialised once, even when the first calls come from several
    // threads at the same time.
    static SystemFileSystemCalls* const calls = new SystemFileSystemCalls;
    return *calls;
}
// Null means no test has installed its calls; FileSystemCalls then answers with the real ones.
std::atomic<IFileSystemCalls*> g_installed{nullptr};

}  // namespace

// Skips g_installed, so a test's own object can forward the calls it does not fake to the real
// ones.
IFileSystemCalls& RealFileSystemCalls() { return System(); }

IFileSystemCalls& FileSystemCalls() {
    // The acquire load pairs with the release store in SetFileSystemCallsForTests.
    IFileSystemCalls* calls = g_installed.load(std::memory_order_acquire);
    return calls ? *calls : System();
}

// Storing null brings back the real calls, since FileSystemCalls falls back to System().
void SetFileSystemCallsForTests(IFileSystemCalls* calls) { g_installed.store(calls, std::memory_order_release); }

}  // namespace Quor::Platform
