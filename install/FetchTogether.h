#pragma once
// FetchTogether: a few server files that a step needs before it can go on, fetched at once on the
// calling thread through the server's downloads in flight (IRemoteFileServer::CreateFileTransfers)
// when it offers them, else one GetFile after another in list order; so that independent files
// cost one round trip together instead of one each.
//
// Each file is written into its local path (emptied first) under its own bound and gets the result
// one GetFile of it would have: the same attempts, bound, stop and cancel handling, and what its
// listener heard: the body bytes received over all its attempts (error pages included) and
// whether a body was cut at the bound. A download that could not be started fails with that
// failure; the others go on. The server and the files are the caller's; nothing is kept after
// the call.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Types.h"
#include "remote/IRemoteFileServer.h"

namespace Quor::User {

struct FetchedTogether {
    std::string remotePath;
    std::string localPath;
    int64_t maximum = -1;     // the most bytes the body may have (-1: no bound)
    HRESULT result = E_FAIL;  // the fetch's, once FetchTogether returned
    uint64_t received = 0;    // body bytes received, every attempt's
    bool cut = false;         // a body was cut at `maximum`
};

void FetchTogether(IRemoteFileServer& server, std::vector<FetchedTogether>& files);

}  // namespace Quor::User
