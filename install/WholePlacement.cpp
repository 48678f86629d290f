/*
 * Moves a temporary file to its place whole through MoveFileWhole, keeping the temporary file once
 * it moved and logging when the move fails.
 */
#include "install/WholePlacement.h"

#include "common/LocalFileSystem.h"
#include "common/Log.h"

namespace Quor::User::UpdateAndInstallShared {

HRESULT PlaceWhole(Common::AutoTemporaryFile& file, const std::string& path) {
    bool moved = false;
    const HRESULT hr = Common::LocalFileSystem::MoveFileWhole(file.GetPath(), path, 3, moved);
    // Keeping follows moved alone, not hr: the temporary file is kept whenever it became the
    // placed file.
    if (moved) file.SetKeep();
    if (FAILED(hr))
        QUOR_LOG(Log::ERROR, "Failed to move \"%s\" to \"%s\"", file.GetPath().c_str(), path.c_str());
    return hr;
}

}  // namespace Quor::User::UpdateAndInstallShared
