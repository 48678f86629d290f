/*
 * Writes the pending archive additions, then deletes each source file that was archived, stopping
 * at the first failure.
 */
#include "install/ArchiveFlush.h"

#include "archive/ManagedFileHelper.h"
#include "common/Log.h"
#include "common/LogRepeats.h"

namespace Quor::User::UpdateAndInstallShared {

HRESULT FlushArchivesAndDeleteSources(const std::vector<std::string>& archivedSources,
                                      Common::LocalFileSystem& fileSystem) {
    // Sources are deleted only after the flush succeeds, so their bytes are never left without an
    // archived copy.
    HRESULT hr = ManagedFileHelper::Flush(0);
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Failed to write files to archives.");
        return hr;
    }
    const Log::BoundedRepeats bounded;
    for (const std::string& path : archivedSources) {
        hr = fileSystem.DeleteFile(path);
        // Sources after the one that failed stay on disk.
        if (FAILED(hr)) {
            QUOR_LOG(Log::ERROR, "Failed to delete source file after adding to archive file: \"%s\"", path.c_str());
            return hr;
        }
    }
    return S_OK;
}

}  // namespace Quor::User::UpdateAndInstallShared
