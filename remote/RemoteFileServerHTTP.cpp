/*
 * Talks to a content server over HTTP: it lists the releases of a solution or project for a
 * region, finds the first source release that has a patch manifest, and fetches files and file
 * sizes. It also lends a pool of parallel transfers and prefetches answers ahead of use. The
 * `Kind` table holds everything that differs between solution and project enumeration.
 * `ReleasesWalk` and `PatchWalk` build the server paths for both the real enumerations and the
 * `FetchAhead` probes, so the probes ask for exactly what the enumerations will ask for later. The
 * kept transfers live in the shared `m_Kept`, guarded by its mutex and `lent` flag:
 * `BorrowTransfers` marks them lent, and a `LentTransfers` ends their downloads and hands them
 * back when it is destroyed.
 */
#include "remote/RemoteFileServerHTTP.h"

#include <algorithm>

#include "common/ConvertVersion.h"
#include "common/LocalDirectoryStructure.h"
#include "common/Log.h"
#include "common/LogRepeats.h"
#include "common/ReleaseVersion.h"
#include "remote/AheadProbes.h"
#include "remote/ReleaseInstallationServices.h"
#include "remote/ReleaseListing.h"
#include "remote/ServerPaths.h"
#include "remote/ServerSettings.h"

namespace Quor::User {

using Common::ConvertVersion;

namespace {

// `QUOR_RFS` is only a prefix that is concatenated into the tag literals; it is undefined straight
// after so it can be defined again for the `Kind` tables.
#define QUOR_RFS "Quor::User::RemoteFileServerHTTP::"
const char* const TAG_GET_FILE_SIZE = "virtual HRESULT " QUOR_RFS "GetFileSize(const std::string &, DWORD &)";
const char* const TAG_PATCHES =
    "virtual HRESULT " QUOR_RFS "EnumerateAvailablePatches(const std::string &, const DWORD, std::vector<DWORD> &, "
    "const DWORD)";
#undef QUOR_RFS

// What differs between the solution and the project enumerations.
struct Kind {
    const char* tagRegionFree;
    // `tagRegion` is used for every log line of `EnumerateForRegion`; `tagRegionFree` is used only
    // by the region-free entry points.
    const char* tagRegion;
    Common::ServerPaths::Tree tree;
    // `retrieve` fills the vector from the listing of the given region, where "" means the general
    // listing. `EnumerateForRegion` treats a failure of the region call as "no listing of its own"
    // and falls back to the general one.
    HRESULT (*retrieve)(const std::string&, const std::string&, Common::HTTPConnection&, Common::LocalFileSystem&,
                        std::vector<DWORD>&);
    const char* emptyRegion;
    // `fallback` is a printf format that takes the region as its one `%s`; `found` and `pending`
    // take the version text.
    const char* fallback;
    const char* generalFailure;
    const char* found;
    const char* pending;
};

#define QUOR_RFS "Quor::User::RemoteFileServerHTTP::"
const Kind kSolution{
    "virtual HRESULT " QUOR_RFS "EnumerateAvailableSolutionReleases(const std::string &, std::vector<DWORD> &, "
    "const unsigned int)",
    "virtual HRESULT " QUOR_RFS "EnumerateAvailableSolutionReleasesForRegion(const std::string &, "
    "const std::string &, std::vector<DWORD> &, const unsigned int)",
    Common::ServerPaths::Tree::Solutions,
    &Common::ReleaseListing::RetrieveSolutionReleaseListing,
    "No region code provided, cannot enumerate available solution releases.",
    "Couldn't retrieve solution release listing for region %s, looking for general solution release listing",
    "Error retrieving solution release listing",
    "Found valid solution release \"%s\".",
    "Found pending solution release \"%s\".",
};
const Kind kProject{
    "virtual HRESULT " QUOR_RFS "EnumerateAvailableProjectReleases(const std::string &, std::vector<DWORD> &, "
    "const unsigned int)",
    "virtual HRESULT " QUOR_RFS "EnumerateAvailableProjectReleasesForRegion(const std::string &, "
    "const std::string &, std::vector<DWORD> &, const unsigned int)",
    Common::ServerPaths::Tree::Projects,
    &Common::ReleaseListing::RetrieveProjectReleaseListing,
    "No region code provided, cannot enumerate available project releases.",
    "Couldn't retrieve project release listing for region %s, looking for general project release listing",
    "Error retrieving project release listing",
    "Found valid project release \"%s\".",
    "Found pending project release \"%s\".",
};
#undef QUOR_RFS

// The requests of a region's release enumeration, in the order it makes them, each following from
// the answer before: the region's listing; when the server has none, the general listing; then, in
// that listing's order, the region's marker in each release it names. EnumerateForRegion makes
// them (with its retries and log lines), FetchAhead names them ahead: both by this walk.
struct ReleasesWalk {
    const Kind& kind;
    std::string name;
    std::string region;

