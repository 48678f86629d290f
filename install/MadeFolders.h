#pragma once
// MadeFolders: the folders one step of an operation created, taken away again when the step
// fails, so that a failed operation leaves no folder it made.
//
// Made records a folder the step has just created (not one that existed before). When the object
// ends while the result it watches is a failure, each recorded folder that still exists is taken
// away, the last recorded first: with everything below it (kWithContents, as
// LocalFileSystemHelper::DeleteDirectoryTree deletes it: a folder of the install tree leaves its
// place whole first; the step must not have put anything worth keeping below them), or only while
// it holds nothing (kOnlyWhileEmpty: exactly that folder is removed, and one that holds anything
// stays, logged at DEBUG as kept). A folder of the install tree is reached without following a
// link (Common::LocalFileSystem); one outside it is removed by its plain path, through whatever
// links that path holds. Other failures to remove are logged (ERROR) and otherwise ignored. One
// thread; the watched result and the file system outlive the object.
#include <string>
#include <vector>

#include "common/LocalFileSystem.h"
#include "foundation/Types.h"

namespace Quor::User {

class MadeFolders {
public:
    enum class Removal { kWithContents, kOnlyWhileEmpty };

    MadeFolders(const HRESULT& result, Common::LocalFileSystem& fileSystem,
                Removal removal = Removal::kWithContents)
        : m_Result(result), m_FileSystem(fileSystem), m_Removal(removal) {}
    ~MadeFolders();
    MadeFolders(const MadeFolders&) = delete;
    MadeFolders& operator=(const MadeFolders&) = delete;

    void Made(const std::string& folder) { m_Folders.push_back(folder); }

private:
    const HRESULT& m_Result;
    Common::LocalFileSystem& m_FileSystem;
    const Removal m_Removal;
    std::vector<std::string> m_Folders;
};

}  // namespace Quor::User
