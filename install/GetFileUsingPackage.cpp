/*
 * Decides for each file whether to serve it from a package bin or fetch it directly. The
 * constructor loads the package manifest once, unless the server's budget for unusable manifests
 * is already spent. Announcements then add up each bin's used bytes in m_Bins and mark a bin once
 * those bytes reach kBinThreshold of its total, adjusting the progress totals. GetFile and
 * TryGetFileFromBin find the bin through UsableBin, download a marked bin on first need, and cut
 * the file out of it. Any failure leaves the bin's m_Result negative, so later files go through
 * GetFileDirectly.
 */
#include "install/GetFileUsingPackage.h"

#include <algorithm>
#include <utility>

#include "common/AutoUpdateProgressHelper.h"
#include "common/FileSysHelper.h"
#include "common/ManifestFile.h"
#include "common/ReleaseManifest.h"
#include "foundation/CStd/CStd.h"
#include "install/DownloadFilesGetFileProgressCallback.h"
#include "remote/AutoTemporaryFile.h"
#include "remote/ServerPaths.h"

namespace Quor::User {

namespace {

// A bin is worth downloading when the wanted files make up this much of it.
constexpr float kBinThreshold = 0.75f;

}  // namespace

GetFileUsingPackage::GetFileUsingPackage(const std::string& root, IRemoteFileServer& server,
                                         Common::LocalFileSystem& fileSystem, AutoUpdateProgress& progress)
    : m_Root(root), m_Server(server), m_FileSystem(fileSystem), m_Progress(progress) {
    QUOR_LOG(Log::DEBUG, "%s", root.c_str());
    // Null means no budget is kept, and the manifest is then always asked for.
    UnusableManifestBudget* const budget = m_Server.GetUnusableManifestBudget();
    if (budget && budget->Spent())
        QUOR_LOG(Log::DEBUG,
                 "Unusable manifests cost this operation %llu bytes: no package manifest is asked for.",
                 static_cast<unsigned long long>(budget->Unusable()));
    else
        FetchManifest(budget);
    if (!m_Manifest) QUOR_LOG(Log::DEBUG, "Downloading will continue without using a package");
}

void GetFileUsingPackage::FetchManifest(UnusableManifestBudget* const budget) {
    HRESULT hr = S_OK;
    // The manifest is fetched into a temporary file and loaded from there; if no temporary file
    // can be made, there is no manifest and nothing is counted against the budget.
    Common::AutoTemporaryFile temporary(m_FileSystem, hr);
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Failed to create temp file for manifest");
        return;
    }
    const std::string remote = Common::ServerPaths::PackageManifestPath(m_Root);
    DWORD size = 0;
    if (FAILED(m_Server.GetFileSize(remote, size)) || size == 0) {
        // A missing file answers size 0, and an empty manifest would name no bin: fetching it
        // (up to three attempts at a file that is not there) would only cost round trips.
        QUOR_LOG(Log::DEBUG, "Package manifest not found.");
        return;
    }
    // The manifest's size joins the download total before the fetch reports bytes against it.
    m_Progress.DeltaBytesTotal(WORK_TYPE_DOWNLOAD, size);
    // Bounded by the size the server gave, and never beyond what the loader reads.
    const uint64_t maximum = std::min<uint64_t>(size, Common::kMaxPackageManifestBytes);
    uint64_t received = 0;  // body bytes over every attempt
    bool cut = false;
    {
        // Scoped so that the timer and callback end with the transfer, before the manifest is
        // loaded.
        AutoUpdateProgress::AutoTimer timer(m_Progress, WORK_TYPE_DOWNLOAD);
        // No stop flag is passed; only the progress cancel flag, checked below, stops the
        // manifest. The server's size is what is announced, and maximum is the bound.
        DownloadFilesGetFileProgressCallback callback(&timer, nullptr, size, static_cast<int64_t>(maximum));
        hr = m_Server.GetFile(remote, temporary.GetPath(), &callback, false);
        // Read before the callback leaves scope; they feed the budget charge below.
        received = callback.Received();
        cut = callback.Cut();
    }
    if (FAILED(hr)) {
        QUOR_LOG(Log::DEBUG, "Was not able to download package manifest");
    } else {
        auto manifest = std::make_unique<Common::PackageManifest>();
        hr = manifest->Load(temporary.GetPath(), m_Progress.GetCancelFlag());
        if (SUCCEEDED(hr)) {
            m_Manifest = std::move(manifest);
            QUOR_LOG(Log::DEBUG, "Successfully downloaded package manifest");
            return;
        }
        QUOR_LOG(Log::ERROR, "Failed to load a downloaded package manifest");
    }
    // What a manifest that cannot be used cost counts against the operation's budget; one cut at
    // its bound counts as the bound. A cancel is no fault of the manifest.
    if (budget && hr != E_ABORT && !Common::IsCancelRequested(m_Progress.GetCancelFlag()))
        budget->CountUnusable(cut ? std::max(received, maximum) : received);
}

