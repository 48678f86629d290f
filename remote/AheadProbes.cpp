/*
 * Runs the probes in rounds on the calling thread. Each round starts as many waiting probes as the
 * limits allow, then lets the transfers run until some end. Each ended id is matched to its
 * Started record, any probes its `then` adds are queued, and a usable answer goes to the
 * FetchedAhead. The loop ends once a start round leaves nothing running, so probes still waiting
 * then are dropped.
 */
#include "remote/AheadProbes.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "common/Log.h"
#include "remote/AutoTemporaryFile.h"

namespace Quor::Common {

namespace {

using Method = FetchedAhead::Method;

// Ties a running probe to its GET body file. While the record is held the file lives; dropping the
// record without handing the body on lets AutoTemporaryFile delete the file.
struct Started {
    AheadProbe probe;
    std::shared_ptr<AutoTemporaryFile> body;  // a GET's file
};

}  // namespace

void FetchProbesAhead(HTTPTransfers& transfers, FetchedAhead& answers, LocalFileSystem& fileSystem,
                      std::vector<AheadProbe> probes, size_t most, uint64_t bytes,
                      const std::function<bool()>& stop) {
    std::deque<AheadProbe> waiting(std::make_move_iterator(probes.begin()),
                                   std::make_move_iterator(probes.end()));
    // Each distinct (method, path) tried is counted here before its file or start can fail, so
    // `most` caps attempts, not successes. With most 2 and GET a, GET a, GET b, GET c, the second
    // a is skipped and c never starts.
    std::set<std::pair<Method, std::string>> asked;
    std::map<size_t, Started> running;
    size_t next = 0;
    // What the bodies may still take, shared by every GET of the call; nothing more starts once a
    // body was cut.
    int64_t left = static_cast<int64_t>(std::min<uint64_t>(bytes, INT64_MAX));
    bool cut = false;
    std::vector<std::pair<size_t, HTTPAnswer>> ended;
    for (;;) {
        while (!waiting.empty() && asked.size() < most && transfers.ProbesRunning() < transfers.Capacity() &&
               !cut && !stop()) {
            AheadProbe probe = std::move(waiting.front());
            waiting.pop_front();
            const Method method = probe.head ? Method::Head : Method::Get;
            if (!asked.insert({method, probe.path}).second) continue;
            Started started{std::move(probe), nullptr};
            if (!started.probe.head) {
                HRESULT made = S_OK;
                started.body = std::make_shared<AutoTemporaryFile>(fileSystem, made);
                if (FAILED(made)) continue;  // logged; that request goes to the server when it comes
            }
            // Ids only grow, so no id of an ended probe is reused within the call.
            const size_t id = next++;
            if (FAILED(transfers.StartProbe(id, started.probe.head, started.probe.path,
                                            started.body ? started.body->GetPath() : std::string(),
                                            started.probe.maximum, &left)))
                continue;
            running.emplace(id, std::move(started));
        }
        if (transfers.ProbesRunning() == 0) break;
        ended.clear();
        transfers.RunProbes(ended);
        for (auto& [id, answer] : ended) {
            const auto found = running.find(id);
            if (found == running.end()) continue;
            Started started = std::move(found->second);
            running.erase(found);
            if (answer.cut && !cut) {
                cut = true;
                QUOR_LOG(Log::DEBUG, "%s passed the bytes allowed ahead; nothing more is fetched ahead",
                         started.probe.path.c_str());
            }
            if (answer.status == 0) continue;  // its request goes to the server when it comes
            // Only a file status keeps the body; otherwise the temporary file goes when `started`
            // is destroyed at the end of this iteration.
            if (!started.probe.head && HTTPConnection::IsFileStatus(answer.status))
                answer.body = std::move(started.body);
            // This runs before Keep, which moves the answer away.
            if (started.probe.then) {
                std::vector<AheadProbe> more;
                started.probe.then(answer, more);
                for (AheadProbe& probe : more) waiting.push_back(std::move(probe));
            }
            if (HTTPConnection::MayStandAhead(started.probe.head, answer))
                answers.Keep(started.probe.head ? Method::Head : Method::Get, started.probe.path,
                             std::move(answer));
        }
    }
    QUOR_LOG(Log::DEBUG, "%zu requests made ahead, %zu answers kept", asked.size(), answers.Size());
}

}  // namespace Quor::Common
