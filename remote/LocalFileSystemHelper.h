#pragma once
// Folder trees on the local disk: recursive delete, recursive copy, and deletion of old files.
//
// All work on the paths they are given and never change the working folder (from which the root
// folder is derived), so they may run while other threads use it. Deleting removes a symbolic link
// itself and never follows it into another tree; the delete works below folder descriptors, and in
// the install tree (TreePath.h) it does not pass a link on the way to the path either. Copies go
// through LocalFileSystem, which follows no link in the install tree, and copy regular files only:
// every link, named pipe, socket and device stays where it stands, in the source and at its place
// in the target; it is neither opened, copied, followed nor removed, and nothing is copied below
// one (a program's working folder holds what its user keeps). DeleteDirectoryTree stops at the
// first failure and returns it (what was deleted before stays deleted); a dangling link is deleted
// like any other. A folder of the install tree, unless it lies directly in {root}/temp, leaves its
// place whole first: one rename moves it aside under a new "TMP" name (LocalFileSystem::MoveAside,
// common/WholeChange.h: into {root}/temp, or beside the folder when that lies on another file
// system), and it is deleted there. A stop at any instant thus leaves it whole at its place or gone
// from it, and what a stop leaves aside goes with the start-up tidy (DeleteTemporaryFiles). When it
// cannot be moved nothing of it is deleted and the failure is returned; once moved, the deletion
// has succeeded, and what of it cannot be deleted aside is logged and left to the tidy.
// CopyDirectoryTree goes on past failed files and reports the last failure (a failed copy or
// listing; neither a target kept by failIfExists nor an entry left where it stands is one);
// DeleteFilesOlderThan goes on past failed files and reports only a failed folder listing (the last
// one). Failures are logged.
#include <functional>
#include <string>

#include "common/LocalFileSystem.h"
#include "common/Time.h"
#include "foundation/Types.h"

namespace Quor::Common {

class LocalFileSystemHelper {
public:
    // Deletes path and everything below it (a folder of the install tree whole, as said above). A
    // path that is a symbolic link loses only the link; a path that does not exist fails and
    // deletes nothing.
    static HRESULT DeleteDirectoryTree(const std::string& path, LocalFileSystem& fileSystem);
    // Copies the tree under source into target (created with its missing parents); with
    // failIfExists an existing target file is not overwritten. A failed copy is reported.
    static HRESULT CopyDirectoryTree(const std::string& source, const std::string& target, LocalFileSystem& fileSystem,
                                     const bool failIfExists);
    // The same, but a file for which skip(its path in target) is true is not copied.
    static HRESULT CopyDirectoryTree(const std::string& source, const std::string& target,
                                     LocalFileSystem& fileSystem, const bool failIfExists,
                                     const std::function<bool(const std::string&)>& skip);
    // Deletes every file below folder (which ends in "/") whose age (FileSysHelper::FileAge) is at
    // least maxAge, and every subfolder left empty by that; folder itself stays.
    static HRESULT DeleteFilesOlderThan(const std::string& folder, LocalFileSystem& fileSystem, Time::TIME maxAge);

private:
    static HRESULT RecursiveCopyDirectoryTree_INTERNAL(const std::string& sourceFolder,
                                                       const std::string& targetFolder,
                                                       LocalFileSystem& fileSystem, bool failIfExists,
                                                       const std::function<bool(const std::string&)>& skip);
    static HRESULT RecursiveDeleteFilesOlderThan_INTERNAL(const std::string& folder, LocalFileSystem& fileSystem,
                                                          Time::TIME maxAge, bool removeWhenEmptied, bool& removed);
};

}  // namespace Quor::Common
