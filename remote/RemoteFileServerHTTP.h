#pragma once
// Quor::User::RemoteFileServerHTTP: the content server over one HTTP connection.
//
// Files: GetFile makes up to three attempts inside the connection; GetFileSize up to three tries,
// reconnecting after each failed one (a missing file is success with size 0; a size past 32 bits
// fails with E_FAIL at once, without a retry).
// Releases: a release counts for a region when the region has a listing of its own
// ("releaselisting_" + region), or else when the general listing names it and the marker
// region + "_OK" stands in the release's folder. The result is sorted ascending with what the
// vector held before. The region-free operations read "Region" from the system settings at every
// call. An empty region, or one that cannot stand as one file name, is refused with E_FAIL
// before anything is requested.
// Patches: the first candidate source release (the given one, or else the installed releases from
// the release installation) whose patch manifest exists on the server.
// Transfers: CreateFileTransfers offers `transfersInFlight` downloads at once over as many
// connections of their own made like the shared one (HTTPTransfers); with 1 it offers none and
// every file comes through the shared connection, one after another. The object keeps those
// connections open for its life: each CreateFileTransfers (and FetchAhead) uses them in turn,
// and one made while they are in use gets connections of its own.
// Ahead: FetchAhead makes the requests named (and those that follow from their answers: the
// general listing after a region listing that is not there, the region markers of its releases,
// a patch manifest found to exist, a package manifest of a size) on those connections, one
// attempt each, and keeps the answers on the shared connection (HTTPConnection::Ahead) until
// they are taken or DropFetchedAhead (or the object's end) forgets them; with one download at a
// time it fetches nothing ahead. The answers held ahead share one budget (kMostBytesAhead).
// Unusable manifests: the object keeps the budget of its operation for patch and package manifests
// that turn out unusable (GetUnusableManifestBudget: a kernel request makes one object); once it is
// spent nothing more is asked ahead for patches or package manifests.
// Ownership: shares its connection with whoever made it. One thread at a time.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "common/LocalFileSystem.h"
#include "platform/AnnotatedMutex.h"
#include "platform/ThreadAnnotations.h"
#include "remote/HTTPConnection.h"
#include "remote/HTTPTransfers.h"
#include "remote/IRemoteFileServer.h"

namespace Quor::User {

class RemoteFileServerHTTP final : public IRemoteFileServer {
public:
    // Downloads in flight that a job of the kernel asks for, each on a keep-alive connection: on a
    // distant server every small file costs a round trip, and n in flight wait for about 1/n of
    // them (2,000 small files 50 ms away: 100 s one by one, about 8 s with 12), while a dozen
    // connections stay a modest load on the server.
    static constexpr unsigned kJobTransfersInFlight = 12;

    // Makes its own connection (port 80, below 1 KiB/s for 30 s counts as stalled, no https, no
    // authentication); result is the connection's.
    RemoteFileServerHTTP(HRESULT& result, const std::string& address, unsigned transfersInFlight = 1);
    explicit RemoteFileServerHTTP(const std::shared_ptr<Common::HTTPConnection>& connection,
                                  unsigned transfersInFlight = 1);
    ~RemoteFileServerHTTP();
    RemoteFileServerHTTP(const RemoteFileServerHTTP&) = delete;
    RemoteFileServerHTTP& operator=(const RemoteFileServerHTTP&) = delete;

    HRESULT GetFile(const std::string& remotePath, const std::string& localPath,
                    Common::IGetFileProgressCallback* const callback, const bool flag) override;
    HRESULT GetFileSize(const std::string& remotePath, DWORD& size) override;
    // While *stop is true every transfer of the connection is aborted (HTTPConnection::SetStopFlag;
    // null: no flag). The flag is the caller's and must outlive the object.
    void SetStopFlag(const std::atomic<bool>* stop) {
        if (m_Connection) m_Connection->SetStopFlag(stop);
    }
    // Whether the last GetFile's body was confirmed whole (HTTPConnection::LastBodyLengthConfirmed).
    bool LastFileLengthConfirmed() const { return m_Connection && m_Connection->LastBodyLengthConfirmed(); }
    const std::string& GetDownloadPath() override;
    HRESULT EnumerateAvailableSolutionReleases(const std::string& solution, std::vector<DWORD>& releases,
                                               const unsigned int maxCount) override;
    HRESULT EnumerateAvailableSolutionReleasesForRegion(const std::string& solution, const std::string& region,
                                                        std::vector<DWORD>& releases,
                                                        const unsigned int maxCount) override;
    HRESULT EnumerateAvailableProjectReleases(const std::string& project, std::vector<DWORD>& releases,
                                              const unsigned int maxCount) override;
    HRESULT EnumerateAvailableProjectReleasesForRegion(const std::string& project, const std::string& region,
                                                       std::vector<DWORD>& releases,
                                                       const unsigned int maxCount) override;
    HRESULT EnumerateAvailablePatches(const std::string& project, const DWORD release, std::vector<DWORD>& patches,
                                      const DWORD sourceRelease) override;
    std::unique_ptr<Common::IFileTransfers> CreateFileTransfers() override;
    void FetchAhead(const std::vector<AheadRequest>& requests) override;
    void DropFetchedAhead() override;
    UnusableManifestBudget* GetUnusableManifestBudget() override { return &m_UnusableManifestBudget; }

    // At most this many requests are made ahead in one FetchAhead, and this many region markers of
    // one general listing.
    static constexpr size_t kMostRequestsAhead = 256;
    static constexpr size_t kMostMarkersAhead = 8;
    // At most this many bytes of answers are held ahead at once, in {root}/temp: room for the
    // largest answer one request may have (a patch or package manifest at its limit), so that with
    // the one copy a project's step makes of an answer it takes, {root}/temp holds no more than
    // twice that. A body that would pass it, or its own bound, ends fetching ahead for that
    // FetchAhead; the rest is asked for when it comes.
    static constexpr uint64_t kMostBytesAhead = uint64_t{32} << 20;

private:
    class LentTransfers;
    // The kept transfers and whether they are lent, shared with their borrower: a borrower that
    // outlives the object (a download worker given up after its join limit) keeps them alive and
    // gives them back to no one.
    struct KeptTransfers {
        Quor::Platform::AnnotatedMutex mutex;
        std::unique_ptr<Common::HTTPTransfers> transfers GUARDED_BY(mutex);
        bool lent GUARDED_BY(mutex) = false;
    };
    // The kept transfers when they are free (made on first use), marked lent; null otherwise.
    Common::HTTPTransfers* BorrowTransfers();

    std::shared_ptr<Common::HTTPConnection> m_Connection;
    Common::LocalFileSystem m_FileSystem;
    unsigned m_TransfersInFlight = 1;
    UnusableManifestBudget m_UnusableManifestBudget;
    const std::shared_ptr<KeptTransfers> m_Kept = std::make_shared<KeptTransfers>();
};

}  // namespace Quor::User
