#include "remote/PatchManifest.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "common/ConvertVersion.h"
#include "common/LastError.h"
#include "common/Log.h"
#include "common/LogRepeats.h"
#include "common/ManifestFile.h"
#include "common/NameOrder.h"
#include "common/ProjectName.h"
#include "common/RelativeName.h"
#include "foundation/CStd/CStdStrings.h"
#include "remote/ManifestLines.h"
#include "remote/ServerPaths.h"

namespace Quor::Common {

namespace {

using ENTRY = PatchManifest::ENTRY;

// The end of a load: the entries read (in the file's order, `lines` their line numbers) go sorted
// into `entries`, up to the first duplicate name. hr: the reading's result, returned unless a
// duplicate (E_FAIL) or a cancel (E_ABORT, nothing taken) comes first.
HRESULT TakeSorted(const char* tag, const char* where, const signed char* cancel, std::vector<ENTRY>& read,
                   const std::vector<int>& lines, HRESULT hr, std::vector<ENTRY>& entries) {
    size_t duplicate = 0;
    const auto name = [](const ENTRY& e) { return e.name.c_str(); };
    if (SortOnceByName(read, name, cancel, entries, duplicate) == E_ABORT) {
        QUOR_LOG_TAG(Log::ERROR, tag, "Cancellation request detected, aborting");
        return E_ABORT;
    }
    if (duplicate == read.size()) return hr;
    // The load ends at the first line that repeats a name: what came before it stays.
    QUOR_LOG_TAG(Log::ERROR, tag, "Duplicate entry for \"%s\" while parsing \"%s\" line %d.",
                 read[duplicate].name.c_str(), where, lines[duplicate]);
    return E_FAIL;
}

}  // namespace

bool PatchManifest::ENTRY::PredicateByName(const ENTRY& a, const ENTRY& b) {
    return Vorn::std_stricmp(a.name.c_str(), b.name.c_str()) < 0;
}

PatchManifest::PatchManifest()
    : m_SourceReleaseVersion(0xFFFFFFFF), m_DestinationReleaseVersion(0xFFFFFFFF) {}

HRESULT PatchManifest::AddEntry(const std::string& name, DWORD source, DWORD destination, DWORD size,
                                DWORD flags) {
    ENTRY entry{name, source, destination, size, flags};
    auto range = std::equal_range(m_Entries.begin(), m_Entries.end(), entry, ENTRY::PredicateByName);
    if (range.first != range.second) return E_FAIL;
    m_Entries.insert(range.first, std::move(entry));
    return S_OK;
}

HRESULT PatchManifest::Load(const std::string& path, const signed char* cancel) {
    // Logged under the signature the one-argument Load has always had: callers and logs know it.
    static const char* const TAG = "HRESULT Quor::Common::PatchManifest::Load(const std::string &)";
    QUOR_LOG_TAG(Log::DEBUG, TAG, "(\"%s\")", path.c_str());
    // A refused line is logged as often as the bound on a loop's repeated lines lets it.
    const Log::BoundedRepeats bounded;
    m_Entries.clear();
    UniqueFile file;
    HRESULT hr = OpenManifestFile(TAG, path, "rt", kMaxPatchManifestBytes, file);
    if (FAILED(hr)) return hr;

    // The entries in the order of the file, with their line numbers; sorted once at the end.
    std::vector<ENTRY> read;
    std::vector<int> lines;
    size_t entryLines = 0;  // refused ones too: each costs a log line
    const char* const where = path.c_str();
    // A line whose name is refused alone is reported once no line before it repeats a name: its
    // message waits here (line, name), in line order, until a look for a repeat says so.
    std::vector<std::pair<int, std::string>> refused;
    size_t refusedLines = 0;
    // Reports what was refused before line `before`; the rest, past a repeat, is never reported.
    const auto reportRefused = [&](int before) {
        for (const auto& [n, name] : refused)
            if (n < before)
                QUOR_LOG_TAG(Log::ERROR, TAG, "Invalid name \"%s\" while parsing \"%s\" line %d.",
                             name.c_str(), where, n);
        refused.clear();
    };
    // The line of the first name read so far that repeats an earlier one, INT_MAX when none does.
    const auto firstRepeat = [&] {
        std::vector<uint32_t> order;
        size_t first = 0;
        const auto name = [](const ENTRY& e) { return e.name.c_str(); };
        if (OrderByName(read, name, cancel, order, first) != S_OK || first >= read.size()) return INT_MAX;
        return lines[first];
    };
    // Whether a name read so far repeats: the load then ends at that line and reports it alone.
    const auto repeated = [&] {
        const int at = firstRepeat();
        reportRefused(at);
        return at != INT_MAX;
    };
    const auto onLine = [&](int n, const std::string& line) -> HRESULT {
        if (line.empty()) return S_OK;

        if (n == 1) {
            // The project name becomes a folder of remote paths: one plain folder name only.
            if (!IsValidProjectName(line)) {
                QUOR_LOG_TAG(Log::ERROR, TAG, "Invalid project name \"%s\" in \"%s\".", line.c_str(), where);
                return E_FAIL;
            }
            m_ProjectName = line;
            return S_OK;
        }

        if (n == 2) {
            const size_t comma = line.find(',');
            if (comma == std::string::npos) {
                QUOR_LOG_TAG(Log::ERROR, TAG, "Failure while parsing \"%s\" line %d.", where, n);
                return E_FAIL;
            }
            DWORD source = 0, destination = 0;
            HRESULT converted = ConvertVersion::ToNumber(line.substr(0, comma), source);
            if (FAILED(converted)) {
                QUOR_LOG_TAG(Log::ERROR, TAG, "Invalid src release version while parsing \"%s\" line %d.",
                             where, n);
                return converted;
            }
            if (FAILED(converted = ConvertVersion::ToNumber(line.substr(comma + 1), destination))) {
                QUOR_LOG_TAG(Log::ERROR, TAG, "Invalid dest release version while parsing \"%s\" line %d.",
                             where, n);
                return converted;
            }
            m_SourceReleaseVersion = source;
            m_DestinationReleaseVersion = destination;
            return S_OK;
        }

        // name,source,destination[,size[,flags]]
        size_t commas[4];
        const size_t found = ManifestLines::FindCommas(line, commas);
        if (found < 2) {
            if (!repeated()) QUOR_LOG_TAG(Log::ERROR, TAG, "Failure while parsing \"%s\" line %d.", where, n);
            return E_FAIL;
        }
        if (entryLines++ >= kMaxManifestEntries) {
            if (!repeated())
                QUOR_LOG_TAG(Log::ERROR, TAG, "More than %zu entries in \"%s\" at line %d.",
                             kMaxManifestEntries, where, n);
            return E_FAIL;
        }
        const std::string name = line.substr(0, commas[0]);
        if (!IsValidRelativeName(name)) {
            // Only this entry is refused: the file it names has no patch then, and the update
            // fetches it whole.
            refused.emplace_back(n, name);
            return RepeatDue(++refusedLines) && repeated() ? E_FAIL : S_OK;
        }
        const std::string sourceText = line.substr(commas[0] + 1, commas[1] - commas[0] - 1);
        const size_t destinationEnd = found >= 3 ? commas[2] : line.size();
        const std::string destinationText = line.substr(commas[1] + 1, destinationEnd - commas[1] - 1);
        DWORD source = 0, destination = 0;
        HRESULT converted = ConvertVersion::ToNumber(sourceText, source);
        if (FAILED(converted)) {
            if (!repeated())
                QUOR_LOG_TAG(Log::ERROR, TAG, "Invalid src version \"%s\" while parsing \"%s\" line %d.",
                             sourceText.c_str(), where, n);
            return converted;
        }
        if (FAILED(converted = ConvertVersion::ToNumber(destinationText, destination))) {
            if (!repeated())
                QUOR_LOG_TAG(Log::ERROR, TAG, "Invalid dest version \"%s\" while parsing \"%s\" line %d.",
                             destinationText.c_str(), where, n);
            return converted;
        }
        const DWORD size = found >= 3 ? ManifestLines::ParseDecimal(line.c_str() + commas[2] + 1) : 1;
        const DWORD flags = found >= 4 ? ManifestLines::ParseDecimal(line.c_str() + commas[3] + 1) : 0;
        read.push_back({name, source, destination, size, flags});
        lines.push_back(n);
        return RepeatDue(read.size()) && repeated() ? E_FAIL : S_OK;
    };
    hr = ManifestLines::ForEachLine(TAG, file.get(), where, cancel, onLine);
    if (!refused.empty()) reportRefused(hr == E_ABORT ? INT_MAX : firstRepeat());
    if (hr != E_ABORT) hr = TakeSorted(TAG, where, cancel, read, lines, hr, m_Entries);
    return CloseManifestFile(TAG, file, hr);
}

HRESULT PatchManifest::Save(const std::string& path) {
    static const char* const TAG = "HRESULT Quor::Common::PatchManifest::Save(const std::string &)";
    QUOR_LOG_TAG(Log::DEBUG, TAG, "(\"%s\")", path.c_str());
    UniqueFile file;
    HRESULT hr = OpenManifestFile(TAG, path, "wt", 0, file);
    if (FAILED(hr)) return hr;
    FILE* const stream = file.get();

    errno = 0;
    if (fprintf(stream, "%s\n", m_ProjectName.c_str()) < 0) {
        hr = LastErrorFailure(TAG);
        QUOR_LOG_TAG(Log::ERROR, TAG, "Failed to write project name.");
    } else if (fprintf(stream, "%s,%s\n", ConvertVersion::ToString(m_SourceReleaseVersion).c_str(),
                       ConvertVersion::ToString(m_DestinationReleaseVersion).c_str()) < 0) {
        hr = LastErrorFailure(TAG);
        QUOR_LOG_TAG(Log::ERROR, TAG, "Failed to write source and destination versions.");
    }
    for (size_t i = 0; i < m_Entries.size() && SUCCEEDED(hr); ++i) {
        const ENTRY& e = m_Entries[i];
        const std::string source = ConvertVersion::ToString(e.source),
                          destination = ConvertVersion::ToString(e.destination);
        if (fprintf(stream, "%s,%s,%s,%d,%d\n", e.name.c_str(), source.c_str(), destination.c_str(),
                    static_cast<int>(e.size), static_cast<int>(e.flags)) < 0) {
            hr = LastErrorFailure(TAG);
            QUOR_LOG_TAG(Log::ERROR, TAG, "Failed to write entry \"%s, %s, %s, %d, %d\".", e.name.c_str(),
                         source.c_str(), destination.c_str(), static_cast<int>(e.size),
                         static_cast<int>(e.flags));
        }
    }
    return CloseManifestFile(TAG, file, hr);
}

std::string GetRemoteFilePath(const std::string& project, const PatchManifest::ENTRY& entry) {
    std::string path;
    if (entry.flags & PatchManifest::FLAG_WHOLE_FILE) {
        path = ServerPaths::FilePath("", project, entry.destination, entry.name);
        if (entry.flags & PatchManifest::FLAG_ZLIB) path += ".compressed";
    } else {
        path = ServerPaths::PatchFilePath("", project, entry.destination, entry.source, entry.name);
        if (entry.flags & PatchManifest::FLAG_ZLIB) path += ".z";
    }
    if (entry.flags & PatchManifest::FLAG_LZMA) path += ".lzma2";
    return path;
}

}  // namespace Quor::Common
