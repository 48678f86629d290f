#pragma once
// Quor::User::AheadRequest: one request that the caller's next steps will make of the content
// server, named before it is made so that the server can fetch its answer ahead, together with
// the others (IRemoteFileServer::FetchAhead). A plain description: the names and paths are the
// ones those steps will use; a request that never comes costs one answer fetched for nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Types.h"

namespace Quor::User {

struct AheadRequest {
    enum class Kind {
        // GetFile of `path` under a bound of `maximum` bytes.
        File,
        // A package manifest: GetFileSize of `path`, then, when it is larger than 0, GetFile of
        // `path` under a bound of that size and at most `maximum` bytes. Like a patch search, not
        // asked once the server's budget for unusable manifests is spent.
        PackageManifest,
        // The region-free release enumeration of project `name`.
        ProjectReleases,
        // EnumerateAvailablePatches(name, release, ..., source) for each of `sources` in turn until
        // one is found, then GetFile of that source's patch manifest under a bound of `maximum`.
        Patches,
    };

    Kind kind = Kind::File;
    std::string path;  // File, PackageManifest: a server path below the download path
    std::string name;  // the project or solution
    DWORD release = 0;
    std::vector<DWORD> sources;
    int64_t maximum = -1;
};

}  // namespace Quor::User
