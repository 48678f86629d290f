#include "tests/kit/content/FakeRemoteFileServer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "common/ConvertVersion.h"
#include "common/ErrorCodes.h"
#include "common/LocalDirectoryStructure.h"
#include "common/LocalFileSystem.h"
#include "common/RelativeName.h"
#include "common/ReleaseVersion.h"
#include "remote/ReleaseInstallationServices.h"
#include "remote/ServerSettings.h"
#include "tests/kit/TempDir.h"

namespace QuorTest {

using Quor::Common::ConvertVersion;

namespace {

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The size of a regular file; false for anything else.
bool RegularFileSize(const std::string& path, unsigned long long& size) {
    struct stat st;
    // An empty path, which LocalPath returns for rejected names, is refused before stat; stat
    // follows links, so a link to a regular file counts.
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    size = static_cast<unsigned long long>(st.st_size);
    return true;
}

// Reads a regular file only.
bool ReadRegular(const std::string& path, std::string& bytes) {
    unsigned long long size = 0;
    if (!RegularFileSize(path, size)) return false;
    bytes = ReadFile(path);
    // Comparing the read length with the stat size catches a read that ReadFile turned into "", or
    // a file that changed between the two calls.
    return bytes.size() == size;
}

}  // namespace

FakeRemoteFileServer::FakeRemoteFileServer(const std::string& serverRoot, const std::string& downloadPath,
                                           const std::string& region)
    : m_serverRoot(serverRoot), m_downloadPath(downloadPath), m_region(region) {}

// Only paths that start with "/" and whose remainder passes IsValidRelativeName are mapped;
// anything else yields "", which every caller treats as unavailable.
std::string FakeRemoteFileServer::LocalPath(const std::string& remotePath) const {
    if (remotePath.empty() || remotePath[0] != '/' || !Quor::Common::IsValidRelativeName(remotePath.substr(1)))
        return {};
    return m_serverRoot + remotePath;
}

// Each request is logged and counted before any fault applies. A suffix registered by FailForm
// overrides a per-path fault with NotFound. The cut length comes from m_cuts, which CutBody fills
// together with the fault.
FakeRemoteFileServer::Decision FakeRemoteFileServer::Begin(const char* method, const std::string& remotePath) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.push_back(std::string(method) + " " + remotePath);
    ++m_counts[remotePath];
    Decision decision;
    decision.chunk = m_chunk;
    decision.delay = m_delay;
    auto fault = m_pathFaults.find(remotePath);
    if (fault != m_pathFaults.end()) decision.fault = fault->second;
    for (const std::string& suffix : m_failedForms)
        if (EndsWith(remotePath, suffix)) decision.fault = Fault::NotFound;
    if (decision.fault == Fault::Cut) decision.cutAfter = m_cuts[remotePath];
    return decision;
}

HRESULT FakeRemoteFileServer::Failure() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_anySucceeded is never reset (not by ClearRecords or ClearFaults), so after one success
    // every later failure reads as connection lost.
    return m_anySucceeded ? E_QUOR_HTTP_CONNECTION_LOST : E_QUOR_HTTP_CONNECTION_FAILED;
}

// Only GetFile passes file = true; HEAD and listing successes just set m_anySucceeded.
// Cancellation counts only fetched paths containing m_cancelContaining (an empty string matches
// all). With CancelAfterFiles(2, &flag, ".lzma2"), the flag is set on the second such fetch and
// again on each later one.
void FakeRemoteFileServer::Succeeded(bool file, const std::string& remotePath) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_anySucceeded = true;
    if (!file) return;
    ++m_filesFetched;
    if (!m_cancelFlag || remotePath.find(m_cancelContaining) == std::string::npos) return;
    if (++m_cancelCounted >= m_cancelAfter) __atomic_store_n(m_cancelFlag, static_cast<signed char>(1), __ATOMIC_SEQ_CST);
}

