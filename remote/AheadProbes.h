#pragma once
// Quor::Common::FetchProbesAhead: requests made of the content server ahead of their time, at most
// as many at once as the transfers hold, each answer kept in a FetchedAhead for the request that
// comes for it later. A probe may name what to ask next once its answer came (a listing's
// markers, a patch manifest found to exist), so that a chain of requests that depend on each
// other is fetched ahead too.
//
// Each probe is one quiet attempt (HTTPTransfers::StartProbe): a HEAD, or a GET into a temporary
// file of {root}/temp under its bound (a longer body is cut and kept as no answer). Transport
// failures and cut bodies are not kept, nor answers that may not stand for their request
// (HTTPConnection::MayStandAhead). A (method, path) is asked at most once per call, and at most
// `most` probes are made in all. The bodies of the call's GETs, kept or not, add up to at most
// `bytes`: one that would pass that sum is cut there. Once a body was cut (at its bound or at the
// sum), and once `stop` says so, no probe starts any more; those running end at their bounds or at
// the flags of their connections. Runs on the calling thread, which owns the transfers for the
// call.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/LocalFileSystem.h"
#include "remote/FetchedAhead.h"
#include "remote/HTTPTransfers.h"

namespace Quor::Common {

struct AheadProbe {
    bool head = false;
    std::string path;
    int64_t maximum = -1;  // a GET's bound (negative: none)
    // Called once its answer came (with a GET's body when the status was 200-299); may add probes
    // to make next. May be empty.
    std::function<void(const HTTPAnswer&, std::vector<AheadProbe>&)> then;
};

void FetchProbesAhead(HTTPTransfers& transfers, FetchedAhead& answers, LocalFileSystem& fileSystem,
                      std::vector<AheadProbe> probes, size_t most, uint64_t bytes,
                      const std::function<bool()>& stop);

}  // namespace Quor::Common
