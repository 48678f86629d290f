#pragma once
// Test helper: file-system calls that fail where a test says so and pass everything else on to
// the calls beneath (the real ones by default). A rule names a kind of call (or any call), the
// path it touches (exactly, by how the path ends, or as anything below a folder), which matching
// call fails (the Nth, or every one) and the errno it fails with; a failed call does not reach
// the system and returns its failure (-1, nullptr from the opens and ReadDir, 0 from FRead and
// FWrite, the errno value itself from Allocate) with errno set. Each rule counts the calls it
// matched and those it failed.
//
// The path of a call on a descriptor (a read, a write, an fsync) is the one the system names for
// the descriptor (links resolved); a name below a folder descriptor is joined to that folder's
// path, a stream and a listing stand for their descriptors, and a temporary file or folder is
// named by its template; so rules name resolved paths (std::filesystem::canonical of the
// folder). A rename matches by its source or its target, a range copy by its target. Install it
// through Vorn::ScopedOsContext ({.files = &faults}); rules may be added and counts read from any
// thread while the code under test runs. A hook set with OnFailure runs at each call a rule fails,
// before the call returns: a test child that ends itself there stands for a process killed at
// that call.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/testing/DescriptorPath.h"
#include "foundation/testing/ForwardingFileSystemCalls.h"
#include "platform/FileSystemCalls.h"

namespace QuorTest {

enum class FileCall {
    OpenForWrite,  // open/openat with O_WRONLY, O_RDWR, O_CREAT or O_TRUNC; fopen/fdopen in a writing mode
    OpenForRead,   // every other open, fopen and fdopen; opendir, fdopendir
    TempFile,      // mkostemp, mkdtemp (by the template)
    Read,          // read, pread, fread, readdir, readlink
    Write,         // write, pwrite, fwrite, copy_file_range (the target)
    Truncate,      // ftruncate, posix_fallocate
    Stat,          // stat, lstat, fstat, fstatat, statx, access
    Rename,        // rename, renameat, renameat2
    Link,          // symlink (by the link's path)
    Metadata,      // chmod, fchmod, fchown, futimens
    Sync,          // fsync, fdatasync, syncfs (the path of the descriptor synced)
    Mkdir,         // mkdir, mkdirat
    Unlink,        // unlink, unlinkat, rmdir (also of a folder)
    Any,           // a rule of this kind matches every call above
};

struct PathMatch {
    enum class Kind { kExactly, kEndingWith, kBelow };
    static PathMatch Exactly(std::string path) { return {std::move(path), Kind::kExactly}; }
    static PathMatch EndingWith(std::string suffix) { return {std::move(suffix), Kind::kEndingWith}; }
    // Anything inside the folder (at any depth), not the folder itself.
    static PathMatch Below(std::string folder) { return {std::move(folder) + "/", Kind::kBelow}; }
    bool Matches(const std::string& path) const {
        switch (kind) {
            case Kind::kExactly: return path == text;
            case Kind::kEndingWith:
                return path.size() >= text.size() && path.compare(path.size() - text.size(), text.size(), text) == 0;
            case Kind::kBelow: return path.size() > text.size() && path.compare(0, text.size(), text) == 0;
        }
        return false;
    }
    std::string text;
    Kind kind = Kind::kExactly;
};

class FaultInjectingFileSystem final : public ForwardingFileSystemCalls {
public:
    static constexpr unsigned kEvery = 0;

    explicit FaultInjectingFileSystem(
        Quor::Platform::IFileSystemCalls& inner = Quor::Platform::RealFileSystemCalls())
        : ForwardingFileSystemCalls(inner) {}