GetFileUsingPackage::~GetFileUsingPackage() = default;

// Case-insensitive through m_Bins' comparator, so "BIN00001" finds a bin announced as "bin00001".
const GetFileUsingPackage::Bin* GetFileUsingPackage::FindBin(const std::string& name) const {
    const auto it = m_Bins.find(name);
    return it == m_Bins.end() ? nullptr : &it->second;
}

GetFileUsingPackage::Bin* GetFileUsingPackage::FindBinMutable(const std::string& name) {
    // The cast only removes the const added by std::as_const, because this object is itself
    // non-const here.
    return const_cast<Bin*>(std::as_const(*this).FindBin(name));
}

bool GetFileUsingPackage::FindEntry(const std::string& remotePath, Log::TYPE level,
                                    Common::PackageManifest::ENTRY& entry) const {
    // The manifest keys entries by what follows the server's download path, matched without regard
    // to case. For example, prefix "/quor" and "/quor/projects/a" give "/projects/a".
    const std::string& prefix = m_Server.GetDownloadPath();
    // The size check comes first, so a path shorter than the prefix is rejected without being
    // compared.
    if (remotePath.size() < prefix.size() ||
        Vorn::std_strnicmp(remotePath.c_str(), prefix.c_str(), static_cast<unsigned>(prefix.size())) != 0) {
        QUOR_LOG(Log::DEBUG, "Input path did not start with HTTP server root so cannot be processed");
        return false;
    }
    const std::string relative = remotePath.substr(prefix.size());
    if (FAILED(m_Manifest->FindEntry(relative, entry))) {
        QUOR_LOG(level, "Did not find \"%s\" in manifest", relative.c_str());
        return false;
    }
    return true;
}

// There is no deduplication: announcing the same file twice adds its length to the bin twice.
void GetFileUsingPackage::WeIntendToDownloadThisFile(const std::string& remotePath) {
    QUOR_LOG(Log::VERBOSE, "%s", remotePath.c_str());
    if (!m_Manifest) return;
    Common::PackageManifest::ENTRY entry;
    if (!FindEntry(remotePath, Log::VERBOSE, entry)) return;

    // Adds an empty Bin only the first time a name is seen. m_Name keeps the case of that first
    // announcement, because names in another case find the same entry.
    const auto [it, added] = m_Bins.try_emplace(entry.bin);
    Bin& bin = it->second;
    if (added) bin.m_Name = entry.bin;
    bin.m_UsedBytes += entry.length;
    const int64_t length = static_cast<int32_t>(entry.length);
    // Once the bin is marked, each further file comes from it. Its length leaves the download
    // total, and twice its length joins disk access, matching the 2 × length that extraction
    // reports as completed.
    if (bin.m_MarkedForDownload) {
        m_Progress.DeltaBytesTotal(WORK_TYPE_DOWNLOAD, -length);
        m_Progress.DeltaBytesTotal(WORK_TYPE_DISK_ACCESS, static_cast<int32_t>(2 * entry.length));
        return;
    }
    Common::PackageManifest::PACKAGE package;
    // A bin without a record, or an empty one, is never worth a download (and has no ratio).
    if (FAILED(m_Manifest->FindPackage(bin.m_Name, package)) || package.total == 0) return;
    // For example, a 1000-byte bin with 800 announced bytes gives 0.8, which reaches 0.75, so the
    // bin is marked. With 700 bytes it gives 0.7, and the bin waits for more announcements.
    const float ratio = static_cast<float>(bin.m_UsedBytes) / static_cast<float>(package.total);
    if (ratio < kBinThreshold) return;
    bin.m_MarkedForDownload = true;
    bin.m_Size = package.total;
    QUOR_LOG(Log::DEBUG, "Bin \"%s\" marked for download", bin.m_Name.c_str());
    // The download total grows by the bin's bytes beyond the announced ones (1000 − 800 = 200 in
    // the example), and disk access grows by twice the used bytes for the extractions.
    m_Progress.DeltaBytesTotal(WORK_TYPE_DOWNLOAD, static_cast<int32_t>(package.total - bin.m_UsedBytes));
    m_Progress.DeltaBytesTotal(WORK_TYPE_DISK_ACCESS, static_cast<int32_t>(2 * bin.m_UsedBytes));
}

