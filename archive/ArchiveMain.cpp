/*
 * Makes archive managers, at most one live per root directory text, and serves one process-wide
 * Main. CreateManager drops expired weak entries while looking for a clash, then checks and sets
 * up a fresh Manager before remembering it.
 */
#include "archive/ArchiveMain.h"

#include "archive/Manager.h"
#include "common/Log.h"
#include "foundation/Singleton.h"

namespace Quor::FileSystem {

namespace Impl {

bool Main::CreateManager(std::shared_ptr<IManager>& manager, const std::string& rootDirectory,
                         const std::string& namePrefix) {
    QUOR_LOG(Log::VERBOSE, "(%s, %s)", rootDirectory.c_str(), namePrefix.c_str());
    if (rootDirectory.empty()) {
        QUOR_LOG(Log::ERROR, "Empty directory name");
        return false;
    }
    // Expired entries are erased during the scan, so the list holds no dead managers after a call
    // that gets past the empty-folder check.
    for (auto it = m_Managers.begin(); it != m_Managers.end();) {
        std::shared_ptr<IManager> live = it->lock();
        if (!live) {
            it = m_Managers.erase(it);
            continue;
        }
        // Folders are compared as text, so "/a" and "/a/" count as different; a clash returns
        // false without an ERROR line.
        if (live->GetRootDirectory() == rootDirectory) return false;
        ++it;
    }
    if (!Manager::CheckRootDirectory(rootDirectory)) return false;
    auto created = std::make_shared<Manager>();
    if (!created->SetRootDirectory(rootDirectory, namePrefix)) {
        QUOR_LOG(Log::ERROR, "Failed to set root directory");
        return false;
    }
    // The out parameter is set only on success.
    manager = created;
    m_Managers.push_back(created);
    return true;
}

}  // namespace Impl

// Loki's phoenix policy rebuilds Main if Instance is called after its destruction at exit.
IMain& Instance() { return Vorn::SingletonHolder<Impl::Main, Loki::PhoenixSingleton>::Instance(); }

}  // namespace Quor::FileSystem