HRESULT FakeRemoteFileServer::GetFile(const std::string& remotePath, const std::string& localPath,
                                      Quor::Common::IGetFileProgressCallback* const callback, const bool) {
    const Decision decision = Begin("GET", remotePath);
    // The sleep happens after the lock is released, so delays of concurrent requests overlap
    // rather than queue.
    if (decision.delay.count() > 0) std::this_thread::sleep_for(decision.delay);

    // Like the HTTP connection: the local file is created or emptied by the request.
    const int fd = open(localPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    // The local file is opened before the source is checked; O_NOFOLLOW refuses a symbolic link at
    // localPath, and an open failure counts as a transport failure.
    if (fd < 0) return Failure();
    std::string body;
    const std::string source = LocalPath(remotePath);
    // NotFound and Connection faults, unmapped paths and missing or non-regular sources all fail
    // after the local file was created or emptied, so an empty file stays behind.
    if (decision.fault == Fault::NotFound || decision.fault == Fault::Connection || source.empty() ||
        !ReadRegular(source, body)) {
        close(fd);
        return Failure();
    }
    // Corrupt XORs the middle byte with 0x5A (byte 5 of a 10-byte body); the size is unchanged and
    // the request still succeeds.
    if (decision.fault == Fault::Corrupt && !body.empty()) body[body.size() / 2] ^= 0x5A;
    // CutBody(path, 100) on a 4000-byte file writes 100 bytes and then fails; a cut longer than
    // the body writes all of it and still fails.
    const size_t end = decision.fault == Fault::Cut ? std::min(decision.cutAfter, body.size()) : body.size();

    bool ok = true;
    size_t done = 0;
    while (ok && done < end) {
        // m_chunk is at least 1, so the loop always advances; the callback sees each piece's size,
        // and a failing callback stops the transfer.
        const size_t piece = std::min(decision.chunk, end - done);
        ok = write(fd, body.data() + done, piece) == static_cast<ssize_t>(piece);
        done += piece;
        if (ok && callback && FAILED(callback->GetFileProgressCallback(piece))) ok = false;
    }
    // Runs for every attempt that reached the transfer, successful or not, but not for the early
    // failures above.
    if (callback) callback->GetFileAttemptEnded(done, false);
    ok = close(fd) == 0 && ok;
    if (!ok || decision.fault == Fault::Cut) return Failure();
    // Only a complete, uncut fetch counts towards FilesFetched and cancellation.
    Succeeded(true, remotePath);
    return S_OK;
}

HRESULT FakeRemoteFileServer::GetFileSize(const std::string& remotePath, DWORD& size) {
    const Decision decision = Begin("HEAD", remotePath);
    if (decision.delay.count() > 0) std::this_thread::sleep_for(decision.delay);
    size = 0;
    if (decision.fault == Fault::Connection) return Failure();
    unsigned long long bytes = 0;
    // A missing file or a NotFound fault still returns S_OK with size 0; only Connection fails.
    // Cut and Corrupt have no effect on HEAD, and sizes over 32 bits return E_FAIL without
    // recording a success.
    if (decision.fault != Fault::NotFound && RegularFileSize(LocalPath(remotePath), bytes)) {
        if (bytes > 0xFFFFFFFFull) return E_FAIL;
        size = static_cast<DWORD>(bytes);
    }
    Succeeded(false, remotePath);
    return S_OK;
}

HRESULT FakeRemoteFileServer::Exists(const std::string& remotePath, bool& exists) {
    const Decision decision = Begin("HEAD", remotePath);
    if (decision.delay.count() > 0) std::this_thread::sleep_for(decision.delay);
    exists = false;
    if (decision.fault == Fault::Connection) return Failure();
    unsigned long long size = 0;
    // Like GetFileSize, absence is S_OK with exists false; only a Connection fault returns an
    // error.
    exists = decision.fault != Fault::NotFound && RegularFileSize(LocalPath(remotePath), size);
    Succeeded(false, remotePath);
    return S_OK;
}

// Versions in file order, as the release listing reader takes them: empty lines skipped, the
// first line that is no version fails the listing.
HRESULT FakeRemoteFileServer::ReadListing(const std::string& remotePath, std::vector<DWORD>& versions) {
    const Decision decision = Begin("GET", remotePath);
    if (decision.delay.count() > 0) std::this_thread::sleep_for(decision.delay);
    std::string body;
    const std::string source = LocalPath(remotePath);
    // Any fault, including Cut and Corrupt, fails the listing as a transport failure.
    if (decision.fault != Fault::None || source.empty() || !ReadRegular(source, body)) return Failure();
    // The request counts as a success before parsing, so a malformed listing still sets
    // m_anySucceeded.
    Succeeded(false, remotePath);
    std::istringstream lines(body);
    for (std::string line; std::getline(lines, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (line.empty()) continue;
        DWORD version = 0;
        // Versions parsed before the bad line stay in the output vector.
        if (FAILED(ConvertVersion::ToNumber(line, version))) return E_FAIL;
        versions.push_back(version);
    }
    return S_OK;
}

std::string FakeRemoteFileServer::Region() const {
    if (!m_region.empty()) return m_region;
    // With no region given to the constructor, the process's system settings decide it on each
    // call.
    return Quor::Common::GetSystemSettings().Get(Quor::Common::SETTING_REGION);
}

HRESULT FakeRemoteFileServer::Enumerate(bool solution, const std::string& name, const std::string& region,
                                        std::vector<DWORD>& releases, unsigned int maxCount) {
    using Quor::Common::LocalDirectoryStructure;
    if (region.empty() || !LocalDirectoryStructure::IsValidName(region) || !LocalDirectoryStructure::IsValidName(name))
        return E_FAIL;
    const std::string folder = m_downloadPath + (solution ? "/solutions/" : "/projects/") + name + "/releases/";
    std::vector<DWORD> regional;
    // A readable, well-formed regional listing is taken whole: no markers are checked and maxCount
    // is not applied. The results are appended to the caller's vector, and the whole vector is
    // sorted.
    if (SUCCEEDED(ReadListing(folder + "releaselisting_" + region, regional))) {
        releases.insert(releases.end(), regional.begin(), regional.end());
        std::sort(releases.begin(), releases.end());
        return S_OK;
    }
    std::vector<DWORD> general;
    HRESULT result = ReadListing(folder + "releaselisting", general);
    if (FAILED(result)) return result;
    unsigned int found = 0;
    for (DWORD version : general) {
        bool exists = false;
        // Without a regional listing, a version from the general listing counts only if folder +
        // its version string + "/" + region + "_OK" exists.
        const std::string marker = folder + ConvertVersion::ToString(version) + "/" + region + "_OK";
        // A Connection fault on the marker fails all three tries. The loop then stops, but the
        // versions already found stay in the vector and are sorted.
        for (int attempt = 0; attempt < 3; ++attempt)
            if (SUCCEEDED(result = Exists(marker, exists))) break;
        if (FAILED(result)) break;
        if (exists) {
            releases.push_back(version);
            // maxCount 0 means no limit. Counting follows listing order, so maxCount 1 keeps the
            // first listed version with a marker, not the highest.
            if (maxCount != 0 && ++found == maxCount) break;
        }
    }
    std::sort(releases.begin(), releases.end());
    // The result is that of the last Exists call, or S_OK for an empty general listing.
    return result;
}

HRESULT FakeRemoteFileServer::EnumerateAvailableSolutionReleases(const std::string& solution,
                                                                 std::vector<DWORD>& releases,
                                                                 const unsigned int maxCount) {
    // The region is taken from Region(); the ForRegion variants below pass it explicitly.
    return Enumerate(true, solution, Region(), releases, maxCount);
}

HRESULT FakeRemoteFileServer::EnumerateAvailableSolutionReleasesForRegion(const std::string& solution,
                                                                          const std::string& region,
                                                                          std::vector<DWORD>& releases,
                                                                          const unsigned int maxCount) {
    return Enumerate(true, solution, region, releases, maxCount);
}

HRESULT FakeRemoteFileServer::EnumerateAvailableProjectReleases(const std::string& project,
                                                                std::vector<DWORD>& releases,
                                                                const unsigned int maxCount) {
    return Enumerate(false, project, Region(), releases, maxCount);
}

HRESULT FakeRemoteFileServer::EnumerateAvailableProjectReleasesForRegion(const std::string& project,
                                                                         const std::string& region,
                                                                         std::vector<DWORD>& releases,
                                                                         const unsigned int maxCount) {
    return Enumerate(false, project, region, releases, maxCount);
}

HRESULT FakeRemoteFileServer::EnumerateAvailablePatches(const std::string& project, const DWORD release,
                                                        std::vector<DWORD>& patches, const DWORD sourceRelease) {
    std::vector<DWORD> candidates;
    // Without a source release, the installed releases of the project are the candidates; with
    // none installed, the result is S_OK with nothing added.
    if (sourceRelease == Quor::INVALID_RELEASE_VERSION) {
        Quor::Common::LocalFileSystem fileSystem;
        const HRESULT result =
            Quor::User::Services::EnumerateInstalledProjectReleases(project, fileSystem, candidates, false);
        if (FAILED(result)) return result;
    } else {
        candidates.push_back(sourceRelease);
    }
    HRESULT result = S_OK;
    for (DWORD source : candidates) {
        const std::string path = m_downloadPath + "/projects/" + project + "/releases/" +
                                 ConvertVersion::ToString(release) + "/patchmanifests/" +
                                 ConvertVersion::ToString(source) + ".patchmanifest";
        bool exists = false;
        for (int attempt = 0; attempt < 3; ++attempt)
            if (SUCCEEDED(result = Exists(path, exists))) break;
        if (FAILED(result)) break;
        if (exists) {
            patches.push_back(source);
            // At most one patch source is reported: the first candidate whose manifest exists.
            break;
        }
    }
    return result;
}

void FakeRemoteFileServer::FailPath(const std::string& remotePath) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pathFaults[remotePath] = Fault::NotFound;
}

void FakeRemoteFileServer::FailFile(const std::string& remotePath) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Covers the bare path and each compressed form listed, so no variant of the file can be
    // fetched.
    for (const char* suffix : {"", ".compressed", ".lzma2", ".z", ".z.lzma2", ".compressed.lzma2"})
        m_pathFaults[remotePath + suffix] = Fault::NotFound;
}

