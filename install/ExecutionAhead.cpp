#include "install/ExecutionAhead.h"

#include "common/ConvertVersion.h"
#include "common/ManifestFile.h"

namespace Quor::User::ExecutionAhead {

void AddPackageManifests(const Common::ReleaseManifest& target, const std::vector<FileToDownload>& downloads,
                         const Common::PatchManifest* patch, const std::vector<FileToPatch>& patches,
                         IRemoteFileServer& server, std::vector<AheadRequest>& requests) {
    using Common::ConvertVersion;
    const auto sized = [&requests](const std::string& path) {
        requests.push_back({AheadRequest::Kind::SizedFile,
                            path,
                            "",
                            0,
                            {},
                            static_cast<int64_t>(Common::kMaxPackageManifestBytes)});
    };
    if (patch && !patches.empty())
        sized(server.GetDownloadPath() + "/projects/" + patch->m_ProjectName + "/releases/" +
              ConvertVersion::ToString(patch->m_DestinationReleaseVersion) + "/packages/patches/" +
              ConvertVersion::ToString(patch->m_SourceReleaseVersion) + "/packagemanifest");
    if (!downloads.empty())
        sized(server.GetDownloadPath() + "/projects/" + target.m_ProjectName + "/releases/" +
              ConvertVersion::ToString(target.m_ReleaseVersion) + "/packages/files/packagemanifest");
}

}  // namespace Quor::User::ExecutionAhead
