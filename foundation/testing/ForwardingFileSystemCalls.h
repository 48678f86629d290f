/*
 * Implements every call of the platform file-system interface by calling the same method on a held
 * reference with the same arguments, returning its result as is. A subclass overrides one method,
 * does its own work, and calls the base method to pass the call on. FolderOnAnotherFileSystem does
 * this for FStat, adjusting the result, and for RenameAt, which it may refuse before passing on.
 * With no override, an object of this class behaves as the calls it wraps.
 */
#pragma once
// Test helper: file-system calls that pass every call on to the calls beneath (the real ones by
// default), results and errno untouched. A test derives from it and overrides only the calls it
// watches or changes. Thread-safe as the calls beneath are.
#include "platform/FileSystemCalls.h"

namespace QuorTest {

class ForwardingFileSystemCalls : public Quor::Platform::IFileSystemCalls {
public:
    // Only a reference is kept, so inner must outlive this object. The default is
    // RealFileSystemCalls().
    explicit ForwardingFileSystemCalls(
        Quor::Platform::IFileSystemCalls& inner = Quor::Platform::RealFileSystemCalls())
        : m_inner(inner) {}

    // Each method below passes its arguments through unchanged. errno is whatever the inner call
    // left.
    int Open(const char* path, int flags, mode_t mode) override { return m_inner.Open(path, flags, mode); }
    int OpenAt(int folder, const char* name, int flags, mode_t mode) override {
        return m_inner.OpenAt(folder, name, flags, mode);
    }
    // The arguments go through as given; any check of path against folder is the inner call's.
    int OpenBelow(int folder, const char* path, int flags, mode_t mode) override {
        return m_inner.OpenBelow(folder, path, flags, mode);
    }
    FILE* FOpen(const char* path, const char* mode) override { return m_inner.FOpen(path, mode); }
    FILE* FdOpen(int fd, const char* mode) override { return m_inner.FdOpen(fd, mode); }
    // The template is passed by pointer, so the name the inner call writes into it reaches the
    // caller.
    int MkTemp(char* pathTemplate, int flags) override { return m_inner.MkTemp(pathTemplate, flags); }
    char* MkTempFolder(char* pathTemplate) override { return m_inner.MkTempFolder(pathTemplate); }

    ssize_t Read(int fd, void* data, size_t size) override { return m_inner.Read(fd, data, size); }
    ssize_t PRead(int fd, void* data, size_t size, off_t offset) override {
        return m_inner.PRead(fd, data, size, offset);
    }
    size_t FRead(void* data, size_t size, size_t count, FILE* stream) override {
        return m_inner.FRead(data, size, count, stream);
    }
    ssize_t Write(int fd, const void* data, size_t size) override { return m_inner.Write(fd, data, size); }
    ssize_t PWrite(int fd, const void* data, size_t size, off_t offset) override {
        return m_inner.PWrite(fd, data, size, offset);
    }
    size_t FWrite(const void* data, size_t size, size_t count, FILE* stream) override {
        return m_inner.FWrite(data, size, count, stream);
    }
    // Both offset pointers go through as given: an offset the inner call advances is seen by the
    // caller, and a null one keeps its meaning.
    ssize_t CopyFileRange(int from, off_t* fromOffset, int to, off_t* toOffset, size_t size,
                          unsigned flags) override {
        return m_inner.CopyFileRange(from, fromOffset, to, toOffset, size, flags);
    }
    int FTruncate(int fd, off_t length) override { return m_inner.FTruncate(fd, length); }
    int Allocate(int fd, off_t offset, off_t length) override { return m_inner.Allocate(fd, offset, length); }

    int Stat(const char* path, struct stat* status) override { return m_inner.Stat(path, status); }
    int LStat(const char* path, struct stat* status) override { return m_inner.LStat(path, status); }
    int FStat(int fd, struct stat* status) override { return m_inner.FStat(fd, status); }
    int FStatAt(int folder, const char* name, struct stat* status, int flags) override {
        return m_inner.FStatAt(folder, name, status, flags);
    }
    // statx takes both the folder and the path, so both reach the inner call, with flags and mask
    // untouched.
    int StatX(int folder, const char* path, int flags, unsigned mask, struct statx* status) override {
        return m_inner.StatX(folder, path, flags, mask, status);
    }
    int Access(const char* path, int mode) override { return m_inner.Access(path, mode); }
    ssize_t ReadLink(const char* path, char* target, size_t size) override {
        return m_inner.ReadLink(path, target, size);
    }

    DIR* OpenDir(const char* path) override { return m_inner.OpenDir(path); }
    DIR* FdOpenDir(int fd) override { return m_inner.FdOpenDir(fd); }
    dirent* ReadDir(DIR* folder) override { return m_inner.ReadDir(folder); }

    int Rename(const char* from, const char* to) override { return m_inner.Rename(from, to); }
    int RenameAt(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) override {
        return m_inner.RenameAt(fromFolder, from, toFolder, to, flags);
    }
    int Symlink(const char* target, const char* link) override { return m_inner.Symlink(target, link); }
    int Chmod(const char* path, mode_t mode) override { return m_inner.Chmod(path, mode); }
    int FChmod(int fd, mode_t mode) override { return m_inner.FChmod(fd, mode); }
    int FChown(int fd, uid_t owner, gid_t group) override { return m_inner.FChown(fd, owner, group); }
    // times points at two entries, as for futimens; only the pointer is passed.
    int FUtimens(int fd, const struct timespec times[2]) override { return m_inner.FUtimens(fd, times); }

    int Fsync(int fd) override { return m_inner.Fsync(fd); }
    int Fdatasync(int fd) override { return m_inner.Fdatasync(fd); }
    // Takes a descriptor like Fsync, but is forwarded as a call of its own, so a subclass can
    // watch it separately.
    int SyncFs(int fd) override { return m_inner.SyncFs(fd); }

    int Mkdir(const char* path, mode_t mode) override { return m_inner.Mkdir(path, mode); }
    int MkdirAt(int folder, const char* name, mode_t mode) override {
        return m_inner.MkdirAt(folder, name, mode);
    }
    int Unlink(const char* path) override { return m_inner.Unlink(path); }
    int UnlinkAt(int folder, const char* name, int flags) override {
        return m_inner.UnlinkAt(folder, name, flags);
    }
    int Rmdir(const char* path) override { return m_inner.Rmdir(path); }

protected:
    // Lets a subclass reach the calls beneath directly, bypassing its own overrides of the methods
    // above.
    Quor::Platform::IFileSystemCalls& Inner() { return m_inner; }

private:
    // A reference, not owned. It also stops this class from being copy-assigned, and it cannot be
    // pointed elsewhere after construction.
    Quor::Platform::IFileSystemCalls& m_inner;
};

}  // namespace QuorTest
