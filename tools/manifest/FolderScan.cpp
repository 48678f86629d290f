/*
 * Walks the folder recursively and, for each regular file, checks its name and size, computes its
 * MD5 and adds an unsorted manifest entry. The first refused file stops the walk and leaves its
 * message in error. The entries are then sorted, and any two names that the sort order cannot tell
 * apart fail the scan.
 */
#include "tools/manifest/FolderScan.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "common/FolderWalk.h"
#include "common/RelativeName.h"
#include "remote/MD5Helper.h"

namespace Quor::Tools {

bool ScanFolder(const std::string& folder, DWORD version, DWORD flags, Common::ReleaseManifest& manifest,
                std::string& error) {
    bool refused = false;
    const int listing = Common::WalkFolder(folder, true, [&](const Common::FolderEntry& entry) {
        if (!S_ISREG(entry.status.st_mode)) return Common::WalkStep::kContinue;
        const std::string& name = entry.relative;
        const auto size = static_cast<uintmax_t>(entry.status.st_size);
        if (!Common::IsValidRelativeName(name) || name.size() > Common::ReleaseManifest::MAX_ENTRY_NAME_LENGTH) {
            error = "the system would refuse the name \"" + name + "\"";
        } else if (size > 0xFFFFFFFFu) {
            error = "\"" + name + "\" is 4 GiB or larger";
        } else {
            MD5::DIGEST digest;
            if (SUCCEEDED(Common::MD5Helper::ComputeMD5(entry.path, digest))) {
                manifest.AddUnsorted(name, version, digest, flags, static_cast<DWORD>(size), static_cast<DWORD>(size));
                return Common::WalkStep::kContinue;
            }
            error = "cannot read \"" + entry.path + "\"";
        }
        refused = true;
        return Common::WalkStep::kStop;
    });
    // Checked before listing, so a stop from the callback reports that file's message rather than
    // a listing error.
    if (refused) return false;
    if (listing) {
        error = "cannot list \"" + folder + "\": " + std::generic_category().message(listing);
        return false;
    }
    manifest.SortEntries(nullptr);
    const auto& entries = manifest.m_Entries;
    // After sorting, equal names sit next to each other, so a neighbour that does not sort
    // strictly after its predecessor marks a collision.
    auto same = std::adjacent_find(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return !Common::ReleaseManifest::ENTRY::PredicateByName(a, b);
    });
    if (same != entries.end()) {
        error = "\"" + same->name + "\" and \"" + std::next(same)->name + "\" differ only in case";
        return false;
    }
    return true;
}

}  // namespace Quor::Tools