    // The region of the listing asked first, or with general of the one asked after it ("": the
    // general listing), and that listing.
    std::string ListingRegion(bool general) const { return general ? std::string() : region; }
    std::string Listing(bool general) const {
        return Common::ServerPaths::ReleaseListingPath(Common::GetDownloadPath(), kind.tree, name,
                                                       ListingRegion(general));
    }
    std::string Marker(DWORD release) const {
        return Common::ServerPaths::RegionMarkerPath(Common::GetDownloadPath(), kind.tree, name, release,
                                                     region);
    }
};

// The requests of a patch search: for each candidate source in turn, whether its patch manifest to
// the release is there, until one is (which is then fetched). EnumerateAvailablePatches makes the
// looks, FetchAhead names them ahead with the fetch: both by this walk.
struct PatchWalk {
    std::string project;
    DWORD release = 0;

    std::string Manifest(DWORD source) const {
        return Common::ServerPaths::PatchManifestPath(Common::GetDownloadPath(), project, release, source);
    }
};

// The walk named ahead: the region's listing; when it is not there the general listing, and then
// the region markers of its first releases, in its order.
Common::AheadProbe ReleasesProbes(const ReleasesWalk& walk) {
    // The walk is captured by value because the continuation runs later, inside
    // `FetchProbesAhead`. Its `Kind` reference stays valid because it points at one of this file's
    // static tables.
    const auto markers = [walk](const Common::HTTPAnswer& answer, std::vector<Common::AheadProbe>& next) {
        std::vector<DWORD> versions;
        // Without a body there are no markers to name, so nothing follows the general listing.
        if (!answer.body) return;
        Common::ReleaseListing::ReadListingFile(answer.body->GetPath(), versions);
        // Only the first `kMostMarkersAhead` versions in listing order get prefetched markers.
        // With 20 versions, markers are asked for the first 8; the real enumeration still checks
        // all 20.
        if (versions.size() > RemoteFileServerHTTP::kMostMarkersAhead)
            versions.resize(RemoteFileServerHTTP::kMostMarkersAhead);
        // `true` with a bound of -1 marks an existence look with no body, the same form as the
        // patch looks below.
        for (DWORD version : versions) next.push_back({true, walk.Marker(version), -1, {}});
    };
    using Common::ReleaseListing::kMaxListingBytes;
    const Common::AheadProbe general{false, walk.Listing(true), kMaxListingBytes, markers};
    // The general listing is queued only when the region listing did not answer with a file
    // status. This mirrors the fallback in `EnumerateForRegion`, where a region listing that
    // exists ends the walk.
    return {false, walk.Listing(false), kMaxListingBytes,
            [general](const Common::HTTPAnswer& answer, std::vector<Common::AheadProbe>& next) {
                if (!Common::HTTPConnection::IsFileStatus(answer.status)) next.push_back(general);
            }};
}

// The walk named ahead from sources[index] on: the looks until a manifest is there, and then that
// manifest under a bound of maximum.
Common::AheadProbe PatchProbes(const PatchWalk& walk, const std::vector<DWORD>& sources, size_t index,
                               int64_t maximum) {
    // Requires `index < sources.size()`. `FetchAhead` calls this only with non-empty sources at
    // index 0, and the recursion below advances only while `index + 1 < sources.size()`.
    const std::string path = walk.Manifest(sources[index]);
    const auto then = [walk, sources, index, path, maximum](const Common::HTTPAnswer& answer,
                                                            std::vector<Common::AheadProbe>& next) {
        // A found manifest is fetched under `maximum` and ends the chain; otherwise the next
        // source is looked at. For sources {A, B, C} where only B exists: A and B are looked at, B
        // is fetched, and C is never asked. This is the same stopping rule as
        // `EnumerateAvailablePatches`.
        if (Common::HTTPConnection::IsFileStatus(answer.status))
            next.push_back({false, path, maximum, {}});
        else if (index + 1 < sources.size())
            next.push_back(PatchProbes(walk, sources, index + 1, maximum));
    };
    return {true, path, -1, then};
}

// FileExists with up to three tries (no reconnect); the messages name what is looked for.
HRESULT CheckExistsWithRetries(Common::HTTPConnection& connection, const std::string& path, BOOL& exists,
                               const char* tag, const char* retrying, const char* retryingAgain,
                               const char* givingUp) {
    // Three tries in all. On failure the last try's `HRESULT` is returned, and `exists` is
    // meaningful only when the result succeeded.
    HRESULT result = connection.FileExists(path, exists);
    if (SUCCEEDED(result)) return result;
    QUOR_LOG_TAG(Log::ERROR, tag, "%s", retrying);
    result = connection.FileExists(path, exists);
    if (SUCCEEDED(result)) return result;
    QUOR_LOG_TAG(Log::ERROR, tag, "%s", retryingAgain);
    result = connection.FileExists(path, exists);
    if (SUCCEEDED(result)) return result;
    QUOR_LOG_TAG(Log::ERROR, tag, "%s", givingUp);
    return result;
}

// Region enumeration. If the region has its own listing, every release in it counts. Otherwise
// each release in the general listing counts only if its region marker exists. Results are
// appended to whatever `releases` already held, and the whole vector is sorted.
HRESULT EnumerateForRegion(const Kind& kind, Common::HTTPConnection& connection, Common::LocalFileSystem& fileSystem,
                           const std::string& name, const std::string& region, std::vector<DWORD>& releases,
                           unsigned int maxCount) {
    QUOR_LOG_TAG(Log::DEBUG, kind.tagRegion, "(\"%s\", \"%s\", %d)", name.c_str(), region.c_str(), maxCount);
    if (region.empty()) {
        QUOR_LOG_TAG(Log::ERROR, kind.tagRegion, "%s", kind.emptyRegion);
        return E_FAIL;
    }
    // Checked before any request, so a region containing path parts never reaches a server path.
    if (!Common::LocalDirectoryStructure::IsValidName(region)) {
        // The region names a listing and a marker file on the server: it must be one plain name.
        QUOR_LOG_TAG(Log::ERROR, kind.tagRegion, "Refusing region code \"%s\".", region.c_str());
        return E_FAIL;
    }

    const ReleasesWalk walk{kind, name, region};
    // No marker checks are made on this path: every release in the region's own listing counts.
    if (SUCCEEDED(kind.retrieve(name, walk.ListingRegion(false), connection, fileSystem, releases))) {
        std::sort(releases.begin(), releases.end());
        return S_OK;
    }
    QUOR_LOG_TAG(Log::DEBUG, kind.tagRegion, kind.fallback, region.c_str());

    std::vector<DWORD> general;
    // The general listing is read into its own vector. Only versions whose marker is found get
    // appended to `releases`.
    HRESULT result = kind.retrieve(name, walk.ListingRegion(true), connection, fileSystem, general);
    if (FAILED(result)) {
        QUOR_LOG_TAG(Log::ERROR, kind.tagRegion, "%s", kind.generalFailure);
        return result;
    }

    // `found` counts only appended versions, and a `maxCount` of 0 means no limit. Example:
    // `maxCount` 2 and general {5, 7, 9} with all markers present. 5 and 7 are appended, `found`
    // reaches 2 and the loop stops before 9.
    unsigned int found = 0;
    const Log::BoundedRepeats bounded;  // what each version of the listing logs
    for (DWORD version : general) {
        const std::string versionText = ConvertVersion::ToString(version);
        const std::string path = walk.Marker(version);
        BOOL exists = FALSE;
        result = CheckExistsWithRetries(connection, path, exists, kind.tagRegion,
                                        "Error checking for S_OK file, retrying",
                                        "Error checking for S_OK file, retrying a second time",
                                        "Checking for S_OK file failed after three attempts, giving up.");
        // A failed marker check ends the walk. The versions already found stay in `releases`, and
        // the failing `HRESULT` is returned.
        if (FAILED(result)) {
            QUOR_LOG_TAG(Log::ERROR, kind.tagRegion, "Error checking for S_OK file");
            break;
        }
        if (exists) {
            QUOR_LOG_TAG(Log::DEBUG, kind.tagRegion, kind.found, versionText.c_str());
            releases.push_back(version);
            if (maxCount != 0 && ++found == maxCount) break;
        } else {
            QUOR_LOG_TAG(Log::DEBUG, kind.tagRegion, kind.pending, versionText.c_str());
        }
    }
    std::sort(releases.begin(), releases.end());
    // After a full walk this is the last check's result. With an empty general listing it is the
    // success of the general retrieve.
    return result;
}

}  // namespace

// The out-parameter `result` is set by the `HTTPConnection` constructor; the caller must check it
// before using the object.
RemoteFileServerHTTP::RemoteFileServerHTTP(HRESULT& result, const std::string& address,
                                           unsigned transfersInFlight)
    : m_Connection(std::make_shared<Common::HTTPConnection>(result, address, 80, 30, false, nullptr)),
      m_TransfersInFlight(transfersInFlight) {}

// The connection is shared with its maker, so state set on it, such as the stop flag and the ahead
// answers, is seen by both.
RemoteFileServerHTTP::RemoteFileServerHTTP(const std::shared_ptr<Common::HTTPConnection>& connection,
                                           unsigned transfersInFlight)
    : m_Connection(connection), m_TransfersInFlight(transfersInFlight) {}

RemoteFileServerHTTP::~RemoteFileServerHTTP() {
    // Held answers are forgotten first, while `m_Connection` is still alive.
    DropFetchedAhead();
    // Lent transfers go with their borrower.
    Quor::Platform::AnnotatedLockGuard lock(m_Kept->mutex);
    // While lent, the borrower's shared `m_Kept` keeps the transfers alive. Its destructor then
    // only clears `lent`, and nothing hands them to anyone again.
    if (!m_Kept->lent) m_Kept->transfers.reset();
}

// The kept transfers, lent to one user; given back (their downloads ended, their connections
// open) when the user lets go.
class RemoteFileServerHTTP::LentTransfers final : public Common::IFileTransfers {
public:
    // `m_Transfers` refers to `m_Kept->transfers`. That object is not reset while `lent` is true,
    // and `m_Kept` is held here, so the reference outlives the server object.
    LentTransfers(std::shared_ptr<KeptTransfers> kept, Common::HTTPTransfers& transfers)
        : m_Kept(std::move(kept)), m_Transfers(transfers) {}
    ~LentTransfers() override {
        // Downloads are ended before `lent` is cleared, so the next borrower never receives
        // transfers that still have downloads running.
        m_Transfers.EndAll();
        Quor::Platform::AnnotatedLockGuard lock(m_Kept->mutex);
        m_Kept->lent = false;
    }
    LentTransfers(const LentTransfers&) = delete;
    LentTransfers& operator=(const LentTransfers&) = delete;

