/*
 * Picks the installed release to patch from and loads what patching needs. The installed releases
 * are listed newest first, and the server is asked about each until one has a patch to the wanted
 * version. That patch manifest is then downloaded into a temporary file, together with an optional
 * second file, and loaded, and the source release's manifest is read from the install tree. An
 * unusable patch manifest adds its bytes to the server's budget and the search succeeds without a
 * patch; once the budget is spent no patch is looked for at all. FindEntryByName looks up one file
 * by case-insensitive binary search, and AddEntryBytesToTotal adds local compress or expand work
 * to the progress totals.
 */
#include "install/PatchSelection.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "common/ConvertVersion.h"
#include "common/LocalDirectoryStructure.h"
#include "common/Log.h"
#include "common/ManifestFile.h"
#include "foundation/CStd/CStd.h"
#include "install/AvailableReleases.h"
#include "install/InstalledState.h"
#include "remote/AutoTemporaryFile.h"
#include "remote/ServerPaths.h"

namespace Quor::User::UpdateAndInstallShared {

namespace {

using Common::ConvertVersion;
using Common::PatchManifest;
using Common::ReleaseManifest;

// NameLess and NameGreater are the two argument orders of one case-insensitive comparison, as
// lower_bound and upper_bound each want it; the binary search in FindEntryByName is right only
// when m_Entries is sorted by that same comparison.
bool NameLess(const PatchManifest::ENTRY& entry, const std::string& name) {
    return Vorn::std_stricmp(entry.name.c_str(), name.c_str()) < 0;
}
bool NameGreater(const std::string& name, const PatchManifest::ENTRY& entry) {
    return Vorn::std_stricmp(name.c_str(), entry.name.c_str()) < 0;
}

}  // namespace

// A strict order, since equal versions give false, so it serves std::sort and std::equal_range;
// after sorting with it, equal versions lie side by side for std::unique.
bool GreaterVersion(DWORD a, DWORD b) { return a > b; }

HRESULT FindBestPatchForRelease(const std::string& project, const DWORD version, Common::LocalFileSystem& fileSystem,
                                IRemoteFileServer& server, PatchManifest*& patchManifest,
                                ReleaseManifest*& sourceManifest, AutoUpdateProgress& progress,
                                FetchedTogether* beside) {
    QUOR_LOG(Log::DEBUG, "(%s, 0x%08lx)", project.c_str(), static_cast<unsigned long>(version));
    // Cleared first so that every early return before the manifests are loaded, success or
    // failure, leaves both outputs null.
    patchManifest = nullptr;
    sourceManifest = nullptr;
    // A name that cannot stand as a folder is refused before anything is asked.
    std::string projectPath;
    HRESULT hr = Common::LocalDirectoryStructure::GetProjectPath(project, projectPath);
    if (FAILED(hr)) return hr;

    std::vector<DWORD> installed;
    hr = EnumerateInstalledProjectReleases(project, fileSystem, installed, false);
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Failed to enumerate the installed releases.");
        return hr;
    }
    // Newest first with duplicates dropped, so the first candidate with a patch is the newest
    // source and no release is asked about twice; for example {1, 3, 1} becomes {3, 1}.
    std::sort(installed.begin(), installed.end(), GreaterVersion);
    installed.erase(std::unique(installed.begin(), installed.end()), installed.end());

    // The server answers for one installed release at a time (asked for all of them it stops at the
    // oldest that has a patch), so each is asked in turn, newest first, until one has a patch. The
    // release being built is never its own source. Once the operation's patch and package
    // manifests that could not be used spent its budget, no patch manifest is asked for.
    UnusableManifestBudget* const budget = server.GetUnusableManifestBudget();
    // Checked once: when spent, the loop breaks on its first turn, found stays false, and the path
    // taken is that of no patch found, the beside file included.
    const bool spent = budget && budget->Spent();
    if (spent)
        QUOR_LOG(Log::DEBUG, "Unusable manifests cost this operation %llu bytes: no patch is looked for.",
                 static_cast<unsigned long long>(budget->Unusable()));
    DWORD source = 0;
    bool found = false;
    for (DWORD candidate : installed) {
        if (spent) break;
        if (candidate == version) continue;
        std::vector<DWORD> available;
        hr = EnumerateAvailablePatches(project, version, server, available, candidate);
        if (FAILED(hr)) {
            QUOR_LOG(Log::ERROR, "Failed to enumerate the available patches.");
            return hr;
        }
        std::sort(available.begin(), available.end(), GreaterVersion);
        // available holds the versions the server has patches from, sorted by the same comparator
        // equal_range needs; a non-empty range means candidate is among them. Example: wanting 3
        // with {3, 2, 1} installed, 3 is skipped and 2 is asked; if the answer lists 2, source is
        // 2 and 1 is never asked.
        const auto range = std::equal_range(available.begin(), available.end(), candidate, GreaterVersion);
        if (range.first != range.second) {
            source = candidate;
            found = true;
            break;
        }
    }
    const std::string target = ConvertVersion::ToString(version);
    if (!found) {
        // With no patch the caller's file is still fetched, alone and held to its own maximum, so
        // beside->result is set on every successful return.
        if (beside) {
            Common::TransferBound bound(beside->maximum);
            beside->result = server.GetFile(beside->remotePath, beside->localPath, &bound, false);
        }
        QUOR_LOG(Log::DEBUG, "Did not find a patch from any installed release to \"%s\".", target.c_str());
        QUOR_LOG(Log::DEBUG, "Succeeded.");
        return S_OK;
    }
    const std::string from = ConvertVersion::ToString(source);
    QUOR_LOG(Log::DEBUG, "Found a patch from \"%s\" to \"%s\".", from.c_str(), target.c_str());

