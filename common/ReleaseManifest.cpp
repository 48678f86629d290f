#include "common/ReleaseManifest.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "common/Log.h"
#include "common/StringHelper.h"
#include "foundation/CStd/CStdStrings.h"
#include "foundation/CancelFlag.h"

namespace Quor::Common {

namespace {
const char* const PREDICATE_TAG =
    "bool Quor::Common::PredicateByNameWithCancel::operator()(const ReleaseManifest::ENTRY &, "
    "const ReleaseManifest::ENTRY &)";

int CompareNames(const ReleaseManifest::ENTRY& a, const ReleaseManifest::ENTRY& b) {
    return Vorn::std_stricmp(a.name.c_str(), b.name.c_str());
}

ReleaseManifest::ENTRY MakeEntry(const std::string& name, DWORD version, const unsigned char (&md5)[16],
                                 DWORD flags, DWORD size, DWORD compressedSize) {
    ReleaseManifest::ENTRY entry;
    entry.name = name;
    entry.version = version;
    std::memcpy(entry.md5, md5, sizeof entry.md5);
    entry.flags = flags;
    entry.size = size;
    entry.compressedSize = compressedSize;
    return entry;
}
}  // namespace

bool IsCancelRequested(const signed char* cancel) {
    // The flag is written by another thread; read it as an atomic byte.
    return Vorn::IsCancelSet(cancel);
}

bool ReleaseManifest::ENTRY::PredicateByName(const ENTRY& a, const ENTRY& b) {
    return CompareNames(a, b) < 0;
}

bool ReleaseManifest::ENTRY::PredicateByNameThenFlags(const ENTRY& a, const ENTRY& b) {
    const int byName = CompareNames(a, b);
    if (byName != 0) return byName < 0;
    return a.flags < b.flags;
}

bool ReleaseManifest::ENTRY::PredicateByNameThenVersionThenFlags(const ENTRY& a, const ENTRY& b) {
    const int byName = CompareNames(a, b);
    if (byName != 0) return byName < 0;
    if (a.version != b.version) return a.version < b.version;
    return a.flags < b.flags;
}

void PredicateByNameWithCancel::CheckCancel() const {
    if (IsCancelRequested(m_Cancel)) {
        QUOR_LOG_TAG(Log::ERROR, PREDICATE_TAG, "Cancel detected, aborting by throwing an exception");
        throw std::exception();
    }
}

bool PredicateByNameWithCancel::operator()(const ReleaseManifest::ENTRY& a,
                                           const ReleaseManifest::ENTRY& b) const {
    CheckCancel();
    return ReleaseManifest::ENTRY::PredicateByName(a, b);
}

ReleaseManifest::ReleaseManifest() : m_ReleaseVersion(0xFFFFFFFF) {}

HRESULT ReleaseManifest::Add(const std::string& name, DWORD version, const unsigned char (&md5)[16],
                             DWORD flags, DWORD size, DWORD compressedSize) {
    ENTRY entry = MakeEntry(name, version, md5, flags, size, compressedSize);
    auto range = std::equal_range(m_Entries.begin(), m_Entries.end(), entry, ENTRY::PredicateByName);
    if (range.first != range.second) return E_FAIL;
    m_Entries.insert(range.first, std::move(entry));
    return S_OK;
}

HRESULT ReleaseManifest::AddUnsorted(const std::string& name, DWORD version, const unsigned char (&md5)[16],
                                     DWORD flags, DWORD size, DWORD compressedSize) {
    m_Entries.push_back(MakeEntry(name, version, md5, flags, size, compressedSize));
    return S_OK;
}

namespace {

// A loaded manifest lists its entries directory by directory: each directory's names come in
// order, so the entries are runs in order, one per directory at most. Sorts keys by merging the runs
// when they are long enough to be worth it (at most 64 runs, or an eighth of the keys); false, with
// keys as they were, when they are not or two keys are equal (their order would then be the merge's,
// not the one the caller's sort gives). With neither, there is one order, the one every sort gives.
template <typename Key, typename Before>
bool MergeRuns(std::vector<Key>& keys, const Before& before) {
    const size_t mostRuns = std::max<size_t>(64, keys.size() / 8);
    std::vector<size_t> starts{0};
    for (size_t i = 1; i < keys.size(); ++i) {
        if (before(keys[i - 1], keys[i])) continue;
        if (!before(keys[i], keys[i - 1]) || starts.size() == mostRuns) return false;
        starts.push_back(i);
    }
    starts.push_back(keys.size());
    const std::vector<Key> given(keys);
    std::vector<Key> merged(keys.size());
    const auto at = [](std::vector<Key>& v, size_t i) { return v.begin() + static_cast<ptrdiff_t>(i); };
    while (starts.size() > 2) {
        std::vector<size_t> next{0};
        for (size_t r = 0; r + 1 < starts.size(); r += 2) {
            const size_t end = r + 2 < starts.size() ? starts[r + 2] : starts[r + 1];
            std::merge(at(keys, starts[r]), at(keys, starts[r + 1]), at(keys, starts[r + 1]), at(keys, end),
                       at(merged, starts[r]), before);
            next.push_back(end);
        }
        keys.swap(merged);
        starts.swap(next);
    }
    for (size_t i = 1; i < keys.size(); ++i) {
        if (before(keys[i - 1], keys[i])) continue;
        keys = given;
        return false;
    }
    return true;
}

}  // namespace

HRESULT ReleaseManifest::SortEntries(const signed char* cancel) {
    // Names in strictly ascending order (as a manifest written by a sorted list holds them) have
    // that one order: nothing moves.
    const auto unordered =
        std::adjacent_find(m_Entries.begin(), m_Entries.end(), [](const ENTRY& a, const ENTRY& b) {
            return Vorn::std_stricmp(a.name.c_str(), b.name.c_str()) >= 0;
        });
    if (unordered == m_Entries.end()) return IsCancelRequested(cancel) ? E_ABORT : S_OK;
    // The sort works on (name, position) keys so that a cancellation, which throws out of the
    // middle of std::sort, can never lose or duplicate an entry: the entries move only once the
    // order is complete. Each key holds its name folded as the comparison without regard to case
    // folds it (tolower of every byte, all names in one buffer): comparing the folded bytes answers
    // every pair as that comparison does, so the sort orders, and moves, the entries as it would.
    std::string folded;
    size_t bytes = 0;
    for (const ENTRY& e : m_Entries) bytes += e.name.size();
    folded.resize(bytes);
    struct Key {
        const ENTRY* entry;
        size_t offset;
        size_t length;
    };
    std::vector<Key> keys;
    keys.reserve(m_Entries.size());
    const std::array<unsigned char, 256>& lower = StringHelper::FoldTable();
    size_t at = 0;
    for (const ENTRY& e : m_Entries) {
        keys.push_back({&e, at, e.name.size()});
        for (const char c : e.name) folded[at++] = static_cast<char>(lower[static_cast<unsigned char>(c)]);
    }
    std::vector<ENTRY> sorted;
    sorted.reserve(m_Entries.size());

    const PredicateByNameWithCancel predicate(cancel);
    try {
        const char* const base = folded.data();
        const auto before = [&](const Key& a, const Key& b) {
            predicate.CheckCancel();
            const int order = std::memcmp(base + a.offset, base + b.offset, std::min(a.length, b.length));
            return order < 0 || (order == 0 && a.length < b.length);
        };
        if (!MergeRuns(keys, before)) std::sort(keys.begin(), keys.end(), before);
    } catch (const std::bad_alloc&) {
        throw;  // not a cancellation: allocation failures throw, as everywhere
    } catch (...) {
        // Only a cancellation throws out of the comparison; the entries stay as they were.
        return E_ABORT;
    }
    for (const Key& k : keys)
        sorted.push_back(std::move(m_Entries[static_cast<size_t>(k.entry - m_Entries.data())]));
    m_Entries.swap(sorted);
    return IsCancelRequested(cancel) ? E_ABORT : S_OK;
}

}  // namespace Quor::Common
