/*
 * Asks the kernel to write file data to disk. StartFlushToDisk only starts writeback of one
 * regular file and ignores failures. FlushFileSystemToDisk syncs the whole file system that holds
 * a folder, logs any failure, and reports it as E_FAIL.
 */
#include "common/DiskFlush.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/Log.h"
#include "common/RegularFile.h"
#include "common/SystemErrorText.h"
#include "foundation/OsContext.h"
#include "foundation/UniqueFd.h"

namespace Quor::Common {

void StartFlushToDisk(const std::string& path) {
    const Vorn::UniqueFd fd = OpenRegularFile(path);
    // An offset and a count of 0 cover the whole file. SYNC_FILE_RANGE_WRITE starts writeback
    // without waiting for it to finish.
    if (fd.IsValid()) ::sync_file_range(fd.Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

HRESULT FlushFileSystemToDisk(const std::string& folder) {
    // The open fails if the path is not a directory or if its last part is a symbolic link.
    const Vorn::UniqueFd fd(
        Vorn::Os().files.Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
    // errno still holds the failing call's error here, because nothing runs in between to change
    // it.
    if (!fd.IsValid() || Vorn::Os().files.SyncFs(fd.Get()) != 0) {
        QUOR_LOG(Log::ERROR, "Failed to flush the file system of \"%s\" to the disk: %s", folder.c_str(),
                 SystemErrorText(errno).c_str());
        return E_FAIL;
    }
    return S_OK;
}

}  // namespace Quor::Common
