#include "remote/LocalFileSystemHelper.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "common/FileSysHelper.h"
#include "common/LocalRootFolder.h"
#include "common/Log.h"
#include "common/LogRepeats.h"
#include "common/TreePath.h"
#include "foundation/CStd/CStd.h"
#include "foundation/FileSystem/FileSystem.h"
#include "foundation/FileSystem/FolderListing.h"
#include "foundation/OsContext.h"

namespace Quor::Common {

namespace {

bool IsDotEntry(const std::string& name) { return name == "." || name == ".."; }

// DeleteDirectoryTree's tag, for its lines and those of its helpers.
constexpr const char* kDeleteTag =
    "static HRESULT Quor::Common::LocalFileSystemHelper::DeleteDirectoryTree(const std::string &, "
    "Quor::Common::LocalFileSystem &)";

// Whether something other than a regular file or a folder stands at path itself (a symbolic link,
// a named pipe, a socket, a device): looked at without following a link there (in the install
// tree without passing one on the way either).
bool IsNeitherFileNorFolder(const std::string& path) {
    std::string leaf;
    const Vorn::UniqueFd folder = TreePath::OpenHoldingFolder(path, leaf);
    struct stat status {};
    return folder.IsValid() &&
           Vorn::Os().files.FStatAt(folder.Get(), leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

HRESULT DeleteFailure(const char* tag, const std::string& path) {
    const HRESULT hr = Log::Internal::LogGetLastError(tag);
    QUOR_LOG_TAG(Log::ERROR, tag, "Failed to delete \"%s\".", path.c_str());
    return FAILED(hr) ? hr : E_FAIL;
}

// Deletes everything in the open folder (path names it in the log): files and symbolic links by
// unlinkat, subfolders opened with O_NOFOLLOW below it, emptied and removed. Stops at the first
// failure. Dangling links go too, or the folder could never be removed.
HRESULT DeleteContents(int folder, const std::string& path) {
    std::vector<std::string> names;
    if (!Vorn::ListNames(folder, names)) {
        const HRESULT hr = Log::Internal::LogGetLastError(kDeleteTag);
        QUOR_LOG_TAG(Log::ERROR, kDeleteTag, "Failed to search directory %s", path.c_str());
        return FAILED(hr) ? hr : E_FAIL;
    }
    for (const std::string& name : names) {
        const std::string entry = path + "/" + name;
        struct stat own;
        if (Vorn::Os().files.FStatAt(folder, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            return DeleteFailure(kDeleteTag, entry);
        }
        if (!S_ISDIR(own.st_mode)) {
            QUOR_LOG_TAG(Log::VERBOSE, kDeleteTag, "(\"%s\")", entry.c_str());
            if (Vorn::Os().files.UnlinkAt(folder, name.c_str(), 0) != 0)
                return DeleteFailure(kDeleteTag, entry);
            continue;
        }
        const Vorn::UniqueFd child = Vorn::OpenFolderBelow(folder, name.c_str());
        if (!child.IsValid()) return DeleteFailure(kDeleteTag, entry);
        const HRESULT hr = DeleteContents(child.Get(), entry);
        if (FAILED(hr)) return hr;
        if (Vorn::Os().files.UnlinkAt(folder, name.c_str(), AT_REMOVEDIR) != 0)
            return DeleteFailure(kDeleteTag, entry);
    }
    return S_OK;
}

// Deletes the folder leaf of the open folder parent (path names it in the log) with everything in
// it; stops at the first failure.
HRESULT DeleteFolder(int parent, const std::string& leaf, const std::string& path) {
    const Vorn::UniqueFd folder = Vorn::OpenFolderBelow(parent, leaf.c_str());
    if (!folder.IsValid()) {
        const HRESULT hr = Log::Internal::LogGetLastError(kDeleteTag);
        QUOR_LOG_TAG(Log::ERROR, kDeleteTag, "Failed to search directory %s", path.c_str());
        return FAILED(hr) ? hr : E_FAIL;
    }
    const HRESULT hr = DeleteContents(folder.Get(), path);
    if (FAILED(hr)) return hr;
    if (Vorn::Os().files.UnlinkAt(parent, leaf.c_str(), AT_REMOVEDIR) == 0) return S_OK;
    return DeleteFailure(kDeleteTag, path);
}

// Whether the open folder is {root}/temp itself.
bool IsTempFolder(int folder) {
    const int saved = errno;
    const Vorn::UniqueFd temp = TreePath::OpenFolder(LocalRootFolder::Get() + "/temp", false);
    struct stat own {};
    struct stat temporary {};
    const bool same = temp.IsValid() && Vorn::Os().files.FStat(folder, &own) == 0 &&
                      Vorn::Os().files.FStat(temp.Get(), &temporary) == 0 && own.st_dev == temporary.st_dev &&
                      own.st_ino == temporary.st_ino;
    errno = saved;
    return same;
}

}  // namespace

HRESULT LocalFileSystemHelper::DeleteDirectoryTree(const std::string& path, LocalFileSystem& /*fileSystem*/) {
    QUOR_LOG_TAG(Log::DEBUG, kDeleteTag, "(\"%s\")", path.c_str());
    const Log::BoundedRepeats bounded;  // what each entry of the tree logs
    // Everything is reached below folder descriptors, never through a symbolic link (in the
    // install tree not even on the way to path), and the working folder is never changed.
    std::string leaf;
    const Vorn::UniqueFd parent = TreePath::OpenHoldingFolder(path, leaf);
    struct stat st;
    if (!parent.IsValid() ||
        Vorn::Os().files.FStatAt(parent.Get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const HRESULT hr = Log::Internal::LogGetLastError(kDeleteTag);
        QUOR_LOG_TAG(Log::ERROR, kDeleteTag, "Cannot find the folder \"%s\".", path.c_str());
        return FAILED(hr) ? hr : E_FAIL;
    }
    if (S_ISLNK(st.st_mode)) {  // the link, not what it points to
        if (Vorn::Os().files.UnlinkAt(parent.Get(), leaf.c_str(), 0) == 0) return S_OK;
        return DeleteFailure(kDeleteTag, path);
    }
    if (!S_ISDIR(st.st_mode) || !TreePath::Contains(path) || IsTempFolder(parent.Get()))
        return DeleteFolder(parent.Get(), leaf, path);
    // A folder of the install tree leaves its place whole before anything of it is deleted: a stop
    // at any instant leaves it as it was, or gone from its place.
    std::string moved;
    const HRESULT hr = LocalFileSystem::MoveAside(path, moved);
    if (FAILED(hr)) {
        QUOR_LOG_TAG(Log::ERROR, kDeleteTag,
                     "Failed to move \"%s\" out of its place: nothing of it was deleted.", path.c_str());
        return hr;
    }
    const Vorn::UniqueFd aside = TreePath::OpenHoldingFolder(moved, leaf);
    if (!aside.IsValid() || FAILED(DeleteFolder(aside.Get(), leaf, moved)))
        QUOR_LOG_TAG(Log::WARNING, kDeleteTag,
                     "\"%s\" left its place; what stays of it in \"%s\" goes at the next start.",
                     path.c_str(), moved.c_str());
    return S_OK;
}

HRESULT LocalFileSystemHelper::CopyDirectoryTree(const std::string& source, const std::string& target,
                                                 LocalFileSystem& fileSystem, const bool failIfExists) {
    QUOR_LOG(Log::DEBUG, "(\"%s\", \"%s\")", source.c_str(), target.c_str());
    const Log::BoundedRepeats bounded;  // what each entry of the tree logs
    return RecursiveCopyDirectoryTree_INTERNAL(source + "/", target + "/", fileSystem, failIfExists, nullptr);
}

HRESULT LocalFileSystemHelper::CopyDirectoryTree(const std::string& source, const std::string& target,
                                                 LocalFileSystem& fileSystem, const bool failIfExists,
                                                 const std::function<bool(const std::string&)>& skip) {
    QUOR_LOG(Log::DEBUG, "(\"%s\", \"%s\")", source.c_str(), target.c_str());
    const Log::BoundedRepeats bounded;  // what each entry of the tree logs
    return RecursiveCopyDirectoryTree_INTERNAL(source + "/", target + "/", fileSystem, failIfExists, skip);
}

HRESULT LocalFileSystemHelper::RecursiveCopyDirectoryTree_INTERNAL(
    const std::string& sourceFolder, const std::string& targetFolder, LocalFileSystem& fileSystem,
    bool failIfExists, const std::function<bool(const std::string&)>& skip) {
    FileSysHelper::CreateDirectoryAndIntermediatePaths(targetFolder.c_str());
    std::vector<Vorn::FileSystem::FindFileResult> entries;
    HRESULT hr = fileSystem.FindFiles(entries, (sourceFolder + "*").c_str());
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Failed to search directory %s", sourceFolder.c_str());
        return hr;
    }
    HRESULT result = S_OK;
    for (const auto& entry : entries) {
        if (IsDotEntry(entry.name)) continue;
        // A link, a pipe, a socket or a device on either side is someone's who put it there (a
        // program's working folder holds what its user keeps): it stays where it is, and nothing
        // is opened, read or written through it.
        const std::string source = sourceFolder + entry.name, target = targetFolder + entry.name;
        const std::string* const kept = IsNeitherFileNorFolder(source)   ? &source
                                        : IsNeitherFileNorFolder(target) ? &target
                                                                         : nullptr;
        if (kept) {
            QUOR_LOG(Log::VERBOSE,
                     "\"%s\" is neither a regular file nor a folder: it stays where it is, not copied, not "
                     "followed.",
                     kept->c_str());
            continue;
        }
        if (!entry.isDirectory) {
            // A file kept because it exists (failIfExists) or skipped is not a failure; any other
            // failed copy is, so that a copied release is never reported complete with files missing.
            if (skip && skip(target)) continue;
            if (failIfExists && Vorn::std_access(target.c_str(), 0) == 0) continue;
            hr = fileSystem.CopyFile(source, target, failIfExists);
            if (FAILED(hr)) {
                QUOR_LOG(Log::ERROR, "Failed to copy %s", source.c_str());
                result = hr;
            }
            continue;
        }
        hr = RecursiveCopyDirectoryTree_INTERNAL(source + "/", target + "/", fileSystem, failIfExists, skip);
        if (FAILED(hr)) result = hr;
    }
    return result;
}

HRESULT LocalFileSystemHelper::DeleteFilesOlderThan(const std::string& folder, LocalFileSystem& fileSystem,
                                                    Time::TIME maxAge) {
    bool removed = false;
    const Log::BoundedRepeats bounded;  // what each entry of the tree logs
    return RecursiveDeleteFilesOlderThan_INTERNAL(folder, fileSystem, maxAge, false, removed);
}

HRESULT LocalFileSystemHelper::RecursiveDeleteFilesOlderThan_INTERNAL(const std::string& folder,
                                                                      LocalFileSystem& fileSystem, Time::TIME maxAge,
                                                                      bool removeWhenEmptied, bool& removed) {
    removed = false;
    std::vector<Vorn::FileSystem::FindFileResult> entries;
    HRESULT hr = fileSystem.FindFiles(entries, (folder + "*").c_str());
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Failed to search directory %s", folder.c_str());
        return hr;
    }
    HRESULT result = S_OK;
    bool allGone = true;
    for (const auto& entry : entries) {
        if (IsDotEntry(entry.name)) continue;
        const std::string path = folder + entry.name;
        if (entry.isDirectory) {
            bool subfolderRemoved = false;
            hr = RecursiveDeleteFilesOlderThan_INTERNAL(path + "/", fileSystem, maxAge, true, subfolderRemoved);
            if (FAILED(hr)) result = hr;
            if (!subfolderRemoved) allGone = false;
            continue;
        }
        Time::TIME age = 0;
        if (FAILED(FileSysHelper::FileAge(path, age))) {
            QUOR_LOG(Log::ERROR, "Failed to determine age of %s", path.c_str());
        } else if (age < maxAge) {
            allGone = false;
        } else if (FAILED(fileSystem.DeleteFile(path))) {
            QUOR_LOG(Log::ERROR, "Failed to delete %s", path.c_str());
        }
    }
    if (removeWhenEmptied && allGone) {
        if (FAILED(fileSystem.RemoveDirectory(folder)))
            QUOR_LOG(Log::ERROR, "Failed to delete directory %s", folder.c_str());
        else
            removed = true;
    }
    return result;
}

}  // namespace Quor::Common