    // Fails the nth call of kind `call` on a path that `path` matches (counted from 1; kEvery fails
    // them all) with `error`. Returns the rule's number for Matched and Failed.
    size_t Fail(FileCall call, PathMatch path, int error, unsigned nth = 1) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rules.push_back({call, std::move(path), error, nth, 0, 0});
        return m_rules.size() - 1;
    }
    // The calls rule `rule` matched, and those of them it failed.
    unsigned Matched(size_t rule) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_rules.at(rule).matched;
    }
    unsigned Failed(size_t rule) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_rules.at(rule).failed;
    }

    // Runs hook (null: none) at each call a rule fails, outside the rules' lock, before the call
    // returns its failure.
    void OnFailure(void (*hook)()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_onFailure = hook;
    }

    // The kind and path of the last call a rule failed ("" before any), for a test's message.
    std::string LastFailure() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastFailure;
    }

    int Open(const char* path, int flags, mode_t mode) override {
        if (Faulted(OpenKind(flags), Text(path))) return -1;
        return Inner().Open(path, flags, mode);
    }
    int OpenAt(int folder, const char* name, int flags, mode_t mode) override {
        if (Faulted(OpenKind(flags), Below(folder, name))) return -1;
        return Inner().OpenAt(folder, name, flags, mode);
    }
    // Refused as a system without openat2 refuses it: a caller then opens one folder at a time, so
    // that a rule meets each of those opens.
    int OpenBelow(int, const char*, int, mode_t) override {
        errno = ENOSYS;
        return -1;
    }
    FILE* FOpen(const char* path, const char* mode) override {
        if (Faulted(StreamKind(mode), Text(path))) return nullptr;
        return Inner().FOpen(path, mode);
    }
    FILE* FdOpen(int fd, const char* mode) override {
        if (Faulted(StreamKind(mode), OfDescriptor(fd))) return nullptr;
        return Inner().FdOpen(fd, mode);
    }
    int MkTemp(char* pathTemplate, int flags) override {
        if (Faulted(FileCall::TempFile, Text(pathTemplate))) return -1;
        return Inner().MkTemp(pathTemplate, flags);
    }
    char* MkTempFolder(char* pathTemplate) override {
        if (Faulted(FileCall::TempFile, Text(pathTemplate))) return nullptr;
        return Inner().MkTempFolder(pathTemplate);
    }

    ssize_t Read(int fd, void* data, size_t size) override {
        if (Faulted(FileCall::Read, OfDescriptor(fd))) return -1;
        return Inner().Read(fd, data, size);
    }
    ssize_t PRead(int fd, void* data, size_t size, off_t offset) override {
        if (Faulted(FileCall::Read, OfDescriptor(fd))) return -1;
        return Inner().PRead(fd, data, size, offset);
    }
    size_t FRead(void* data, size_t size, size_t count, FILE* stream) override {
        if (Faulted(FileCall::Read, OfStream(stream))) return 0;
        return Inner().FRead(data, size, count, stream);
    }
    ssize_t Write(int fd, const void* data, size_t size) override {
        if (Faulted(FileCall::Write, OfDescriptor(fd))) return -1;
        return Inner().Write(fd, data, size);
    }
    ssize_t PWrite(int fd, const void* data, size_t size, off_t offset) override {
        if (Faulted(FileCall::Write, OfDescriptor(fd))) return -1;
        return Inner().PWrite(fd, data, size, offset);
    }
    size_t FWrite(const void* data, size_t size, size_t count, FILE* stream) override {
        if (Faulted(FileCall::Write, OfStream(stream))) return 0;
        return Inner().FWrite(data, size, count, stream);
    }
    ssize_t CopyFileRange(int from, off_t* fromOffset, int to, off_t* toOffset, size_t size,
                          unsigned flags) override {
        if (Faulted(FileCall::Write, OfDescriptor(to))) return -1;
        return Inner().CopyFileRange(from, fromOffset, to, toOffset, size, flags);
    }
    int FTruncate(int fd, off_t length) override {
        if (Faulted(FileCall::Truncate, OfDescriptor(fd))) return -1;
        return Inner().FTruncate(fd, length);
    }
    int Allocate(int fd, off_t offset, off_t length) override {
        if (Faulted(FileCall::Truncate, OfDescriptor(fd))) return errno;
        return Inner().Allocate(fd, offset, length);
    }

    int Stat(const char* path, struct stat* status) override {
        if (Faulted(FileCall::Stat, Text(path))) return -1;
        return Inner().Stat(path, status);
    }
    int LStat(const char* path, struct stat* status) override {
        if (Faulted(FileCall::Stat, Text(path))) return -1;
        return Inner().LStat(path, status);
    }
    int FStat(int fd, struct stat* status) override {
        if (Faulted(FileCall::Stat, OfDescriptor(fd))) return -1;
        return Inner().FStat(fd, status);
    }
    int FStatAt(int folder, const char* name, struct stat* status, int flags) override {
        const bool self = name && name[0] == '\0' && (flags & AT_EMPTY_PATH) != 0;
        if (Faulted(FileCall::Stat, self ? OfDescriptor(folder) : Below(folder, name))) return -1;
        return Inner().FStatAt(folder, name, status, flags);
    }
    int StatX(int folder, const char* path, int flags, unsigned mask, struct statx* status) override {
        if (Faulted(FileCall::Stat, Below(folder, path))) return -1;
        return Inner().StatX(folder, path, flags, mask, status);
    }
    int Access(const char* path, int mode) override {
        if (Faulted(FileCall::Stat, Text(path))) return -1;
        return Inner().Access(path, mode);
    }
    ssize_t ReadLink(const char* path, char* target, size_t size) override {
        if (Faulted(FileCall::Read, Text(path))) return -1;
        return Inner().ReadLink(path, target, size);
    }

    DIR* OpenDir(const char* path) override {
        if (Faulted(FileCall::OpenForRead, Text(path))) return nullptr;
        return Inner().OpenDir(path);
    }
    DIR* FdOpenDir(int fd) override {
        if (Faulted(FileCall::OpenForRead, OfDescriptor(fd))) return nullptr;
        return Inner().FdOpenDir(fd);
    }
    dirent* ReadDir(DIR* folder) override {
        if (Faulted(FileCall::Read, OfDescriptor(folder ? ::dirfd(folder) : -1))) return nullptr;
        return Inner().ReadDir(folder);
    }

    int Rename(const char* from, const char* to) override {
        if (Faulted(FileCall::Rename, Text(from), Text(to))) return -1;
        return Inner().Rename(from, to);
    }
    int RenameAt(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) override {
        if (Faulted(FileCall::Rename, Below(fromFolder, from), Below(toFolder, to))) return -1;
        return Inner().RenameAt(fromFolder, from, toFolder, to, flags);
    }
    int Symlink(const char* target, const char* link) override {
        if (Faulted(FileCall::Link, Text(link))) return -1;
        return Inner().Symlink(target, link);
    }
    int Chmod(const char* path, mode_t mode) override {
        if (Faulted(FileCall::Metadata, Text(path))) return -1;
        return Inner().Chmod(path, mode);
    }
    int FChmod(int fd, mode_t mode) override {
        if (Faulted(FileCall::Metadata, OfDescriptor(fd))) return -1;
        return Inner().FChmod(fd, mode);
    }
    int FChown(int fd, uid_t owner, gid_t group) override {
        if (Faulted(FileCall::Metadata, OfDescriptor(fd))) return -1;
        return Inner().FChown(fd, owner, group);
    }
    int FUtimens(int fd, const struct timespec times[2]) override {
        if (Faulted(FileCall::Metadata, OfDescriptor(fd))) return -1;
        return Inner().FUtimens(fd, times);
    }

    int Fsync(int fd) override {
        if (Faulted(FileCall::Sync, OfDescriptor(fd))) return -1;
        return Inner().Fsync(fd);
    }
    int Fdatasync(int fd) override {
        if (Faulted(FileCall::Sync, OfDescriptor(fd))) return -1;
        return Inner().Fdatasync(fd);
    }
    int SyncFs(int fd) override {
        if (Faulted(FileCall::Sync, OfDescriptor(fd))) return -1;
        return Inner().SyncFs(fd);
    }
    int Mkdir(const char* path, mode_t mode) override {
        if (Faulted(FileCall::Mkdir, Text(path))) return -1;
        return Inner().Mkdir(path, mode);
    }
    int MkdirAt(int folder, const char* name, mode_t mode) override {
        if (Faulted(FileCall::Mkdir, Below(folder, name))) return -1;
        return Inner().MkdirAt(folder, name, mode);
    }
    int Unlink(const char* path) override {
        if (Faulted(FileCall::Unlink, Text(path))) return -1;
        return Inner().Unlink(path);
    }
    int UnlinkAt(int folder, const char* name, int flags) override {
        if (Faulted(FileCall::Unlink, Below(folder, name))) return -1;
        return Inner().UnlinkAt(folder, name, flags);
    }
    int Rmdir(const char* path) override {
        if (Faulted(FileCall::Unlink, Text(path))) return -1;
        return Inner().Rmdir(path);
    }

