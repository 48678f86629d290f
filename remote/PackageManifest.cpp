#include "remote/PackageManifest.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <map>

#include "common/LastError.h"
#include "common/Log.h"
#include "common/ManifestFile.h"
#include "common/NameOrder.h"
#include "common/RelativeName.h"
#include "common/StringHelper.h"
#include "foundation/CStd/CStdStrings.h"
#include "remote/ManifestLines.h"

namespace Quor::Common {

namespace {

int CompareNames(const std::string& a, const std::string& b) {
    return Vorn::std_stricmp(a.c_str(), b.c_str());
}

// A packaged file's name is its server path below the download path, so it may begin with one
// "/"; the rest must be a relative name.
bool IsValidPackagedName(const std::string& name) {
    return IsValidRelativeName(name.size() > 1 && name[0] == '/' ? std::string_view(name).substr(1) : name);
}

}  // namespace

bool PackageManifest::PredicateByName(const ENTRY& a, const ENTRY& b) {
    return CompareNames(a.name, b.name) < 0;
}

bool PackageManifest::PredicateByName(const PACKAGE& a, const PACKAGE& b) {
    return CompareNames(a.bin, b.bin) < 0;
}

HRESULT PackageManifest::AddEntry(const std::string& name, const std::string& bin, DWORD offset, DWORD length,
                                  DWORD value) {
    ENTRY entry{name, bin, offset, length, value};
    auto range = std::equal_range(m_Entries.begin(), m_Entries.end(), entry,
                                  static_cast<bool (*)(const ENTRY&, const ENTRY&)>(PredicateByName));
    if (range.first != range.second) return E_FAIL;
    m_Entries.insert(range.first, std::move(entry));

    PACKAGE key{bin, 0, 0};
    auto package = std::lower_bound(m_Packages.begin(), m_Packages.end(), key,
                                    static_cast<bool (*)(const PACKAGE&, const PACKAGE&)>(PredicateByName));
    if (package == m_Packages.end() || PredicateByName(key, *package))
        package = m_Packages.insert(package, key);
    package->total += length;
    return S_OK;
}

HRESULT PackageManifest::FindEntry(const std::string& name, ENTRY& entry) const {
    ENTRY key;
    key.name = name;
    auto found = std::lower_bound(m_Entries.begin(), m_Entries.end(), key,
                                  static_cast<bool (*)(const ENTRY&, const ENTRY&)>(PredicateByName));
    if (found == m_Entries.end() || PredicateByName(key, *found)) return E_FAIL;
    entry = *found;
    return S_OK;
}

HRESULT PackageManifest::FindPackage(const std::string& bin, PACKAGE& package) const {
    PACKAGE key{bin, 0, 0};
    auto found = std::lower_bound(m_Packages.begin(), m_Packages.end(), key,
                                  static_cast<bool (*)(const PACKAGE&, const PACKAGE&)>(PredicateByName));
    if (found == m_Packages.end() || PredicateByName(key, *found)) return E_FAIL;
    package = *found;
    return S_OK;
}

HRESULT PackageManifest::Load(const std::string& path, const signed char* cancel) {
    // Logged under the signature the one-argument Load has always had: callers and logs know it.
    static const char* const TAG = "HRESULT Quor::Common::PackageManifest::Load(const std::string &)";
    QUOR_LOG_TAG(Log::DEBUG, TAG, "(\"%s\")", path.c_str());
    UniqueFile file;
    HRESULT hr = OpenManifestFile(TAG, path, "rt", kMaxPackageManifestBytes, file);
    if (FAILED(hr)) return hr;

    // The file's entries in its order; sorted together with those held once the reading ends.
    std::vector<ENTRY> read;
    // Whether a name held or read so far repeats: the load then ends at that line and reports it alone.
    const auto repeated = [&] {
        std::vector<const char*> names;
        names.reserve(m_Entries.size() + read.size());
        for (const ENTRY& e : m_Entries) names.push_back(e.name.c_str());
        for (const ENTRY& e : read) names.push_back(e.name.c_str());
        return HasRepeatedName(names, [](const char* name) { return name; }, cancel);
    };
    const auto onLine = [&](int n, const std::string& line) {
        if (n == 1 || line.empty()) return S_OK;  // the magic line is not checked

        size_t commas[4];
        const size_t found = ManifestLines::FindCommas(line, commas);
        const std::string name = line.substr(0, found ? commas[0] : 0);
        const std::string bin =
            found >= 2 ? line.substr(commas[0] + 1, commas[1] - commas[0] - 1) : std::string();
        if (found < 4 || !IsValidPackagedName(name) || !IsValidRelativeName(bin)) {
            if (!repeated())
                QUOR_LOG_TAG(Log::ERROR, TAG, "Failure while parsing \"%s\" line %d.", path.c_str(), n);
            return E_FAIL;
        }
        const DWORD offset = ManifestLines::ParseDecimal(line.c_str() + commas[1] + 1);
        const DWORD length = ManifestLines::ParseDecimal(line.c_str() + commas[2] + 1);
        const DWORD value = ManifestLines::ParseDecimal(line.c_str() + commas[3] + 1);
        if (m_Entries.size() + read.size() >= kMaxManifestEntries) {
            if (!repeated())
                QUOR_LOG_TAG(Log::ERROR, TAG, "More than %zu entries in \"%s\" at line %d.",
                             kMaxManifestEntries, path.c_str(), n);
            return E_FAIL;
        }
        read.push_back({name, bin, offset, length, value});
        return RepeatDue(read.size()) && repeated() ? E_FAIL : S_OK;
    };
    hr = ManifestLines::ForEachLine(TAG, file.get(), path.c_str(), cancel, onLine);
    if (hr != E_ABORT) hr = AddSorted(TAG, cancel, read, hr);
    return CloseManifestFile(TAG, file, hr);
}

HRESULT PackageManifest::AddSorted(const char* tag, const signed char* cancel, std::vector<ENTRY>& read,
                                   HRESULT hr) {
    // Positions: the entries held first, then those read, in the file's order.
    const size_t held = m_Entries.size();
    std::vector<ENTRY> all = std::move(m_Entries);
    all.insert(all.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    std::vector<uint32_t> order;
    size_t duplicate = 0;
    const auto name = [](const ENTRY& e) { return e.name.c_str(); };
    if (OrderByName(all, name, cancel, order, duplicate) == E_ABORT) {
        all.resize(held);
        m_Entries.swap(all);
        QUOR_LOG_TAG(Log::ERROR, tag, "Cancellation request detected, aborting");
        return E_ABORT;
    }
    if (duplicate < all.size()) {
        // The load ends at the first line that repeats a name: what came before it stays.
        QUOR_LOG_TAG(Log::ERROR, tag, "Failed to add a file.");
        hr = E_FAIL;
    }
    const size_t taken = std::max(duplicate, held);
    AddToPackages(all.begin() + static_cast<ptrdiff_t>(held), all.begin() + static_cast<ptrdiff_t>(taken));
    m_Entries.clear();
    TakeInOrder(all, order, taken, m_Entries);
    return hr;
}

void PackageManifest::AddToPackages(std::vector<ENTRY>::const_iterator first,
                                    std::vector<ENTRY>::const_iterator last) {
    // The totals by bin (without regard to case); a bin keeps the spelling of its first entry in
    // the file, as adding the entries one by one would give it. A bin costs log(bins) to find.
    std::map<std::string, DWORD, StringHelper::CaseInsensitiveCompare> totals;
    for (auto e = first; e != last; ++e) totals.try_emplace(e->bin, 0).first->second += e->length;
    // Both are sorted by bin: merged, a record held takes the totals of its bin.
    std::vector<PACKAGE> merged;
    merged.reserve(m_Packages.size() + totals.size());
    auto held = m_Packages.begin();
    for (auto& [bin, total] : totals) {
        while (held != m_Packages.end() && CompareNames(held->bin, bin) < 0)
            merged.push_back(std::move(*held++));
        if (held != m_Packages.end() && CompareNames(held->bin, bin) == 0) {
            held->total += total;
            merged.push_back(std::move(*held++));
        } else {
            merged.push_back({bin, total, 0});
        }
    }
    merged.insert(merged.end(), std::make_move_iterator(held), std::make_move_iterator(m_Packages.end()));
    m_Packages.swap(merged);
}

HRESULT PackageManifest::Save(const std::string& path) {
    static const char* const TAG = "HRESULT Quor::Common::PackageManifest::Save(const std::string &)";
    QUOR_LOG_TAG(Log::DEBUG, TAG, "(\"%s\")", path.c_str());
    UniqueFile file;
    HRESULT hr = OpenManifestFile(TAG, path, "wt", 0, file);
    if (FAILED(hr)) return hr;
    FILE* const stream = file.get();

    errno = 0;
    if (fprintf(stream, "PKG1\n") < 0) {
        hr = LastErrorFailure(TAG);
        QUOR_LOG_TAG(Log::ERROR, TAG, "Failed to write magic string.");
    }
    for (size_t i = 0; i < m_Entries.size() && SUCCEEDED(hr); ++i) {
        const ENTRY& e = m_Entries[i];
        // Numbers are written signed, as the format has them; ParseDecimal reads them back whole.
        if (fprintf(stream, "%s,%s,%d,%d,%d\n", e.name.c_str(), e.bin.c_str(), static_cast<int>(e.offset),
                    static_cast<int>(e.length), static_cast<int>(e.value)) < 0) {
            hr = LastErrorFailure(TAG);
            QUOR_LOG_TAG(Log::ERROR, TAG, "Failed to write entry");
        }
    }
    return CloseManifestFile(TAG, file, hr);
}

}  // namespace Quor::Common
