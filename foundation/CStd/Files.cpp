// Files and folders of the bounded runtime (see CStdFiles.h).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "foundation/CStd/CStd.h"
#include "foundation/CStd/CStdCheck.h"
#include "foundation/OsContext.h"
#include "platform/FileCopy.h"
#include "platform/StringBounds.h"

namespace Vorn {

namespace {
// Room for a path and its terminator: a path of 1023 characters fits, and one of 1024 fails with
// ENAMETOOLONG.
constexpr uint_size kPathSize = 1024;
constexpr mode_t kNewFolderMode = 0755;  // the process umask applies on top

// The path with `\` turned into `/`, in the caller's buffer; false (ENAMETOOLONG) when it does
// not fit with its terminator.
bool NativePath(const char* path, char (&out)[kPathSize]) {
    size_t length = ::strnlen(path, kPathSize);
    if (length >= kPathSize) {
        errno = ENAMETOOLONG;
        return false;
    }
    std_get_native_path(out, path, 0);
    return true;
}

bool IsDirectory(const char* path) {
    struct stat st {};
    return Vorn::Os().files.Stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const char* path) {
    struct stat st {};
    return Vorn::Os().files.Stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Owns one open folder.
class DirHandle {
public:
    // m_dir is null when the folder cannot be opened, so callers test get() before reading.
    explicit DirHandle(const char* path) : m_dir(Vorn::Os().files.OpenDir(path)) {}
    ~DirHandle() {
        if (m_dir) closedir(m_dir);
    }
    DirHandle(const DirHandle&) = delete;
    DirHandle& operator=(const DirHandle&) = delete;
    DIR* get() const { return m_dir; }

private:
    DIR* m_dir;
};

// Compares device and inode, so a hard link or a symbolic link to the same file counts as the same
// file; false when either stat fails.
bool SameFile(const char* a, const char* b) {
    struct stat sa {}, sb {};
    return Vorn::Os().files.Stat(a, &sa) == 0 && Vorn::Os().files.Stat(b, &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
}  // namespace

FILE* std_fopen(const char* path, const char* mode) {
    char native[kPathSize];
    if (!NativePath(path, native)) return nullptr;
    return Os().files.FOpen(native, mode);
}

// The third argument, a sharing mode, is ignored.
FILE* std_fsopen(const char* path, const char* mode, int) { return std_fopen(path, mode); }

int std_fclose(FILE* file) { return fclose(file); }
size_t std_fread(void* buf, size_t size, size_t count, FILE* file) {
    return Vorn::Os().files.FRead(buf, size, count, file);
}
size_t std_fwrite(const void* buf, size_t size, size_t count, FILE* file) {
    return Os().files.FWrite(buf, size, count, file);
}

int std_fprintf(FILE* file, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = vfprintf(file, fmt, args);
    va_end(args);
    return n;
}

int std_fseek(FILE* file, int64_t offset, int origin) { return fseeko(file, static_cast<off_t>(offset), origin); }
int64_t std_ftell(FILE* file) { return static_cast<int64_t>(ftello(file)); }
char* std_fgets(char* buf, int size, FILE* file) { return fgets(buf, size, file); }
int std_feof(FILE* file) { return feof(file); }
int std_fflush(FILE* file) { return fflush(file); }
int std_ferror(FILE* file) { return ferror(file); }

int std_access(const char* path, int mode) {
    char native[kPathSize];
    if (!NativePath(path, native)) return -1;
    // The kept values are existence (0), write (2), read (4) and read with write (6), the POSIX
    // F_OK, W_OK and R_OK bits; for example, 1 (execute) becomes a plain existence test.
    if (mode != 0 && mode != 2 && mode != 4 && mode != 6) mode = 0;  // anything else: existence
    return Vorn::Os().files.Access(native, mode);
}

// Stat follows links, and a folder gives false here, just as a regular file gives false in
// std_dir_exists.
bool std_file_exists(const char* path) { return IsRegularFile(path); }
bool std_dir_exists(const char* path) { return IsDirectory(path); }

bool std_mkdir_tree(const char* path) {
    VORN_CSTD_CHECK(path, "path", nullptr, "bool Vorn::std_mkdir_tree(const char *)");
    if (!path) return false;
    // An empty path makes nothing and counts as success.
    if (!*path) return true;
    size_t length = ::strnlen(path, kPathSize);
    if (length >= kPathSize) {
        errno = ENAMETOOLONG;
        return false;
    }
    // The worst case is 1023 characters, plus a '/' appended after the last component, plus the
    // terminator: 1025 bytes.
    char prefix[kPathSize + 1] = "";  // the path and one separator after its last component
    size_t used = 0;
    // An absolute path keeps its leading '/', so "/x/y" is built as "/x/" and then "/x/y/".
    if (path[0] == '/') prefix[used++] = '/';
    prefix[used] = '\0';

    const char* p = path;
    // Runs of separators are skipped, so "a//b" yields the prefixes "a/" and "a/b/" only.
    while (*p) {
        while (*p == '/') ++p;
        const char* end = p;
        while (*end && *end != '/') ++end;
        if (end == p) break;  // trailing separators
        size_t componentLength = static_cast<size_t>(end - p);
        std::memcpy(prefix + used, p, componentLength);
        used += componentLength;
        prefix[used++] = '/';
        prefix[used] = '\0';
        p = end;

        // A folder that already exists is passed over, and so is a link to one, because stat
        // follows the link.
        if (IsDirectory(prefix)) continue;
        // Whether the parent admits a new folder is the system's answer (supplementary groups,
        // the superuser); a refusal ends the walk, and no existing folder's mode is ever changed.
        if (Os().files.Mkdir(prefix, kNewFolderMode) != 0 && errno != EEXIST) return false;
        // Mkdir answers EEXIST when a file holds the name, so the name is checked again to tell
        // that case from a folder.
        if (!IsDirectory(prefix)) {  // something else holds the name
            errno = ENOTDIR;
            return false;
        }
    }
    return true;
}

bool std_mkdir(const char* path) {
    // Makes only the last component; an existing folder gives true, and an existing file gives
    // false.
    if (Os().files.Mkdir(path, kNewFolderMode) != 0 && errno != EEXIST) return false;
    return IsDirectory(path);
}

bool std_rmdir(const char* path) { return Os().files.UnlinkAt(AT_FDCWD, path, AT_REMOVEDIR) == 0; }
// As remove() does it: unlink, and for a folder rmdir.
bool std_remove(const char* path) {
    return Os().files.UnlinkAt(AT_FDCWD, path, 0) == 0 ||
           (errno == EISDIR && Os().files.UnlinkAt(AT_FDCWD, path, AT_REMOVEDIR) == 0);
}
bool std_chmod(const char* path, uint32_t mode) {
    return Vorn::Os().files.Chmod(path, static_cast<mode_t>(mode)) == 0;
}
bool std_chdir(const char* path) { return chdir(path) == 0; }
// The flags argument is ignored. Rename cannot cross file systems, so such a move fails with
// EXDEV.
bool std_move_file(const char* from, const char* to, uint32_t) { return Os().files.Rename(from, to) == 0; }

bool std_copy_file(const char* source, const char* dest, bool failIfExists) {
    if (failIfExists && IsRegularFile(dest)) {
        errno = EEXIST;
        return false;
    }
    char dir[kPathSize];
    // Splits off the folder part of dest. That folder must be readable, writable and searchable if
    // it exists, and is made, with its parents, if it does not.
    if (!std_splitpath(dest, nullptr, 0, dir, sizeof dir, nullptr, 0, nullptr, 0)) return false;
    if (IsDirectory(dir)) {
        if (Vorn::Os().files.Access(dir, R_OK | W_OK | X_OK) != 0) return false;
    } else if (!std_mkdir_tree(dir)) {
        return false;
    }

    char target[kPathSize];
    if (std::strlen(dest) >= sizeof target) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::strcpy(target, dest);
    // When dest names a folder, the copy goes into it under the source's own name and extension.
    if (IsDirectory(dest)) {
        char fname[kPathSize];
        char ext[kPathSize];
        if (!std_splitpath(source, nullptr, 0, nullptr, 0, fname, sizeof fname, ext, sizeof ext))
            return false;
        std_makepath(target, sizeof target, nullptr, dest, fname, ext);
    }

    if (Quor::Platform::CopyFileWithMetadata(source, target)) return true;
    // A target that cannot be written over is removed and the copy tried once more, but never
    // when the source itself is missing or is the target: that would only lose the target.
    int error = errno;
    if (IsRegularFile(target) && IsRegularFile(source) && !SameFile(source, target) &&
        Vorn::Os().files.Unlink(target) == 0 && Quor::Platform::CopyFileWithMetadata(source, target))
        return true;
    // The first copy's error is put back only when the retry steps left errno at 0; otherwise the
    // caller sees the later error.
    if (errno == 0) errno = error;
    return false;
}

bool std_file_system_size(const char* path, uint32_t& blockSize, uint64_t& freeBlocks,
                          uint64_t& totalBlocks) {
    struct statvfs st {};
    if (statvfs(path, &st) != 0) return false;
    // f_frsize is the unit in which f_blocks and f_bfree count. f_bfree includes the blocks
    // reserved for the superuser.
    blockSize = static_cast<uint32_t>(st.f_frsize);
    freeBlocks = st.f_bfree;
    totalBlocks = st.f_blocks;
    return true;
}

// The list is each name with its terminator, one after another, closed by an empty name: "a" and
// "bc" give "a\0bc\0\0". It is freed with std_free_dir_listing, and it is null whenever the result
// is false.
bool std_get_dir_listing(const char* path, char*& list) {
    list = nullptr;
    DirHandle dir(path);
    if (!dir.get()) return false;
    size_t capacity = 256;
    char* block = static_cast<char*>(std_malloc(capacity));
    if (!block) return false;
    size_t used = 0;
    for (;;) {
        // Cleared first so that a null entry can tell the end of the folder (errno still 0) from a
        // read error.
        errno = 0;
        dirent* entry = Vorn::Os().files.ReadDir(dir.get());
        if (!entry) {
            if (errno != 0) {  // a read error: the listing would be incomplete
                std_free(block);
                return false;
            }
            break;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        size_t length = std::strlen(name) + 1;
        // The extra byte keeps room for the final terminator. For example, with capacity 256, used
        // 250 and a name of 10 characters (length 11), 262 exceeds 256, so the block doubles to
        // 512.
        if (used + length + 1 > capacity) {
            size_t grown = capacity;
            while (used + length + 1 > grown) grown *= 2;
            char* bigger = static_cast<char*>(std_realloc(block, grown));
            if (!bigger) {
                std_free(block);
                return false;
            }
            block = bigger;
            capacity = grown;
        }
        std::memcpy(block + used, name, length);
        used += length;
    }
    // Every growth leaves that spare byte free, and an empty folder writes it at offset 0 of the
    // first 256 bytes.
    block[used] = '\0';  // the empty name that ends the list (the only one for an empty folder)
    list = block;
    return true;
}

void std_free_dir_listing(char* list) { std_free(list); }

// The calling thread's errno, as the last failing call above left it.
int std_errno() { return errno; }

}  // namespace Vorn
