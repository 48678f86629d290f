/*
 * Implements LocalFileSystem's static file operations with two routes each: a path inside the tree
 * (TreePath::Contains) is reached through folder descriptors from TreePath and acted on with the
 * *at calls, so no link on the way is passed, while any other path goes through the plain Vorn
 * std_ helpers. Failures become HRESULTs through LastErrorFailure, which reads errno; that is why
 * errno is cleared before most operations and saved around cleanup steps. Temporary files in the
 * tree are named through TakeTemporaryName; outside it, mkstemp runs under
 * UnderTemporaryNamesLock.
 */
#include "common/LocalFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>

#include "common/LastError.h"
#include "common/LocalRootFolder.h"
#include "common/Log.h"
#include "common/RegularFile.h"
#include "common/TreePath.h"
#include "common/WholeChange.h"
#include "foundation/CStd/CStd.h"
#include "foundation/File/FileIterator.h"
#include "foundation/FileSystem/FolderListing.h"
#include "foundation/OsContext.h"
#include "platform/FileCopy.h"

namespace Quor::Common {

// Prefix of the mkstemp template for temporary files outside the tree, as in
// "{root}/temp/TMPXXXXXX".
const char* const LocalFileSystem::DefaultTempFilePrefix = "TMP";
// One tag shared by MoveFile and MoveFailure, so both log lines of a failed move carry the same
// tag.
const char* const LocalFileSystem::kMoveFileTag =
    "static HRESULT Quor::Common::LocalFileSystem::MoveFile(const std::string &, const std::string &, DWORD)";

namespace {

// The process's file-creation mask, read without changing it (umask() would change it for every
// thread for a moment).
mode_t CurrentUmask() {
    // The "Umask:" line holds the mask in octal, e.g. "Umask:\t0022": strtoul skips the tab and,
    // with base 8, gives 022.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    // Fallback when /proc cannot be read or has no such line.
    return 022;
}

// RemoveDirectory's work under its tag; notEmpty (when given) as that form documents.
HRESULT RemoveFolder(const char* tag, const std::string& path, bool* notEmpty) {
    QUOR_LOG_TAG(Log::DEBUG, tag, "(%s)", path.c_str());
    // Cleared first, so every failure other than a refusal for content reports false.
    if (notEmpty) *notEmpty = false;
    // Whether the removal itself was refused for the folder's content, read from its own error.
    const auto refusedAsNotEmpty = [notEmpty] {
        // Both codes count, since rmdir may report a non-empty folder with either ENOTEMPTY or
        // EEXIST.
        if (notEmpty) *notEmpty = errno == ENOTEMPTY || errno == EEXIST;
        return notEmpty && *notEmpty;
    };
    // Cleared so that a failure which sets no errno reaches LastErrorFailure as E_FAIL rather than
    // success.
    errno = 0;
    if (!TreePath::Contains(path)) {
        if (Vorn::std_rmdir(path.c_str())) return S_OK;
        // A refusal for content is returned as E_FAIL without a log line when the caller asked
        // through notEmpty; without notEmpty it is logged like any other failure.
        return refusedAsNotEmpty() ? E_FAIL : LastErrorFailure(tag);
    }
    std::string leaf;
    const Vorn::UniqueFd parent = TreePath::OpenParent(path, false, leaf);
    if (parent.IsValid()) {
        // AT_REMOVEDIR removes only a folder, so a file or link at the leaf fails with ENOTDIR.
        if (Vorn::Os().files.UnlinkAt(parent.Get(), leaf.c_str(), AT_REMOVEDIR) == 0) return S_OK;
        if (refusedAsNotEmpty()) return E_FAIL;
        // A link where the folder stood is removed as damage, not followed.
        struct stat status {};
        // The stat does not follow the entry, so only a real link is handed to RemoveLink; any
        // other ENOTDIR falls through to the failure below.
        if (errno == ENOTDIR &&
            Vorn::Os().files.FStatAt(parent.Get(), leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(status.st_mode) && TreePath::RemoveLink(parent.Get(), leaf, path))
            return S_OK;
    }
    // Also reached when the parent could not be opened, with errno as OpenParent left it.
    return LastErrorFailure(tag);
}

// Closes the mkstemp descriptor on every return of CreateTempFileInDirectory; -1 means nothing to
// close.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) close(fd);
    }
};

// The folder part and the name part of a pattern or path ("a/b/*" gives "a/b" and "*"); a
// trailing "/" belongs to neither.
void Split(const std::string& path, std::string& folder, std::string& name) {
    std::string native = path;
    std::replace(native.begin(), native.end(), '\\', '/');
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    const size_t slash = native.rfind('/');
    // Traced: "a\\b\\" becomes "a/b/", then "a/b", giving folder "a" and name "b"; "/x" gives "/"
    // and "x"; "x" gives "." and "x".
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
    name = slash == std::string::npos ? native : native.substr(slash + 1);
}

// The entries of a folder of the tree matching spec, read through the folder's descriptor: a
// symbolic link is listed as a file (dangling or not), never followed. False when the folder
// cannot be opened.
bool ListTreeFolder(const std::string& folder, const std::string& spec,
                    std::vector<Vorn::FileSystem::FindFileResult>& out) {
    // false: missing folders are not made here (CreateDirectory passes true to make them).
    Vorn::UniqueFd fd = TreePath::OpenFolder(folder, false);
    if (!fd.IsValid()) return false;
    // fdopendir takes over the descriptor it is given, so a duplicate is listed while fd stays
    // open for the FStatAt calls below; on failure the duplicate is still ours and is closed.
    const int listed = ::dup(fd.Get());
    if (listed < 0) return false;
    Vorn::FolderListing dir(Vorn::Os().files.FdOpenDir(listed));
    if (!dir) {
        ::close(listed);
        return false;
    }
    bool failed = false;
    while (dirent* entry = Vorn::NextEntry(dir.get(), failed)) {
        if (!Vorn::std_path_match_spec(entry->d_name, spec.c_str())) continue;
        struct stat own {};
        // The entry's own status, not its target's, decides the folder flag, so a link to a folder
        // is listed as a file; an entry gone before its stat is skipped.
        if (Vorn::Os().files.FStatAt(fd.Get(), entry->d_name, &own, AT_SYMLINK_NOFOLLOW) != 0) continue;
        out.push_back({entry->d_name, S_ISDIR(own.st_mode)});
    }
    return !failed;  // a listing cut short by a read error is no listing
}

// unlinkat for a file and, as remove() does, rmdir for a folder.
bool RemoveEntry(int folder, const std::string& leaf) {
    // Tried as a file first; unlinkat on a folder fails with EISDIR, which selects the folder
    // form.
    if (Vorn::Os().files.UnlinkAt(folder, leaf.c_str(), 0) == 0) return true;
    return errno == EISDIR && Vorn::Os().files.UnlinkAt(folder, leaf.c_str(), AT_REMOVEDIR) == 0;
}

// A file of the tree copied from a regular file (never through a link at either end): into the
// folder that stands at `to`, under the source's name; missing folders of `to` are made.
bool CopyIntoTree(const std::string& from, const std::string& to, bool failIfExists) {
    // Without a source that opens as a regular file nothing is made at the destination.
    const Vorn::UniqueFd in = OpenRegularFile(from);
    if (!in.IsValid()) return false;
    std::string leaf;
    // true: missing folders on the way to `to` are made.
    Vorn::UniqueFd parent = TreePath::OpenParent(to, true, leaf);
    if (!parent.IsValid()) return false;
    struct stat status {};
    bool exists = TreePath::StatLeaf(parent.Get(), leaf, to, status);
    std::string target = to;
    // Copying into a folder: from "s/a.txt" to an existing folder "t/d" gives target "t/d/a.txt",
    // and the folder itself becomes the parent.
    if (exists && S_ISDIR(status.st_mode)) {
        std::string sourceFolder, name;
        Split(from, sourceFolder, name);
        target = to + "/" + name;
        parent = TreePath::OpenFolder(to, false);
        if (!parent.IsValid()) return false;
        leaf = name;
        exists = TreePath::StatLeaf(parent.Get(), leaf, target, status);
    }
    // failIfExists refuses only an existing regular file; any other kind fails at the open below
    // (O_NOFOLLOW refuses a link, a folder cannot be opened for writing, O_NONBLOCK keeps a FIFO
    // from blocking).
    if (exists && failIfExists && S_ISREG(status.st_mode)) {
        errno = EEXIST;
        return false;
    }
    // Opened without truncating, so that a target which is the source itself stays intact.
    const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // -1 when no target exists, leaving the creation to the branch below.
    Vorn::UniqueFd out(exists ? Vorn::Os().files.OpenAt(parent.Get(), leaf.c_str(), flags, 0) : -1);
    if (exists && !out.IsValid() && (errno == EACCES || errno == EPERM || errno == ETXTBSY) &&
        S_ISREG(status.st_mode)) {
        // A target that cannot be written over is replaced.
        if (Vorn::Os().files.UnlinkAt(parent.Get(), leaf.c_str(), 0) != 0) return false;
        exists = false;
    } else if (exists && !out.IsValid()) {
        // Other open failures return with errno from OpenAt.
        return false;
    }
    bool created = false;
    if (!exists) {
        // O_EXCL so a name that appeared after StatLeaf is not taken over; made 0600, with
        // metadata copied from the source afterwards.
        out = Vorn::UniqueFd(Vorn::Os().files.OpenAt(parent.Get(), leaf.c_str(), flags | O_CREAT | O_EXCL, 0600));
        if (!out.IsValid()) return false;
        created = true;
    }
    bool copied = Platform::CopyOpenFileWithMetadata(in.Get(), out.Get());
    // The close result counts, since a write error may first show at close.
    if (::close(out.Release()) != 0) copied = false;
    // Only a file this call made is removed on failure, and errno is kept so LastErrorFailure
    // reports the copy's error.
    if (!copied && created) {
        const int saved = errno;
        Vorn::Os().files.UnlinkAt(parent.Get(), leaf.c_str(), 0);
        errno = saved;
    }
    return copied;
}

}  // namespace

