#include "install/MadeFolders.h"

#include "common/Log.h"
#include "common/LogRepeats.h"
#include "remote/LocalFileSystemHelper.h"

namespace Quor::User {

MadeFolders::~MadeFolders() {
    if (SUCCEEDED(m_Result)) return;
    const Log::BoundedRepeats bounded;
    for (auto folder = m_Folders.rbegin(); folder != m_Folders.rend(); ++folder) {
        if (!Common::LocalFileSystem::DoesFileOrDirectoryExist(*folder)) continue;
        QUOR_LOG(Log::DEBUG, "Removing \"%s\", made by a step that failed.", folder->c_str());
        // Only while empty: the folder alone is removed, which the system refuses while it holds
        // anything; that refusal is the expected outcome, not a failure.
        bool notEmpty = false;
        const HRESULT hr = m_Removal == Removal::kOnlyWhileEmpty
                               ? Common::LocalFileSystem::RemoveDirectory(*folder, notEmpty)
                               : Common::LocalFileSystemHelper::DeleteDirectoryTree(*folder, m_FileSystem);
        if (notEmpty)
            QUOR_LOG(Log::DEBUG, "\"%s\" is not empty, kept.", folder->c_str());
        else if (FAILED(hr))
            QUOR_LOG(Log::ERROR, "Failed to remove \"%s\".", folder->c_str());
    }
}

}  // namespace Quor::User
