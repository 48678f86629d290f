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
    if (error != EXDEV) return hr;
    // A whole copy takes the refused move's place (made beside the place when {root}/temp lies on
    // another file system, so that its own rename stays on one).
    hr = Common::LocalFileSystem::CopyFileWhole(file.GetPath(), path, {}, {});
    if (FAILED(hr))
        QUOR_LOG(Log::ERROR, "Failed to copy \"%s\" to \"%s\" whole", file.GetPath().c_str(),
                 path.c_str());
    return hr;
}

}  // namespace Quor::User::UpdateAndInstallShared