HRESULT LocalFileSystem::FindFiles(std::vector<Vorn::FileSystem::FindFileResult>& out, const char* pattern) {
    // A null pattern lists every entry of the current folder.
    const std::string spec = pattern ? pattern : "*";
    std::string folder, name;
    Split(spec, folder, name);
    // The tree's folders are listed through their descriptor; any other folder by Vorn's
    // FindFiles.
    if (TreePath::Contains(folder)) return ListTreeFolder(folder, name, out) ? S_OK : E_FAIL;
    return Vorn::FileSystem::FindFiles(spec.c_str(), out) ? S_OK : E_FAIL;
}

HRESULT LocalFileSystem::FindFiles(std::vector<std::string>& out, const char* pattern, bool directories,
                                   bool others) {
    std::string folder, name;
    Split(pattern ? pattern : "*", folder, name);
    // In the tree the folder is reached without a link (none found on the way is passed), and a
    // link is never listed as a folder.
    Vorn::UniqueFd treeFolder;
    // The tree folder is opened only to check each entry with FStatAt; the names still come from
    // the file iterator. A tree folder that cannot be reached gives an empty list and S_OK.
    if (TreePath::Contains(folder)) {
        treeFolder = TreePath::OpenFolder(folder, false);
        if (!treeFolder.IsValid()) {
            out.clear();
            return S_OK;
        }
    }
    auto iterator = Vorn::File::CreateFileIterator(pattern ? pattern : "*", 0);
    out.clear();
    for (; iterator && iterator->HasFile(); iterator->Advance()) {
        bool isDirectory = iterator->IsCurrentFileDirectory();
        struct stat own {};
        // An entry the iterator calls a folder but whose own status is not a folder (a link to
        // one, say) is demoted.
        if (isDirectory && treeFolder.IsValid() &&
            Vorn::Os().files.FStatAt(treeFolder.Get(), iterator->GetCurrentFileName(), &own,
                                     AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISDIR(own.st_mode))
            isDirectory = false;
        // With directories false, a folder falls to the else branch and is listed when others is
        // true.
        if (isDirectory && directories)
            out.emplace_back(iterator->GetCurrentFileName());
        else if (others)
            out.emplace_back(iterator->GetCurrentFileName());
    }
    return S_OK;
}

HRESULT LocalFileSystem::SetCurrentDirectory(const std::string& path) {
    static const char* const TAG =
        "static HRESULT Quor::Common::LocalFileSystem::SetCurrentDirectory(const std::string &)";
    QUOR_LOG_TAG(Log::DEBUG, TAG, "(%s)", path.c_str());
    errno = 0;
    if (Vorn::std_chdir(path.c_str())) return S_OK;
    return LastErrorFailure(TAG);
}

HRESULT LocalFileSystem::GetCurrentDirectory(std::string& out) {
    QUOR_LOG_TAG(Log::DEBUG,
                 "static HRESULT Quor::Common::LocalFileSystem::GetCurrentDirectory(std::string &)", "()");
    // When getcwd fails, for example on a path over 1023 characters, out is empty and the result
    // is still S_OK.
    char buffer[1024];
    buffer[0] = '\0';
    out = Vorn::std_getcwd(sizeof buffer, buffer) ? buffer : "";
    return S_OK;
}

HRESULT LocalFileSystem::CreateDirectory(const std::string& path) {
    static const char* const TAG =
        "static HRESULT Quor::Common::LocalFileSystem::CreateDirectory(const std::string &)";
    QUOR_LOG_TAG(Log::DEBUG, TAG, "(%s)", path.c_str());
    errno = 0;
    // In the tree, OpenFolder with true makes the missing folders and the descriptor is dropped at
    // once.
    if (TreePath::Contains(path) ? TreePath::OpenFolder(path, true).IsValid() : Vorn::std_mkdir_tree(path.c_str()))
        return S_OK;
    return LastErrorFailure(TAG);
}

HRESULT LocalFileSystem::RemoveDirectory(const std::string& path) {
    return RemoveFolder("static HRESULT Quor::Common::LocalFileSystem::RemoveDirectory(const std::string &)", path,
                        nullptr);
}

HRESULT LocalFileSystem::RemoveDirectory(const std::string& path, bool& notEmpty) {
    return RemoveFolder("static HRESULT Quor::Common::LocalFileSystem::RemoveDirectory(const std::string &, bool &)",
                        path, &notEmpty);
}

HRESULT LocalFileSystem::CreateTempFile(std::string& out) {
    // A null folder selects {root}/temp.
    return CreateTempFileInDirectory(out, nullptr);
}

HRESULT LocalFileSystem::CreateTempFileInDirectory(std::string& out, const char* folder) {
    static const char* const TAG =
        "static HRESULT Quor::Common::LocalFileSystem::CreateTempFileInDirectory(std::string &, const char "
        "*)";
    out.clear();
    const std::string directory = folder ? folder : LocalRootFolder::Get() + "/temp";
    if (TreePath::Contains(directory)) {
        // Made below the folder's descriptor with O_EXCL: never through a link, never an existing file.
        errno = 0;
        // The default temporary folder is made when missing; a folder the caller names must
        // already exist.
        const Vorn::UniqueFd where = TreePath::OpenFolder(directory, folder == nullptr);
        if (!where.IsValid()) {
            HRESULT hr = LastErrorFailure(TAG);
            QUOR_LOG_TAG(Log::ERROR, TAG, "Cannot open the temporary folder \"%s\"", directory.c_str());
            return hr;
        }
        std::string name;
        // The lambda makes the candidate exclusively and reports whether it could; the file is
        // closed at once, so only its name is returned, and 0666 leaves the final mode to the
        // umask.
        if (TakeTemporaryName(name, [&where](const std::string& candidate) {
                const int fd = Vorn::Os().files.OpenAt(
                    where.Get(), candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
                if (fd >= 0) ::close(fd);
                return fd >= 0;
            })) {
            // Avoids a doubled slash when the folder already ends with one.
            out = directory + (directory.back() == '/' ? "" : "/") + name;
            return S_OK;
        }
        HRESULT hr = LastErrorFailure(TAG);
        QUOR_LOG_TAG(Log::ERROR, TAG, "Cannot create a temporary file in \"%s\"", directory.c_str());
        return hr;
    }
    if (!folder) {
        // Only the default folder is made here; one that already exists is accepted.
        if (Vorn::Os().files.Mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST) {
            HRESULT hr = LastErrorFailure(TAG);
            QUOR_LOG_TAG(Log::ERROR, TAG, "Cannot create the temporary folder \"%s\"", directory.c_str());
            return hr;
        }
    }
    std::string name = directory;
    if (!name.empty() && name.back() != '/') name += '/';
    name += DefaultTempFilePrefix;
    name += "XXXXXX";
    errno = 0;
    FdCloser file{-1};
    // mkstemp rewrites the six X's of name in place, which is why name.data() is passed and name
    // is the path returned.
    UnderTemporaryNamesLock([&] { file.fd = Vorn::Os().files.MkTemp(name.data(), 0); });
    if (file.fd < 0) {
        HRESULT hr = LastErrorFailure(TAG);
        QUOR_LOG_TAG(Log::ERROR, TAG, "Cannot create a temporary file in \"%s\"", directory.c_str());
        return hr;
    }
    // mkstemp makes the file private (0600); give it the mode an ordinary new file gets.
    Vorn::Os().files.FChmod(file.fd, 0666 & ~CurrentUmask());
    out = name;
    return S_OK;
}

HRESULT LocalFileSystem::DeleteFile(const std::string& path) {
    static const char* const TAG =
        "static HRESULT Quor::Common::LocalFileSystem::DeleteFile(const std::string &)";
    QUOR_LOG_TAG(Log::VERBOSE, TAG, "(\"%s\")", path.c_str());
    errno = 0;
    // Outside the tree std_remove removes a file or an empty folder.
    if (!TreePath::Contains(path)) return Vorn::std_remove(path.c_str()) ? S_OK : LastErrorFailure(TAG);
    // The entry itself goes (a link as a link); a link on the way is removed, never passed.
    std::string leaf;
    const Vorn::UniqueFd parent = TreePath::OpenParent(path, false, leaf);
    // RemoveEntry removes a link itself, never its target.
    if (parent.IsValid() && RemoveEntry(parent.Get(), leaf)) return S_OK;
    return LastErrorFailure(TAG);
}

bool LocalFileSystem::DoesFileOrDirectoryExist(const std::string& path) {
    if (!TreePath::Contains(path)) return Vorn::std_dir_exists(path.c_str()) || Vorn::std_file_exists(path.c_str());
    // errno is saved and restored, so this query leaves the caller's errno as it was.
    const int saved = errno;
    std::string leaf;
    const Vorn::UniqueFd parent = TreePath::OpenParent(path, false, leaf);
    struct stat status {};
    // Only a folder or a regular file counts; a link, FIFO or socket in the tree reads as absent.
    const bool exists = parent.IsValid() && TreePath::StatLeaf(parent.Get(), leaf, path, status) &&
                        (S_ISDIR(status.st_mode) || S_ISREG(status.st_mode));
    errno = saved;
    return exists;
}

HRESULT LocalFileSystem::CopyFile(const std::string& from, const std::string& to, bool failIfExists) {
    static const char* const TAG =
        "static HRESULT Quor::Common::LocalFileSystem::CopyFile(const std::string &, const std::string &, "
        "bool)";
    QUOR_LOG_TAG(Log::VERBOSE, TAG, "(\"%s\", \"%s\", %s)", from.c_str(), to.c_str(),
                 failIfExists ? "TRUE" : "FALSE");
    errno = 0;
    bool copied = false;
    if (TreePath::Contains(to)) {
        // A destination in the tree decides the route, wherever the source is.
        copied = CopyIntoTree(from, to, failIfExists);
    } else if (TreePath::Contains(from)) {
        // Out of the tree: the source is checked first, so that no link in the tree is read through.
        copied = OpenRegularFile(from).IsValid() && Vorn::std_copy_file(from.c_str(), to.c_str(), failIfExists);
    } else {
        copied = Vorn::std_copy_file(from.c_str(), to.c_str(), failIfExists);
    }
    if (copied) return S_OK;
    return LastErrorFailure(TAG);
}

bool LocalFileSystem::RenameQuietly(const std::string& from, const std::string& to, DWORD flags) {
    errno = 0;
    if (TreePath::Contains(from) || TreePath::Contains(to)) {
        // renameat below the folders' descriptors: neither a link on the way nor a link standing
        // in for the moved entry is followed (a link at the destination is replaced).
        std::string fromLeaf, toLeaf;
        const Vorn::UniqueFd fromParent = TreePath::OpenHoldingFolder(from, fromLeaf);
        // The destination folder is opened only after the source's succeeded, so errno is from the
        // first open that failed.
        const Vorn::UniqueFd toParent = fromParent.IsValid() ? TreePath::OpenHoldingFolder(to, toLeaf) : Vorn::UniqueFd();
        struct stat status {};
        // A source outside the tree is not checked; one inside must exist at its leaf before
        // renameat. flags do not reach this branch.
        return toParent.IsValid() &&
               (!TreePath::Contains(from) || TreePath::StatLeaf(fromParent.Get(), fromLeaf, from, status)) &&
               Vorn::Os().files.RenameAt(fromParent.Get(), fromLeaf.c_str(), toParent.Get(), toLeaf.c_str(),
                                         0) == 0;
    }
    return Vorn::std_move_file(from.c_str(), to.c_str(), flags);
}

HRESULT LocalFileSystem::MoveFailure(const std::string& from, const std::string& to, DWORD flags) {
    HRESULT hr = LastErrorFailure(kMoveFileTag);
    QUOR_LOG_TAG(Log::ERROR, kMoveFileTag,
                 "Error moving file \"%s\" to \"%s\" with flags 0x%08lx - return value %d", from.c_str(),
                 to.c_str(), static_cast<unsigned long>(flags), 0);
    return hr;
}

HRESULT LocalFileSystem::MoveFile(const std::string& from, const std::string& to, DWORD flags) {
    QUOR_LOG_TAG(Log::VERBOSE, kMoveFileTag, "(\"%s\", \"%s\", %d)", from.c_str(), to.c_str(),
                 static_cast<int>(flags));
    // RenameQuietly logs nothing; MoveFailure logs both the system error and the failed move.
    if (RenameQuietly(from, to, flags)) return S_OK;
    return MoveFailure(from, to, flags);
}

HRESULT LocalFileSystem::CreateFile(Vorn::FileSystem::FilePtr_t& out, const char* path, DWORD access,
                                    DWORD share, DWORD open, DWORD flags, void* /*templateFile*/) {
    static const char* const TAG =
        "static HRESULT Quor::Common::LocalFileSystem::CreateFile(Vorn::FileSystem::FilePtr_t &, const char "
        "*, "
        "DWORD, DWORD, DWORD, DWORD, void *)";
    QUOR_LOG_TAG(Log::DEBUG, TAG, "%s, %d", path ? path : "", static_cast<int>(access));
    errno = 0;
    // A null path takes the else branch, gets an empty file pointer and ends in LastErrorFailure.
    if (path && TreePath::Contains(path)) {
        // As File::Create opens it (read wins; write alone creates or empties), never through a link.
        const bool read = (access & Vorn::FileSystem::eFileAccessRead) != 0;
        const bool write = (access & Vorn::FileSystem::eFileAccessWrite) != 0;
        out.reset();
        if (read || write) {
            // Read and write together open read-only; write alone creates or truncates; neither
            // leaves out empty, which fails below.
            Vorn::UniqueFd fd = TreePath::OpenFile(path, read ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC);
            FILE* stream = fd.IsValid() ? Vorn::Os().files.FdOpen(fd.Get(), read ? "rb" : "wb") : nullptr;
            // The descriptor is released only once the stream owns it; if fdopen failed, UniqueFd
            // closes it.
            if (stream) fd.Release();
            out = Vorn::FileSystem::File::FromStream(stream);
        }
    } else {
        out = path ? Vorn::FileSystem::File::Create(path, access, share, open, flags)
                   : Vorn::FileSystem::FilePtr_t();
    }
    if (out) return S_OK;
    return LastErrorFailure(TAG);
}

HRESULT LocalFileSystem::RemoveReadOnly(const std::string& path) {
    static const char* const TAG =
        "static HRESULT Quor::Common::LocalFileSystem::RemoveReadOnly(const std::string &)";
    QUOR_LOG_TAG(Log::DEBUG, TAG, "Path <%s>", path.c_str());
    if (TreePath::Contains(path)) {
        const Vorn::UniqueFd file = TreePath::OpenFile(path, O_RDONLY);
        struct stat status {};
        if (!file.IsValid() || Vorn::Os().files.FStat(file.Get(), &status) != 0) return E_FAIL;
        // Owner read and write are added to the existing bits, which are otherwise kept: 0444
        // becomes 0644.
        return Vorn::Os().files.FChmod(file.Get(), (status.st_mode & 07777) | 0600) == 0 ? S_OK : E_FAIL;
    }
    struct stat st;
    if (Vorn::Os().files.Stat(path.c_str(), &st) != 0) return E_FAIL;
    // stat follows links here, so a link's target gets the new mode.
    return Vorn::std_chmod(path.c_str(), (st.st_mode & 07777) | 0600) ? S_OK : E_FAIL;
}

}  // namespace Quor::Common
