#pragma once
// What the discoveries of a solution's project releases will ask the content server for, named
// before they run so that the server fetches the answers together (IRemoteFileServer::FetchAhead),
// and the scope in which those answers are kept.
//
// The requests are worked out from the installed tree as it stands, read only: nothing is created,
// and a folder that cannot be read counts as empty. A request named but never made costs one
// answer fetched for nothing; one made but not named asks the server as without this. Each
// discovery still runs in its turn, with its own local work, log lines and failure handling.
// Runs on the job's thread.
#include <string>
#include <vector>

#include "foundation/Types.h"
#include "remote/AheadRequest.h"
#include "remote/IRemoteFileServer.h"

namespace Quor::User::DiscoveryAhead {

// Appends the requests of the discovery of (project, version) as an installation makes them: the
// patch manifests from its complete releases (Common::CompleteReleases), newest first, and its
// release manifest; with choosesVersion (a project update's version choice, or an
// installation of the newest release) first the project's release enumeration. Nothing when the
// release is complete already (no discovery runs for it). A version of INVALID_RELEASE_VERSION
// names the enumeration only.
void AddProjectDiscovery(const std::string& project, DWORD version, bool choosesVersion,
                         IRemoteFileServer& server, std::vector<AheadRequest>& requests);

// Fetches the requests ahead when made and forgets whatever was not taken when it ends (a
// discovery or execution that failed stops the others; their answers never reach the tree).
// Also the scope of the requests an execution names ahead (ExecutionAhead).
class Scope {
public:
    Scope(IRemoteFileServer& server, const std::vector<AheadRequest>& requests);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    IRemoteFileServer& m_Server;
};

}  // namespace Quor::User::DiscoveryAhead
