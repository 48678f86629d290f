#include "install/DiscoveryAhead.h"

#include <algorithm>
#include <functional>

#include "common/ConvertVersion.h"
#include "common/FolderWalk.h"
#include "common/LocalDirectoryStructure.h"
#include "common/Log.h"
#include "common/ManifestFile.h"
#include "common/ReleaseVersion.h"
#include "foundation/OsContext.h"
#include "remote/ServerPaths.h"

namespace Quor::User::DiscoveryAhead {

namespace {

// The complete releases of project, ascending.
std::vector<DWORD> CompleteReleases(const std::string& project) {
    std::vector<DWORD> releases;
    std::string base;
    if (FAILED(Common::LocalDirectoryStructure::GetProjectPath(project, base))) return releases;
    const std::string folder = base + "/releases/";
    Common::WalkFolder(folder, false, [&](const Common::FolderEntry& entry) {
        DWORD version = 0;
        struct stat status {};
        if (S_ISDIR(entry.status.st_mode) &&
            SUCCEEDED(Common::ConvertVersion::ToNumber(entry.relative, version)) &&
            Common::ConvertVersion::ToString(version) == entry.relative &&
            Vorn::Os().files.Stat((folder + entry.relative + "/S_OK").c_str(), &status) == 0)
            releases.push_back(version);
        return Common::WalkStep::kSkipContents;
    });
    std::sort(releases.begin(), releases.end());
    return releases;
}

}  // namespace

void AddProjectDiscovery(const std::string& project, DWORD version, bool choosesVersion,
                         IRemoteFileServer& server, std::vector<AheadRequest>& requests) {
    if (!Common::LocalDirectoryStructure::IsValidName(project)) return;
    std::vector<DWORD> sources = CompleteReleases(project);
    if (std::binary_search(sources.begin(), sources.end(), version)) return;
    if (choosesVersion || version == INVALID_RELEASE_VERSION)
        requests.push_back({AheadRequest::Kind::ProjectReleases, "", project, 0, {}, -1});
    if (version == INVALID_RELEASE_VERSION) return;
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

Scope::Scope(IRemoteFileServer& server, const std::vector<AheadRequest>& requests) : m_server(server) {
    if (requests.empty()) return;
    QUOR_LOG(Log::DEBUG, "Fetching the answers of %zu requests ahead",
             requests.size());
    m_server.FetchAhead(requests);
}

Scope::~Scope() {
    m_server.DropFetchedAhead();
}

}  // namespace Quor::User::DiscoveryAhead
