/*
 * Builds server-side paths for release manifest entries and looks entries up by name in one
 * manifest or across a cache of them. Lookups binary-search each manifest's entries by name and
 * then filter the matches by flags and version.
 */
#include "remote/ReleaseManifestPaths.h"

#include <algorithm>

#include "common/ConvertVersion.h"
#include "common/EntryPlacement.h"

namespace Quor::Common {

void GetLocalFilePath(std::string& path, const std::string& project, DWORD releaseVersion,
                      const ReleaseManifest::ENTRY& entry) {
    const EntryPlace place = PlaceOf(entry);
    if (place == EntryPlace::kManaged) {
        path = ManagedFilePath("/projects/" + project, entry);
    } else if (place == EntryPlace::kArchived) {
        path = "/projects/" + project + "/filearchives/" + ConvertVersion::ToString(entry.version) + "/" +
               entry.name;
    } else {
        path = "/projects/" + project + "/releases/" + ConvertVersion::ToString(releaseVersion) + "/deploy/" +
               entry.name;
    }
}

// equal_range needs m_Entries sorted by PredicateByName. The first same-name entry carrying all
// requiredFlags, none of excludedFlags and, unless version is INVALID_RELEASE_VERSION, that exact
// version is returned. A null manifest gives nullptr.
const ReleaseManifest::ENTRY* FindReleaseManifestEntryInFolder(const std::string& name, DWORD version,
                                                               DWORD requiredFlags, DWORD excludedFlags,
                                                               const ReleaseManifest* manifest) {
    if (!manifest) return nullptr;
    ReleaseManifest::ENTRY key;
    key.name = name;
    const auto& entries = manifest->m_Entries;
    auto [first, last] =
        std::equal_range(entries.begin(), entries.end(), key, ReleaseManifest::ENTRY::PredicateByName);
    for (auto it = first; it != last; ++it) {
        if ((it->flags & requiredFlags) != requiredFlags) continue;
        if (it->flags & excludedFlags) continue;
        if (version != INVALID_RELEASE_VERSION && it->version != version) continue;
        return &*it;
    }
    return nullptr;
}

// Manifests are tried in the cache's iteration order, and the first hit wins, so equal matches in
// later manifests are never returned.
const ReleaseManifest::ENTRY* FindReleaseManifestEntry(const std::string& name, DWORD version,
                                                       DWORD requiredFlags, DWORD excludedFlags,
                                                       const ReleaseManifestCache& cache) {
    for (const auto& [key, manifest] : cache.Manifests()) {
        if (const ReleaseManifest::ENTRY* found =
                FindReleaseManifestEntryInFolder(name, version, requiredFlags, excludedFlags, manifest.get()))
            return found;
    }
    return nullptr;
}

}  // namespace Quor::Common