private:
    struct Rule {
        FileCall call;
        PathMatch path;
        int error;
        unsigned nth;
        unsigned matched;
        unsigned failed;
    };

    static FileCall OpenKind(int flags) {
        const bool writing = (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
        return writing ? FileCall::OpenForWrite : FileCall::OpenForRead;
    }
    static FileCall StreamKind(const char* mode) {
        return mode && std::strpbrk(mode, "wa+") ? FileCall::OpenForWrite : FileCall::OpenForRead;
    }
    static const char* Name(FileCall call) {
        static const char* const kNames[] = {"open for writing",
                                             "open for reading",
                                             "temporary file",
                                             "read",
                                             "write",
                                             "truncate",
                                             "stat",
                                             "rename",
                                             "link",
                                             "metadata",
                                             "sync",
                                             "mkdir",
                                             "unlink",
                                             "any"};
        return kNames[static_cast<int>(call)];
    }
    static std::string OfStream(FILE* stream) { return PathOfStream(stream); }

    static std::string Text(const char* path) { return path ? std::string(path) : std::string(); }

    // The path the system gives a descriptor ("" when it names none).
    static std::string OfDescriptor(int fd) { return PathOfDescriptor(fd); }
    static std::string Below(int folder, const char* name) {
        if (!name) return {};
        if (name[0] == '/') return name;
        std::string path = OfDescriptor(folder);
        if (path != "/") path += '/';
        return path + name;
    }

    // True (errno set) when a rule fails this call; counts the matching calls.
    bool Faulted(FileCall call, const std::string& path, const std::string& other = std::string()) {
        void (*hook)() = nullptr;
        bool failed = false;
        int error = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (Rule& rule : m_rules) {
                if (rule.call != call && rule.call != FileCall::Any) continue;
                if (!rule.path.Matches(path) && (other.empty() || !rule.path.Matches(other))) continue;
                ++rule.matched;
                if (rule.nth == kEvery || rule.matched == rule.nth) {
                    ++rule.failed;
                    m_lastFailure = std::string(Name(call)) + " " + path + (other.empty() ? "" : " -> " + other);
                    failed = true;
                    error = rule.error;
                    hook = m_onFailure;
                    break;
                }
            }
        }
        if (!failed) return false;
        if (hook) hook();
        errno = error;
        return true;
    }

    mutable std::mutex m_mutex;
    void (*m_onFailure)() = nullptr;
    std::string m_lastFailure;
    std::vector<Rule> m_rules;
};

}  // namespace QuorTest