// Tries the package transfer first and falls back to a plain GetFile of the bin into a temporary
// file. The callback announces and bounds the body at the bin's manifest size.
void GetFileUsingPackage::DownloadBin(Bin& bin, const std::atomic<bool>* stop) {
    AutoUpdateProgress::AutoTimer timer(m_Progress, WORK_TYPE_DOWNLOAD);
    DownloadFilesGetFileProgressCallback callback(&timer, stop, bin.m_Size, bin.m_Size);
    const std::string address = m_Root + bin.m_Name;
    AutoUpdateProgressHelper::SetStringDataToFilenameFromPath(m_Progress, bin.m_Name);
    DWORD transferred = 0;
    bin.m_Result = NorripPackage::StartTransfer(bin.m_Package, m_Server, m_FileSystem, address, transferred);
    if (SUCCEEDED(bin.m_Result)) return;
    QUOR_LOG(Log::DEBUG, "Failed get package with Norrip");
    // Bytes that the failed package transfer already moved join the download total, as the bin is
    // fetched again below.
    if (transferred) m_Progress.DeltaBytesTotal(WORK_TYPE_DOWNLOAD, transferred);
    // Reports through m_Result, so a failure here bypasses the bin for good.
    bin.m_Package.setupTemporary(m_FileSystem, bin.m_Result);
    if (FAILED(bin.m_Result)) {
        QUOR_LOG(Log::ERROR, "Failed to create temp file");
        return;
    }
    AutoUpdateProgressHelper::SetStringDataToFilenameFromPath(m_Progress, bin.m_Name);
    bin.m_Result = m_Server.GetFile(address, bin.m_Package.GetFullPath(), &callback, false);
    if (FAILED(bin.m_Result)) {
        QUOR_LOG(Log::ERROR, "Failed to download bin");
        // The bin's files are now fetched one by one: what came of the bin is extra download.
        if (callback.Credited()) m_Progress.DeltaBytesTotal(WORK_TYPE_DOWNLOAD, callback.Credited());
    } else {
        QUOR_LOG(Log::DEBUG, "Successfully downloaded bin \"%s\"", bin.m_Package.GetFullPath().c_str());
    }
}

// quiet lowers the missing-entry log to VERBOSE and silences the other reasons, for
// WouldDownloadBin's probing.
GetFileUsingPackage::Bin* GetFileUsingPackage::UsableBin(const std::string& remotePath,
                                                          Common::PackageManifest::ENTRY& entry, bool quiet) {
    if (!m_Manifest) return nullptr;
    if (!FindEntry(remotePath, quiet ? Log::VERBOSE : Log::DEBUG, entry)) return nullptr;
    Bin* bin = FindBinMutable(entry.bin);
    if (!bin) {
        if (!quiet) QUOR_LOG(Log::DEBUG, "Did not have any information about bin");
        return nullptr;
    }
    if (!bin->m_MarkedForDownload) {
        if (!quiet)
            QUOR_LOG(Log::VERBOSE,
                     "Found the file in package manifest, but not enough of bin is used so it is not marked for "
                     "download (\"%s\", %s)",
                     entry.name.c_str(), bin->m_Name.c_str());
        return nullptr;
    }
    // A failed download, temporary file or extraction left m_Result negative, and the bin is not
    // tried again.
    if (FAILED(bin->m_Result)) {
        if (!quiet) QUOR_LOG(Log::VERBOSE, "A previous error occurred on the bin, so we have to bypass");
        return nullptr;
    }
    return bin;
}

