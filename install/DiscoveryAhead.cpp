/*
 * Works out, read only from the installed tree, which server requests a project's release
 * discovery will make, and holds the scope in which the server fetches those answers together.
 * AddProjectDiscovery appends to a caller's list. Scope hands the whole list to FetchAhead when
 * made and calls DropFetchedAhead when it ends.
 */
#include "install/DiscoveryAhead.h"

#include <algorithm>
#include <functional>

#include "common/LocalDirectoryStructure.h"
#include "common/Log.h"
#include "common/ManifestFile.h"
#include "common/ReleaseFolders.h"
#include "common/ReleaseVersion.h"
#include "remote/ServerPaths.h"

namespace Quor::User::DiscoveryAhead {

void AddProjectDiscovery(const std::string& project, DWORD version, bool choosesVersion,
                         IRemoteFileServer& server, std::vector<AheadRequest>& requests) {
    std::string projectFolder;
    // An invalid name or an unresolved project path adds nothing, as if no discovery were needed.
    if (!Common::LocalDirectoryStructure::IsValidName(project) ||
        FAILED(Common::LocalDirectoryStructure::GetProjectPath(project, projectFolder)))
        return;
    std::vector<DWORD> sources = Common::CompleteReleases(projectFolder + "/releases");
    // binary_search relies on CompleteReleases giving the versions in ascending order. A release
    // already complete gets no discovery, so nothing is named.
    if (std::binary_search(sources.begin(), sources.end(), version)) return;
    if (choosesVersion || version == INVALID_RELEASE_VERSION)
        requests.push_back({AheadRequest::Kind::ProjectReleases, "", project, 0, {}, -1});
    if (version == INVALID_RELEASE_VERSION) return;
    // Sorted only after the search, newest first, as the patch request lists them.
    std::sort(sources.begin(), sources.end(), std::greater<DWORD>());
    if (!sources.empty())
        requests.push_back({AheadRequest::Kind::Patches, "", project, version, std::move(sources),
                            static_cast<int64_t>(Common::kMaxPatchManifestBytes)});
    requests.push_back({AheadRequest::Kind::File,
                        Common::ServerPaths::ReleaseManifestPath(server.GetDownloadPath(), project, version),
                        project,
                        version,
                        {},
                        static_cast<int64_t>(Common::kMaxReleaseManifestBytes)});
}

Scope::Scope(IRemoteFileServer& server, const std::vector<AheadRequest>& requests) : m_Server(server) {
    // Nothing is fetched for an empty list, but the destructor still drops.
    if (requests.empty()) return;
    QUOR_LOG(Log::DEBUG, "Fetching the answers of %zu requests ahead",
             requests.size());
    m_Server.FetchAhead(requests);
}

Scope::~Scope() {
    m_Server.DropFetchedAhead();
}

}  // namespace Quor::User::DiscoveryAhead
