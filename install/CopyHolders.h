#pragma once
// Which installed release already holds the copy an entry would use (Common::UsesSameCopy: same
// name, entry version, place and stored form), by which an installation reuses a managed, archived
// or deploy copy; and whether an installed release lists the place of a managed or archived copy
// (Common::SharesLocation), by which an uninstall or an update keeps it. Whatever is reused is
// kept. Pure functions over manifests the caller keeps alive; null manifests count as none.
//
// A caller that looks up the entries of a walk in ascending name order (PredicateByName) passes
// LookupHints: each search in a manifest then starts where the last one there ended, so that a walk
// costs about a step per entry instead of a binary search of the whole manifest. The answers are
// those of the searches without hints, in any order of look-ups.
#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/EntryPlacement.h"
#include "common/ReleaseManifest.h"
#include "common/ReleaseVersion.h"

namespace Quor::User {

// When several installed releases hold the copy: the lowest (first in ascending order), or the
// highest release version (the first found among equal versions).
enum class HolderChoice { kLowest, kHighest };

namespace CopyHoldersDetail {
template <typename Owner>
const Common::ReleaseManifest* Get(const Owner& manifest) {
    if constexpr (std::is_pointer_v<Owner>)
        return manifest;
    else
        return manifest.get();
}
}  // namespace CopyHoldersDetail

// Where the last look-up in each manifest ended (one walk's, on one thread).
class LookupHints {
public:
    using Entries = std::vector<Common::ReleaseManifest::ENTRY>;
    // The entries of manifest named as entry without regard to case (std::equal_range's answer).
    std::pair<Entries::const_iterator, Entries::const_iterator> NameRange(
        const Common::ReleaseManifest& manifest, const Common::ReleaseManifest::ENTRY& entry) {
        const Entries& entries = manifest.m_Entries;
        const auto before = Common::ReleaseManifest::ENTRY::PredicateByName;
        size_t& at = At(manifest);
        // Every entry below lo is before entry: from the last answer when that holds, else from the
        // start. Steps that double find an entry not before it, then a binary search between.
        size_t lo = at <= entries.size() && (at == 0 || before(entries[at - 1], entry)) ? at : 0;
        size_t hi = lo;
        for (size_t step = 1; hi < entries.size() && before(entries[hi], entry); step *= 2) {
            lo = hi + 1;
            hi = std::min(entries.size(), lo + step);
        }
        const auto first = std::lower_bound(entries.begin() + static_cast<ptrdiff_t>(lo),
                                            entries.begin() + static_cast<ptrdiff_t>(hi), entry, before);
        auto last = first;
        while (last != entries.end() && !before(entry, *last)) ++last;
        at = static_cast<size_t>(first - entries.begin());
        return {first, last};
    }

private:
    size_t& At(const Common::ReleaseManifest& manifest) {
        for (auto& [known, at] : m_Places)
            if (known == &manifest) return at;
        return m_Places.emplace_back(&manifest, 0).second;
    }
    std::vector<std::pair<const Common::ReleaseManifest*, size_t>> m_Places;
};

namespace CopyHoldersDetail {
inline auto NameRange(const Common::ReleaseManifest& manifest, const Common::ReleaseManifest::ENTRY& entry,
                      LookupHints* hints) {
    if (hints) return hints->NameRange(manifest, entry);
    return std::equal_range(manifest.m_Entries.cbegin(), manifest.m_Entries.cend(), entry,
                            Common::ReleaseManifest::ENTRY::PredicateByName);
}
}  // namespace CopyHoldersDetail

// The manifest's entry served by the same copy as entry (a deploy or archived entry's name may be
// spelt in another letter case: a deploy copy lies at the holder's spelling; a managed one only
// under exactly entry's); null when it lists none.
inline const Common::ReleaseManifest::ENTRY* FindSameCopy(const Common::ReleaseManifest& manifest,
                                                          const Common::ReleaseManifest::ENTRY& entry,
                                                          LookupHints* hints = nullptr) {
    const auto [first, last] = CopyHoldersDetail::NameRange(manifest, entry, hints);
    const auto found =
        std::find_if(first, last, [&entry](const auto& listed) { return Common::UsesSameCopy(listed, entry); });
    return found == last ? nullptr : &*found;
}

// True when the manifest lists an entry served by the same copy as entry.
inline bool ListsSameCopy(const Common::ReleaseManifest& manifest,
                          const Common::ReleaseManifest::ENTRY& entry, LookupHints* hints = nullptr) {
    return FindSameCopy(manifest, entry, hints) != nullptr;
}

// True when the manifest lists an entry whose managed or archived copy lies where entry's does.
inline bool ListsSameLocation(const Common::ReleaseManifest& manifest,
                              const Common::ReleaseManifest::ENTRY& entry, LookupHints* hints = nullptr) {
    const auto [first, last] = CopyHoldersDetail::NameRange(manifest, entry, hints);
    return std::any_of(first, last, [&entry](const auto& listed) { return Common::SharesLocation(listed, entry); });
}

// The release of `manifests` (ascending release versions, raw or owning pointers) that holds the
// copy entry would use, chosen as `choice` says, release passedOver left out; null when none does.
template <typename Manifests>
const Common::ReleaseManifest* FindCopyHolder(const Manifests& manifests,
                                              const Common::ReleaseManifest::ENTRY& entry,
                                              const HolderChoice choice,
                                              const DWORD passedOver = INVALID_RELEASE_VERSION,
                                              LookupHints* hints = nullptr) {
    const Common::ReleaseManifest* holder = nullptr;
    for (const auto& owner : manifests) {
        const Common::ReleaseManifest* manifest = CopyHoldersDetail::Get(owner);
        if (!manifest || manifest->m_ReleaseVersion == passedOver ||
            (holder && manifest->m_ReleaseVersion <= holder->m_ReleaseVersion))
            continue;
        if (!ListsSameCopy(*manifest, entry, hints)) continue;
        holder = manifest;
        if (choice == HolderChoice::kLowest) break;
    }
    return holder;
}

// True when some release of `manifests` lists the place of entry's managed or archived copy: the
// copy there must be kept.
template <typename Manifests>
bool IsCopyUsedByAny(const Manifests& manifests, const Common::ReleaseManifest::ENTRY& entry) {
    return std::any_of(manifests.begin(), manifests.end(), [&entry](const auto& owner) {
        const Common::ReleaseManifest* manifest = CopyHoldersDetail::Get(owner);
        return manifest && ListsSameLocation(*manifest, entry);
    });
}

}  // namespace Quor::User