bool GetFileUsingPackage::WouldDownloadBin(const std::string& remotePath) {
    Common::PackageManifest::ENTRY entry;
    // True only for a usable bin whose package is not ready yet.
    const Bin* bin = UsableBin(remotePath, entry, true);
    return bin && !bin->m_Package.IsReady();
}

bool GetFileUsingPackage::TryGetFileFromBin(const std::string& remotePath, const std::string& localPath,
                                            const std::atomic<bool>* stop, HRESULT& result) {
    QUOR_LOG(Log::DEBUG, "(\"%s\", \"%s\")", remotePath.c_str(), localPath.c_str());
    Common::PackageManifest::ENTRY entry;
    Bin* bin = UsableBin(remotePath, entry, false);
    if (bin) {
        // The bin is downloaded for the first file that needs it; later files find it ready.
        if (!bin->m_Package.IsReady()) DownloadBin(*bin, stop);
        // m_Result is checked as well, because the download's outcome is recorded only there.
        if (bin->m_Package.IsReady() && SUCCEEDED(bin->m_Result)) {
            AutoUpdateProgress::AutoTimer timer(m_Progress, WORK_TYPE_DISK_ACCESS);
            // A failed extraction is stored in m_Result, so every later file of this bin is also
            // fetched directly.
            bin->m_Result = Common::FileSysHelper::ExtractPieceOfBinaryFile(bin->m_Package.GetFullPath(),
                                                                           entry.offset, entry.length, localPath);
            // Twice the length, matching what the announcement added to the disk-access total.
            timer.DeltaBytesCompleted(2 * static_cast<int64_t>(entry.length));
            if (SUCCEEDED(bin->m_Result)) {
                QUOR_LOG(Log::VERBOSE, "Successfully downloaded \"%s\" via package", entry.name.c_str());
                result = S_OK;
                return true;
            }
            QUOR_LOG(Log::ERROR, "Failed to extract file from bin");
        }
    }
    // Every path that does not serve the file ends here, so each bypass is logged once.
    LogBypass(remotePath);
    return false;
}

void GetFileUsingPackage::LogBypass(const std::string& remotePath) {
    QUOR_LOG(Log::VERBOSE, "Bypassing package and downloading the following file directly: \"%s\"",
             remotePath.c_str());
}

HRESULT GetFileUsingPackage::GetFile(const std::string& remotePath, const std::string& localPath,
                                     const std::atomic<bool>* stop, const int64_t announced,
                                     const int64_t maximum) {
    HRESULT result = E_FAIL;
    // result is set only when the bin served the file; otherwise the direct fetch's result is
    // returned.
    if (TryGetFileFromBin(remotePath, localPath, stop, result)) return result;
    return GetFileDirectly(remotePath, localPath, stop, announced, maximum);
}

HRESULT GetFileUsingPackage::GetFileDirectly(const std::string& remotePath, const std::string& localPath,
                                             const std::atomic<bool>* stop, const int64_t announced,
                                             const int64_t maximum) {
    // announced and maximum apply only to direct fetches; extraction from a bin ignores them.
    AutoUpdateProgress::AutoTimer timer(m_Progress, WORK_TYPE_DOWNLOAD);
    DownloadFilesGetFileProgressCallback callback(&timer, stop, announced, maximum);
    return m_Server.GetFile(remotePath, localPath, &callback, false);
}

}  // namespace Quor::User