    Common::AutoTemporaryFile temporary(fileSystem, hr);
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Failed to create a temporary file for downloading patch manifest.");
        return hr;
    }
    const std::string remote =
        Common::ServerPaths::PatchManifestPath(server.GetDownloadPath(), project, version, source);
    QUOR_LOG(Log::DEBUG, "Downloading manifest \"%s\" to \"%s\".", remote.c_str(), temporary.GetPath().c_str());
    // The patch manifest always goes first with the patch-manifest bound; the caller's file is
    // copied in second, and its result is copied back to the caller after FetchTogether.
    std::vector<FetchedTogether> fetches{{remote, temporary.GetPath(), static_cast<int64_t>(Common::kMaxPatchManifestBytes)}};
    if (beside) fetches.push_back(*beside);
    FetchTogether(server, fetches);
    if (beside) beside->result = fetches.back().result;
    // Taken after the last push_back, so growing the vector cannot leave this reference dangling.
    const FetchedTogether& fetched = fetches.front();
    auto patches = std::make_unique<PatchManifest>();
    hr = fetched.result;
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Failed to download manifest \"%s\".", remote.c_str());
    } else {
        QUOR_LOG(Log::DEBUG, "Parsing manifest \"%s\" downloaded to \"%s\".", remote.c_str(),
                 temporary.GetPath().c_str());
        // Loading is given the cancel flag; both its E_ABORT and a flag set meanwhile are treated
        // as a cancel below.
        hr = patches->Load(temporary.GetPath(), progress.GetCancelFlag());
        if (FAILED(hr))
            QUOR_LOG(Log::ERROR, "Failed to parse manifest \"%s\" downloaded to \"%s\".", remote.c_str(),
                     temporary.GetPath().c_str());
    }
    if (FAILED(hr)) {
        // A patch manifest that cannot be used is no patch: every file is fetched whole, as after
        // a failed patch. A cancel stays a cancel.
        if (hr == E_ABORT || Common::IsCancelRequested(progress.GetCancelFlag())) {
            QUOR_LOG(Log::ERROR, "Cancellation request detected, aborting");
            return E_ABORT;
        }
        // What it cost counts against the operation's budget; a manifest cut at its bound counts
        // as the bound.
        if (budget) {
            const uint64_t bound = static_cast<uint64_t>(fetched.maximum);
            // Example: a bound of 100 with 60 bytes received counts 100 when the transfer was cut
            // and 60 when it was not.
            budget->CountUnusable(fetched.cut ? std::max(fetched.received, bound) : fetched.received);
        }
        QUOR_LOG(Log::DEBUG, "No usable patch from \"%s\"; the files are fetched whole.", from.c_str());
        QUOR_LOG(Log::DEBUG, "Succeeded.");
        return S_OK;
    }
    // Ownership passes to the caller here, before the source manifest is read, so a failure below
    // returns with patchManifest set and sourceManifest null.
    patchManifest = patches.release();

    QUOR_LOG(Log::DEBUG, "Loading manifest for the src releases being used.");
    auto manifest = std::make_unique<ReleaseManifest>();
    std::string sourceFolder;
    hr = Common::LocalDirectoryStructure::GetProjectReleasePath(project, source, sourceFolder);
    // The source's manifest comes from its installed folder, not from the server, and is loaded
    // without a cancel flag.
    if (SUCCEEDED(hr)) hr = manifest->Load(sourceFolder + "/releasemanifest", nullptr);
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Failed to load the src manifest for the patch.");
        return hr;
    }
    sourceManifest = manifest.release();
    QUOR_LOG(Log::DEBUG, "Succeeded.");
    return S_OK;
}

const PatchManifest::ENTRY* FindEntryByName(const std::string& name, DWORD version, const PatchManifest& manifest) {
    const auto& entries = manifest.m_Entries;
    const auto first = std::lower_bound(entries.begin(), entries.end(), name, NameLess);
    const auto last = std::upper_bound(first, entries.end(), name, NameGreater);
    // The count is tested first, so first is dereferenced only when exactly one entry matches; an
    // empty manifest or an absent name gives an empty range and null.
    if (last - first != 1 || first->destination != version) return nullptr;
    return &*first;
}

void AddEntryBytesToTotal(const ReleaseManifest::ENTRY& entry, AutoUpdateProgress& progress) {
    constexpr DWORD fetchedCompressed = ReleaseManifest::FLAG_ZLIB | ReleaseManifest::FLAG_LZMA;
    constexpr DWORD kept = ReleaseManifest::FLAG_STORED_COMPRESSED;
    // Expanded means fetched compressed (zlib or LZMA) but kept plain; compressed means flagged to
    // be kept compressed with neither fetch-compression flag. Every other mix adds nothing.
    const bool expanded = (entry.flags & fetchedCompressed) != 0 && (entry.flags & kept) == 0;
    const bool compressed = (entry.flags & (fetchedCompressed | kept)) == kept;
    if (!expanded && !compressed) return;
    // Example: size 1000 and compressed size 300 add 1300; a sum past 2^32 - 1 wraps before it is
    // widened.
    const DWORD bytes = entry.size + entry.compressedSize;  // a 32-bit sum, as the totals take it
    progress.DeltaBytesTotal(WORK_TYPE_DISK_ACCESS, static_cast<int64_t>(bytes));
}

}  // namespace Quor::User::UpdateAndInstallShared
