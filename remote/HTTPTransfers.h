#pragma once
// Quor::Common::HTTPTransfers: IFileTransfers over HTTP: a few downloads in flight at once on one
// libcurl multi handle, each on a connection made like a given HTTPConnection (same server, port,
// stall time, limits, authentication, stop and cancel flags, answers fetched ahead), over at most
// Capacity() keep-alive connections to the server, which stay open from one use of the object to
// the next. Each download is exactly HTTPConnection::GetFile with three attempts, its first
// attempt answered from the answers fetched ahead when they hold its path (such a download may
// end without the server and is then reported by the next Run).
// Probes: requests made ahead of their time, each a download of one attempt that logs nothing of its
// own (a GET into a file under a bound, or a HEAD; HTTPConnection::Download), whose answers are
// reported as they came (RunProbes); a transport failure, a cut body or a local error is reported
// as no answer (status 0). Downloads and probes share the slots.
// Threads: one thread at a time (the one that calls Start and Run); the stop and cancel flags may
// be raised from any thread and end every running download at its next progress call (about once
// a second at the latest). Not copyable.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "remote/CurlEasy.h"
#include "remote/HTTPConnection.h"
#include "remote/IFileTransfers.h"

namespace Quor::Common {

class HTTPTransfers final : public IFileTransfers {
public:
    // `capacity` downloads at once (at least 1); result E_FAIL when libcurl made no multi handle or
    // a connection failed to set up.
    HTTPTransfers(HRESULT& result, const HTTPConnection& model, unsigned capacity);
    ~HTTPTransfers() override;
    HTTPTransfers(const HTTPTransfers&) = delete;
    HTTPTransfers& operator=(const HTTPTransfers&) = delete;

    unsigned Capacity() const override { return static_cast<unsigned>(m_Slots.size()); }
    // Downloads running or ended and not yet reported.
    unsigned Running() const override { return m_Downloads + static_cast<unsigned>(m_Ready.size()); }
    HRESULT Start(size_t id, const std::string& remotePath, const std::string& localPath,
                  IGetFileProgressCallback* callback) override;
    // Reports ended downloads; probes that end meanwhile wait for RunProbes.
    void Run(std::vector<Ended>& ended) override;

    // A probe: a HEAD of remotePath, or a GET of it into localPath (emptied first) of at most
    // maximum bytes (negative: no bound), each byte also taken from *shared when given (the
    // caller's, alive until the probe is reported or ended): a body that would pass either is cut.
    // A failure: it did not start and will not be reported.
    HRESULT StartProbe(size_t id, bool head, const std::string& remotePath, const std::string& localPath,
                       int64_t maximum, int64_t* shared = nullptr);
    // Moves everything on and returns once at least one probe ended (at once when none runs),
    // appending each ended probe's id and answer; downloads that end meanwhile wait for Run.
    void RunProbes(std::vector<std::pair<size_t, HTTPAnswer>>& ended);
    // Probes running or ended and not yet reported.
    unsigned ProbesRunning() const { return m_Probes + static_cast<unsigned>(m_ProbesReady.size()); }

    // Takes the model's present stop and cancel flags, limits and answers fetched ahead into every
    // connection (a model changed since the object was made).
    void FollowModel(const HTTPConnection& model);
    // Ends every download and probe still running, unreported (their files are left as they are);
    // the connections stay open for the next use.
    void EndAll();

private:
    struct Slot {
        std::unique_ptr<HTTPConnection> connection;
        HTTPConnection::Download download;  // a probe's too (download.ahead)
        size_t id = 0;
        bool busy = false;
    };
    Slot* FreeSlot();  // null when every slot is busy
    // Sets the slot's download (or probe) going under id; a failure as Start's.
    HRESULT Begin(Slot& slot, size_t id);
    // Begins the slot's next attempt on the multi handle; false when no attempt is left to run.
    bool Launch(Slot& slot);
    // The slot's attempt ended with libcurl's code: the next attempt begins, or the download (or
    // probe) ends.
    void AttemptEnded(Slot& slot, int code);
    // Moves the transfers on until `done` says so or nothing runs.
    template <typename Done>
    void Drive(Done done);

    CurlMulti m_Multi;
    std::vector<Slot> m_Slots;
    unsigned m_Downloads = 0;  // busy slots by kind
    unsigned m_Probes = 0;
    std::deque<Ended> m_Ready;                                // ended downloads not yet reported
    std::deque<std::pair<size_t, HTTPAnswer>> m_ProbesReady;  // ended probes not yet reported
};

}  // namespace Quor::Common
