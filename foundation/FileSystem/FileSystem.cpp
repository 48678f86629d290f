/*
 * Free file-system helpers built on the OS context: creating an empty file, reading a file's
 * times, listing the entries of one folder that match a pattern, and resolving an absolute path.
 * Each reports failure through its return value and leaves its output untouched on failure. The
 * exception is FindFiles, which may already have appended entries when a read error ends the
 * listing.
 */
#include "foundation/FileSystem/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/FileSystem/FolderListing.h"
#include "foundation/CStd/CStdPaths.h"
#include "foundation/CStd/CStdStrings.h"
#include "foundation/FileSystem/File.h"
#include "foundation/OsContext.h"

namespace Vorn::FileSystem {

namespace {

constexpr size_t kPatternBuffer = 512;

}  // namespace

bool CreateAndCloseFile(const char* path) {
    // Opening for writing creates the file or empties an existing one; only whether a handle came
    // back is returned.
    return static_cast<bool>(File::Create(path, eFileAccessWrite, eFileShareNone, eFileOpenDefault, eFileFlagsNone));
}

bool GetFileCreatedTimeUTC(const char* path, uint64_t& time) {
    struct statx st;
    if (!path || Vorn::Os().files.StatX(AT_FDCWD, path, 0, STATX_BTIME | STATX_MTIME, &st) != 0) return false;
    // Uses the birth time when the file system reports one, else the modification time, in seconds
    // since the epoch.
    const statx_timestamp& t = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
    // Times before the epoch can't be held in the unsigned result, so they count as failure.
    if (t.tv_sec < 0) return false;
    time = static_cast<uint64_t>(t.tv_sec);
    return true;
}

bool GetFileModifiedTimeUTC(const char* path, uint64_t& time) {
    struct stat st;
    if (!path || Vorn::Os().files.Stat(path, &st) != 0 || st.st_mtime < 0) return false;
    time = static_cast<uint64_t>(st.st_mtime);
    return true;
}

bool FindFiles(const char* pattern, std::vector<FindFileResult>& results) {
    char buffer[kPatternBuffer];
    // A pattern longer than the buffer is cut short; a null pattern is matched as an empty spec.
    std_strncpy(buffer, sizeof buffer, pattern ? pattern : "", TRUNCATE);

    std::string folder = "./";
    const char* spec = buffer;
    const char* slash = strrchr(buffer, '/');
    if (strlen(buffer) >= 3 && slash) {
        folder.assign(buffer, static_cast<size_t>(slash - buffer));
        spec = slash + 1;
    }

    Vorn::FolderListing dir(Vorn::Os().files.OpenDir(folder.c_str()));
    if (!dir) return false;
    // "src" becomes "src/" while "./" is kept, so that entry names join into a path.
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    bool failed = false;
    while (dirent* entry = NextEntry(dir.get(), failed)) {
        // Matching first spares a stat of every entry that is not asked for.
        if (!std_path_match_spec(entry->d_name, spec)) continue;
        const std::string path = prefix + entry->d_name;
        struct stat st;
        if (Vorn::Os().files.Stat(path.c_str(), &st) != 0) continue;  // e.g. a dangling symbolic link
        bool isDirectory;
        // A known type is trusted as given: a symbolic link to a folder, reported as a link,
        // counts as no folder.
        if (entry->d_type != DT_UNKNOWN) {
            isDirectory = entry->d_type == DT_DIR;
        } else {
            // The file system gave no type: ask without following a symbolic link.
            struct stat own;
            isDirectory = Vorn::Os().files.LStat(path.c_str(), &own) == 0 && S_ISDIR(own.st_mode);
        }
        results.push_back({entry->d_name, isDirectory});
    }
    return !failed;  // a listing cut short by a read error is no listing
}

unsigned GetAbsolutePath(const char* path, char* buffer, unsigned bufferSize) {
    if (!path) return 0;
    std::unique_ptr<char, decltype(&free)> resolved(realpath(path, nullptr), &free);
    if (!resolved) return 0;
    // The length counts the terminating zero, so "/tmp/a" gives 7.
    const size_t length = strlen(resolved.get()) + 1;
    if (length > 0xFFFFFFFFu) return 0;
    // The path is copied only when it fits, but its length is returned either way, so a call with
    // no buffer asks for the size needed.
    if (buffer && length <= bufferSize) memcpy(buffer, resolved.get(), length);
    return static_cast<unsigned>(length);
}

}  // namespace Vorn::FileSystem
