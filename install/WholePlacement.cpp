#include "install/WholePlacement.h"

#include <cerrno>

#include "common/LocalFileSystem.h"
#include "common/Log.h"
#include "common/TreePath.h"

namespace Quor::User::UpdateAndInstallShared {

HRESULT PlaceWhole(Common::AutoTemporaryFile& file, const std::string& path) {
    HRESULT hr = Common::LocalFileSystem::MoveFile(file.GetPath(), path, 3);
    int error = errno;  // the log keeps it
    if (FAILED(hr) && error == ENOENT && Common::TreePath::Contains(path)) {
        // The place's folder is missing (callers prepare it): it is made, and the move tried again.
        std::string leaf;
        if (Common::TreePath::OpenParent(path, true, leaf).IsValid()) {
            hr = Common::LocalFileSystem::MoveFile(file.GetPath(), path, 3);
            error = errno;
        }
    }
    if (SUCCEEDED(hr)) {
        file.SetKeep();
        return hr;
    }
    QUOR_LOG(Log::ERROR, "Failed to move \"%s\" to \"%s\"", file.GetPath().c_str(), path.c_str());
    const size_t slash = path.rfind('/');
    if (error != EXDEV || slash == std::string::npos) return hr;
    // A copy takes the refused move's place, made beside the place so that its own rename stays on
    // one file system (a folder at the place refuses that rename too).
    std::string beside;
    hr = Common::LocalFileSystem::CreateTempFileInDirectory(beside, path.substr(0, slash).c_str());
    if (SUCCEEDED(hr)) hr = Common::LocalFileSystem::CopyFile(file.GetPath(), beside, false);
    if (SUCCEEDED(hr)) hr = Common::LocalFileSystem::MoveFile(beside, path, 3);
    if (SUCCEEDED(hr)) return hr;
    QUOR_LOG(Log::ERROR, "Failed to copy \"%s\" to \"%s\" through a file beside it", file.GetPath().c_str(),
             path.c_str());
    if (!beside.empty() && Common::LocalFileSystem::DoesFileOrDirectoryExist(beside) &&
        FAILED(Common::LocalFileSystem::DeleteFile(beside)))
        QUOR_LOG(Log::ERROR, "Failed to delete \"%s\".", beside.c_str());
    return hr;
}

}  // namespace Quor::User::UpdateAndInstallShared
