#include "installer/BundleCopy.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "common/FolderWalk.h"
#include "foundation/OsContext.h"
#include "platform/FileCopy.h"

namespace Installer {
namespace {

using Quor::Common::FolderEntry;
using Quor::Common::WalkStep;

// Copies the entries of the folder from into the folder to.
bool CopyTree(const std::string& from, const std::string& to);

// Copies one entry: a link as a link, a folder with its contents, a regular file with its
// metadata; false for anything else or when a step fails.
bool CopyEntry(const FolderEntry& entry, const std::string& target) {
    const mode_t mode = entry.status.st_mode;
    if (S_ISLNK(mode)) {
        std::string link(PATH_MAX, '\0');
        const ssize_t length = Vorn::Os().files.ReadLink(entry.path.c_str(), link.data(), link.size());
        if (length < 0 || static_cast<size_t>(length) >= link.size()) return false;
        link.resize(static_cast<size_t>(length));
        return Vorn::Os().files.Symlink(link.c_str(), target.c_str()) == 0;
    }
    if (S_ISDIR(mode)) return Vorn::Os().files.Mkdir(target.c_str(), 0755) == 0 && CopyTree(entry.path, target);
    if (S_ISREG(mode)) return Quor::Platform::CopyFileWithMetadata(entry.path.c_str(), target.c_str());
    return false;
}

bool CopyTree(const std::string& from, const std::string& to) {
    bool copied = true;
    const int error = Quor::Common::WalkFolder(from, false, [&](const FolderEntry& entry) {
        copied = CopyEntry(entry, to + "/" + entry.relative);
        return copied ? WalkStep::kContinue : WalkStep::kStop;
    });
    return copied && error == 0;
}

// Removes folder and everything in it, as far as it can (a failure is not reported).
void RemoveTree(const std::string& folder) {
    std::vector<FolderEntry> entries;
    Quor::Common::WalkFolder(folder, true, [&entries](const FolderEntry& entry) {
        entries.push_back(entry);
        return WalkStep::kContinue;
    });
    // Every folder's contents come after it in the walk, so they go before it here.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (S_ISDIR(it->status.st_mode))
            Vorn::Os().files.Rmdir(it->path.c_str());
        else
            Vorn::Os().files.Unlink(it->path.c_str());
    }
    Vorn::Os().files.Rmdir(folder.c_str());
}

}  // namespace

bool CopyBundle(const std::string& source, const std::string& destination) {
    struct stat info {};
    if (Vorn::Os().files.Stat(source.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    const std::filesystem::path target(destination);
    std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    if (Vorn::Os().files.MkTempFolder(temporary.data()) == nullptr) return false;
    Vorn::Os().files.Chmod(temporary.c_str(), 0755);
    bool copied =
        CopyTree(source, temporary) && Vorn::Os().files.RenameAt(AT_FDCWD, temporary.c_str(), AT_FDCWD,
                                                                 destination.c_str(), RENAME_NOREPLACE) == 0;
    if (!copied) RemoveTree(temporary);
    return copied;
}

}  // namespace Installer
