/*
 * Holds the current working folder open by descriptor from construction and changes back to it
 * with fchdir on destruction; when that open fails, it logs an error and restores nothing.
 */
#include "install/WorkingFolderGuard.h"

#include <fcntl.h>
#include <unistd.h>

#include "common/Log.h"
#include "foundation/OsContext.h"

namespace Quor::User {

WorkingFolderGuard::WorkingFolderGuard()
    : m_Folder(Vorn::Os().files.Open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0)) {
    if (!m_Folder.IsValid()) QUOR_LOG(Log::ERROR, "Cannot hold the working folder open; it will not be restored");
}

WorkingFolderGuard::~WorkingFolderGuard() {
    if (m_Folder.IsValid() && ::fchdir(m_Folder.Get()) != 0)
        QUOR_LOG(Log::ERROR, "Failed to restore the working folder");
}

}  // namespace Quor::User