void FakeRemoteFileServer::FailForm(const std::string& suffix) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Matched by suffix against every later path, and checked after per-path faults, so it wins
    // over them.
    m_failedForms.push_back(suffix);
}

void FakeRemoteFileServer::FailConnection(const std::string& remotePath) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pathFaults[remotePath] = Fault::Connection;
}

void FakeRemoteFileServer::CutBody(const std::string& remotePath, size_t bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pathFaults[remotePath] = Fault::Cut;
    // A later fault on the same path replaces the Cut fault but leaves this entry, which Begin
    // reads only for Cut.
    m_cuts[remotePath] = bytes;
}

void FakeRemoteFileServer::CorruptBody(const std::string& remotePath) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pathFaults[remotePath] = Fault::Corrupt;
}

void FakeRemoteFileServer::ClearFaults() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pathFaults.clear();
    m_cuts.clear();
    m_failedForms.clear();
    m_delay = std::chrono::milliseconds(0);
    // Delay and cancellation are reset too, but chunk size and request records are kept.
    m_cancelFlag = nullptr;
}

void FakeRemoteFileServer::SetDelay(std::chrono::milliseconds perRequest) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_delay = perRequest;
}

void FakeRemoteFileServer::CancelAfterFiles(size_t files, signed char* flag, const std::string& containing) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cancelFlag = flag;
    m_cancelAfter = files;
    m_cancelCounted = 0;
    m_cancelContaining = containing;
    // files == 0 raises the flag at once. Only the pointer is kept, so flag must stay valid while
    // requests run.
    if (flag && files == 0) __atomic_store_n(flag, static_cast<signed char>(1), __ATOMIC_SEQ_CST);
}

void FakeRemoteFileServer::SetChunkSize(size_t bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Zero becomes 1 so GetFile's write loop always makes progress.
    m_chunk = std::max<size_t>(bytes, 1);
}

std::vector<std::string> FakeRemoteFileServer::RequestLog() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

size_t FakeRemoteFileServer::RequestCount(const std::string& remotePath) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_counts.find(remotePath);
    return it == m_counts.end() ? 0 : it->second;
}

size_t FakeRemoteFileServer::CountContaining(const std::string& part) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Log lines read "METHOD path", so part can also match a method, as with "HEAD ".
    return static_cast<size_t>(std::count_if(m_log.begin(), m_log.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    }));
}

size_t FakeRemoteFileServer::FilesFetched() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_filesFetched;
}

// Faults, m_anySucceeded and the cancel count are untouched.
void FakeRemoteFileServer::ClearRecords() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.clear();
    m_counts.clear();
    m_filesFetched = 0;
}

}  // namespace QuorTest