    // Every operation forwards to the kept transfers.
    unsigned Capacity() const override { return m_Transfers.Capacity(); }
    unsigned Running() const override { return m_Transfers.Running(); }
    HRESULT Start(size_t id, const std::string& remotePath, const std::string& localPath,
                  Common::IGetFileProgressCallback* callback) override {
        return m_Transfers.Start(id, remotePath, localPath, callback);
    }
    void Run(std::vector<Ended>& ended) override { m_Transfers.Run(ended); }

private:
    const std::shared_ptr<KeptTransfers> m_Kept;
    Common::HTTPTransfers& m_Transfers;  // m_Kept's
};

// Returns null when downloads are one at a time, when there is no connection, when the transfers
// are already lent, or when creating them failed. A failed creation is not kept, so the next call
// tries again.
Common::HTTPTransfers* RemoteFileServerHTTP::BorrowTransfers() {
    if (m_TransfersInFlight <= 1 || !m_Connection) return nullptr;
    Quor::Platform::AnnotatedLockGuard lock(m_Kept->mutex);
    if (m_Kept->lent) return nullptr;
    if (!m_Kept->transfers) {
        HRESULT result = S_OK;
        auto made = std::make_unique<Common::HTTPTransfers>(result, *m_Connection, m_TransfersInFlight);
        if (FAILED(result)) return nullptr;  // logged; one download at a time then
        m_Kept->transfers = std::move(made);
    }
    // This runs on every borrow, not only after creation.
    m_Kept->transfers->FollowModel(*m_Connection);
    m_Kept->lent = true;
    return m_Kept->transfers.get();
}

std::unique_ptr<Common::IFileTransfers> RemoteFileServerHTTP::CreateFileTransfers() {
    if (m_TransfersInFlight <= 1 || !m_Connection) return nullptr;
    // The kept transfers are preferred, so their open connections are reused. The `LentTransfers`
    // wrapper returns them when the caller drops the pointer.
    if (Common::HTTPTransfers* kept = BorrowTransfers())
        return std::make_unique<LentTransfers>(m_Kept, *kept);
    // The kept ones are in use: connections of its own.
    HRESULT result = S_OK;
    auto transfers = std::make_unique<Common::HTTPTransfers>(result, *m_Connection, m_TransfersInFlight);
    if (FAILED(result)) return nullptr;  // logged; one download at a time then
    return transfers;
}

// Prefetching needs the kept transfers. If they are lent elsewhere, or downloads are one at a
// time, nothing is fetched ahead.
void RemoteFileServerHTTP::FetchAhead(const std::vector<AheadRequest>& requests) {
    if (requests.empty()) return;
    Common::HTTPTransfers* kept = BorrowTransfers();
    if (!kept) return;
    // `lent` hands the transfers back when this function returns, ending anything still running on
    // them.
    const LentTransfers lent(m_Kept, *kept);
    // The region is read once for all requests. An unusable region skips only the release probes;
    // the other requests still go out.
    const std::string region = Common::GetSystemSettings().Get(Common::SETTING_REGION);
    const bool regionUsable = !region.empty() && Common::LocalDirectoryStructure::IsValidName(region);
    std::vector<Common::AheadProbe> probes;
    for (const AheadRequest& request : requests) {
        switch (request.kind) {
        case AheadRequest::Kind::File:
            probes.push_back({false, request.path, request.maximum, {}});
            break;
        case AheadRequest::Kind::PackageManifest:
            if (m_UnusableManifestBudget.Spent()) break;
            probes.push_back(
                {true, request.path, -1,
                 [request](const Common::HTTPAnswer& answer, std::vector<Common::AheadProbe>& next) {
                     // The manifest is fetched only if the look found a file of positive length.
                     // The bound is the smaller of that length and `maximum`, or the length alone
                     // when `maximum` is negative. Example: length 5000 with `maximum` 4096 gives
                     // a bound of 4096.
                     if (!Common::HTTPConnection::IsFileStatus(answer.status) || answer.length <= 0) return;
                     const int64_t bound =
                         request.maximum < 0 ? answer.length : std::min(answer.length, request.maximum);
                     next.push_back({false, request.path, bound, {}});
                 }});
            break;
        case AheadRequest::Kind::ProjectReleases:
            // Only project releases are named ahead here. The name is checked as well, because it
            // forms part of the listing and marker paths.
            if (regionUsable && Common::LocalDirectoryStructure::IsValidName(request.name))
                probes.push_back(ReleasesProbes({kProject, request.name, region}));
            break;
        case AheadRequest::Kind::Patches:
            if (!request.sources.empty() && !m_UnusableManifestBudget.Spent())
                probes.push_back(
                    PatchProbes({request.name, request.release}, request.sources, 0, request.maximum));
            break;
        }
    }
    // This is the remaining share of the byte budget. If 30 MiB are held, 2 MiB may be fetched; if
    // 32 MiB or more are held, the share is 0. The test guards the unsigned subtraction from
    // wrapping.
    const uint64_t held = m_Connection->Ahead().Bytes();
    Common::FetchProbesAhead(*kept, m_Connection->Ahead(), m_FileSystem, std::move(probes),
                             kMostRequestsAhead, held < kMostBytesAhead ? kMostBytesAhead - held : 0,
                             [this] { return m_Connection->StopRequested(); });
}

void RemoteFileServerHTTP::DropFetchedAhead() {
    // There is a null check because the destructor calls this as well.
    if (m_Connection) m_Connection->Ahead().Clear();
}

HRESULT RemoteFileServerHTTP::GetFile(const std::string& remotePath, const std::string& localPath,
                                      Common::IGetFileProgressCallback* const callback, const bool flag) {
    return m_Connection->GetFile(remotePath, localPath, callback, flag, true, false, nullptr);
}

HRESULT RemoteFileServerHTTP::GetFileSize(const std::string& remotePath, DWORD& size) {
    HRESULT result = E_FAIL;
    // Up to three attempts, with `size` reset to 0 before each one. A missing file is a success
    // with `size` 0.
    for (int attempt = 0; attempt < 3; ++attempt) {
        size = 0;
        BOOL exists = FALSE;
        QWORD wide = 0;
        result = m_Connection->GetFileSize(remotePath, exists, wide);
        if (SUCCEEDED(result)) {
            // A size above the largest `DWORD` fails at once rather than being truncated.
            if (wide > 0xFFFFFFFFull) {
                // The server answered: asking again would give the same size.
                QUOR_LOG_TAG(Log::ERROR, TAG_GET_FILE_SIZE, "The size of \"%s\", %llu bytes, is past 4294967295 bytes",
                             remotePath.c_str(), static_cast<unsigned long long>(wide));
                return E_FAIL;
            }
            size = static_cast<DWORD>(wide);
            return result;
        }
        QUOR_LOG_TAG(Log::ERROR, TAG_GET_FILE_SIZE, "Error retrieving file, retrying");
        QUOR_LOG_TAG(Log::DEBUG, TAG_GET_FILE_SIZE,
                     "It looks like the connection was dropped -- attempting a reconnect.");
        // A reconnect follows every failed attempt, including the third.
        m_Connection->Reconnect();
    }
    return result;
}

const std::string& RemoteFileServerHTTP::GetDownloadPath() { return Common::GetDownloadPath(); }

HRESULT RemoteFileServerHTTP::EnumerateAvailableSolutionReleases(const std::string& solution,
                                                                 std::vector<DWORD>& releases,
                                                                 const unsigned int maxCount) {
    QUOR_LOG_TAG(Log::DEBUG, kSolution.tagRegionFree, "(\"%s\", %d)", solution.c_str(), maxCount);
    // The region is read from the settings at every call; its checks happen in
    // `EnumerateForRegion`.
    const std::string region = Common::GetSystemSettings().Get(Common::SETTING_REGION);
    return EnumerateAvailableSolutionReleasesForRegion(solution, region, releases, maxCount);
}

HRESULT RemoteFileServerHTTP::EnumerateAvailableProjectReleases(const std::string& project,
                                                                std::vector<DWORD>& releases,
                                                                const unsigned int maxCount) {
    QUOR_LOG_TAG(Log::DEBUG, kProject.tagRegionFree, "(\"%s\", %d)", project.c_str(), maxCount);
    const std::string region = Common::GetSystemSettings().Get(Common::SETTING_REGION);
    return EnumerateAvailableProjectReleasesForRegion(project, region, releases, maxCount);
}

HRESULT RemoteFileServerHTTP::EnumerateAvailableSolutionReleasesForRegion(const std::string& solution,
                                                                          const std::string& region,
                                                                          std::vector<DWORD>& releases,
                                                                          const unsigned int maxCount) {
    return EnumerateForRegion(kSolution, *m_Connection, m_FileSystem, solution, region, releases, maxCount);
}

HRESULT RemoteFileServerHTTP::EnumerateAvailableProjectReleasesForRegion(const std::string& project,
                                                                         const std::string& region,
                                                                         std::vector<DWORD>& releases,
                                                                         const unsigned int maxCount) {
    return EnumerateForRegion(kProject, *m_Connection, m_FileSystem, project, region, releases, maxCount);
}

// At most one source is appended to `patches`: the first candidate whose manifest exists. With no
// candidates it returns `S_OK` and leaves `patches` unchanged.
HRESULT RemoteFileServerHTTP::EnumerateAvailablePatches(const std::string& project, const DWORD release,
                                                        std::vector<DWORD>& patches, const DWORD sourceRelease) {
    QUOR_LOG_TAG(Log::DEBUG, TAG_PATCHES, "(\"%s\", 0x%08lx, 0x%08lx)", project.c_str(),
                 static_cast<unsigned long>(release), static_cast<unsigned long>(sourceRelease));
    std::vector<DWORD> candidates;
    // `INVALID_RELEASE_VERSION` means "try every installed release". Their enumeration order
    // decides which one is picked when several have manifests.
    if (sourceRelease == INVALID_RELEASE_VERSION) {
        Common::LocalFileSystem fileSystem;
        const HRESULT result = Services::EnumerateInstalledProjectReleases(project, fileSystem, candidates, false);
        if (FAILED(result)) {
            QUOR_LOG_TAG(Log::ERROR, TAG_PATCHES,
                         "Error enumerating installed project releases so that we could check for patches for them");
            return result;
        }
    } else {
        candidates.push_back(sourceRelease);
    }

    const PatchWalk walk{project, release};
    HRESULT result = S_OK;
    for (DWORD source : candidates) {
        const std::string path = walk.Manifest(source);
        BOOL exists = FALSE;
        result = CheckExistsWithRetries(
            *m_Connection, path, exists, TAG_PATCHES, "Error checking for patch manifest file, retrying",
            "Error checking for patch manifest file, retrying a second time",
            "Checking for patch manifest file failed after three attempts, giving up.");
        // A check that fails after three tries stops the search and is returned. Candidates later
        // in the list are not looked at.
        if (FAILED(result)) break;
        if (exists) {
            patches.push_back(source);
            break;
        }
    }
    return result;
}

}  // namespace Quor::User
