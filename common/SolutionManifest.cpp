/*
 * Holds a solution's name and version plus a list of projects and a list of configurations, each
 * configuration naming some of the projects. It reads and writes them as a line-based text
 * manifest. Both lists are kept sorted by name without regard to case, and the binary searches in
 * AddProject, AddConfiguration and KnowsProjects rely on that order. Load reads, in this order, a
 * header (magic line, format version, solution name, solution version), a counted list of projects
 * and a counted list of configurations, and stops at the first step that fails. Save writes the
 * same sections in the same order. Projects must be present before any configuration that names
 * them, both when adding and when loading.
 */
#include "common/SolutionManifest.h"

#include <algorithm>
#include <cerrno>
#include <functional>

#include "common/ConvertVersion.h"
#include "common/LastError.h"
#include "common/Log.h"
#include "common/ManifestFile.h"
#include "common/NameOrder.h"
#include "common/ProjectName.h"
#include "common/TextFileHelper.h"
#include "foundation/CStd/CStdStrings.h"

namespace Quor::Common {

namespace File {
namespace {
// The first line of every manifest; LoadHeader compares it without regard to case.
const char* const MAGIC = "Quor Solution Manifest";
// LoadHeader rejects any file whose version line does not convert to exactly this value;
// SaveHeader writes it.
constexpr DWORD FILE_VERSION = 0x01000000;
// Longest line passed to TextFileHelper::ReadString for every string read from the manifest.
constexpr SIZE_T MAX_LINE = 1024;
}  // namespace
}  // namespace File

namespace {

// Case-insensitive comparison behind both name predicates, so "Core" and "core" count as the same
// name.
int CompareNames(const std::string& a, const std::string& b) {
    return Vorn::std_stricmp(a.c_str(), b.c_str());
}

// Reads a count line as the format has it: one line, taken as a decimal number (no number is 0).
HRESULT ReadCountLine(const char* tag, FILE* stream, int& count) {
    char line[1024];
    errno = 0;
    if (fgets(line, sizeof line, stream)) {
        // atoi takes the leading number: "3\n" gives 3, text without a leading number gives 0, and
        // a negative count makes the caller's loop run zero times.
        count = atoi(line);
        return S_OK;
    }
    // fgets returns null both at end of file and on a read error; either case becomes a failure
    // here.
    const HRESULT error = LastErrorFailure(tag);
    QUOR_LOG_TAG(Log::ERROR, tag, "fgets failed while reading project count");
    return error;
}

// The records read (in the file's order) go sorted by name into `sorted`, up to the first name
// that repeats an earlier one without regard to case; returns that one's position, read.size()
// when there is none.
template <typename Record>
size_t TakeSortedByName(std::vector<Record>& read, std::vector<Record>& sorted) {
    size_t repeated = 0;
    SortOnceByName(
        read, [](const Record& r) { return r.name.c_str(); }, nullptr, sorted, repeated);
    return repeated;
}

// Whether a name of the records read so far repeats an earlier one (see RepeatDue): the step then
// ends there and reports the repeat, not a fault of a later line.
template <typename Record>
bool NameRepeats(const std::vector<Record>& read) {
    return HasRepeatedName(
        read, [](const Record& r) { return r.name.c_str(); }, nullptr);
}

// The same check applied to a configuration's list of project names.
bool NameRepeats(const std::vector<std::string>& read) {
    return HasRepeatedName(
        read, [](const std::string& name) { return name.c_str(); }, nullptr);
}

}  // namespace

bool SolutionManifest::PROJECT::PredicateByName(const PROJECT& a, const PROJECT& b) {
    return CompareNames(a.name, b.name) < 0;
}

// Orders higher priority first, unlike the ascending name order.
bool SolutionManifest::PROJECT::PredicateByPriority(const PROJECT& a, const PROJECT& b) {
    return a.priority > b.priority;
}

bool SolutionManifest::CONFIGURATION::PredicateByName(const CONFIGURATION& a, const CONFIGURATION& b) {
    return CompareNames(a.name, b.name) < 0;
}

SolutionManifest::SolutionManifest() : m_Version(0xFFFFFFFF) {}

HRESULT SolutionManifest::AddProject(const std::string& name, DWORD version, DWORD priority, DWORD flags) {
    PROJECT project;
    project.name = name;
    project.version = version;
    project.priority = priority;
    project.flags = flags;
    // equal_range on the sorted list finds both any entry with the same name and the place to
    // insert it. Adding "core" when "Core" is present gives a non-empty range and E_FAIL, with
    // nothing logged.
    auto range = std::equal_range(m_Projects.begin(), m_Projects.end(), project, PROJECT::PredicateByName);
    if (range.first != range.second) return E_FAIL;
    // Inserting at range.first keeps m_Projects sorted by name.
    m_Projects.insert(range.first, std::move(project));
    return S_OK;
}

// Each name is found by binary search, so this depends on m_Projects being sorted; an empty list
// of names gives true.
bool SolutionManifest::KnowsProjects(const std::vector<std::string>& projects) const {
    PROJECT key;
    for (const std::string& projectName : projects) {
        key.name = projectName;
        if (!std::binary_search(m_Projects.begin(), m_Projects.end(), key, PROJECT::PredicateByName))
            return false;
    }
    return true;
}

HRESULT SolutionManifest::CheckProjects(const std::vector<std::string>& projects) const {
    static const char* const TAG =
        "HRESULT Quor::Common::SolutionManifest::AddConfiguration(const std::string &, "
        "const std::vector<std::string> &, DWORD)";
    // The error is logged only here, while KnowsProjects stays silent, which lets
    // LoadConfigurations decide whether to log.
    if (KnowsProjects(projects)) return S_OK;
    QUOR_LOG_TAG(Log::ERROR, TAG,
                 "Configuration references unknown project.  Add projects before configurations.");
    return E_FAIL;
}

HRESULT SolutionManifest::AddConfiguration(const std::string& name, const std::vector<std::string>& projects,
                                           DWORD flags) {
    // Unknown projects are checked before the duplicate-name test, so a configuration with both
    // faults fails with the logged unknown-project message.
    if (const HRESULT unknown = CheckProjects(projects); FAILED(unknown)) return unknown;
    CONFIGURATION configuration;
    configuration.name = name;
    configuration.flags = flags;
    auto range = std::equal_range(m_Configurations.begin(), m_Configurations.end(), configuration,
                                  CONFIGURATION::PredicateByName);
    if (range.first != range.second) return E_FAIL;
    // Project names are stored in the caller's order, whereas Load stores them sorted.
    configuration.projects = projects;
    m_Configurations.insert(range.first, std::move(configuration));
    return S_OK;
}

HRESULT SolutionManifest::Load(const std::string& path) {
    static const char* const TAG = "HRESULT Quor::Common::SolutionManifest::Load(const std::string &)";
    QUOR_LOG_TAG(Log::DEBUG, TAG, "(\"%s\")", path.c_str());
    // Both lists are emptied before the file is opened, so a failed load leaves them empty or
    // holding only what was read before the failure. m_Name and m_Version are not reset.
    m_Projects.clear();
    m_Configurations.clear();

    UniqueFile file;
    HRESULT hr = OpenManifestFile(TAG, path, "rt", kMaxSolutionManifestBytes, file);
    if (FAILED(hr)) return hr;
    FILE* const stream = file.get();

    // Each step runs only when the one before it succeeded, and hr keeps the first failing code.
    if (FAILED(hr = LoadHeader(stream))) {
        QUOR_LOG_TAG(Log::ERROR, TAG, "Failed to load header");
    } else if (FAILED(hr = LoadProjects(stream))) {
        QUOR_LOG_TAG(Log::ERROR, TAG, "Failed to load projects");
    } else if (FAILED(hr = LoadConfigurations(stream))) {
        QUOR_LOG_TAG(Log::ERROR, TAG, "Failed to load configurations");
    } else {
        QUOR_LOG_TAG(Log::DEBUG, TAG, "Succeeded");
    }

    // The load result is handed to CloseManifestFile, and its result is what Load returns.
    return CloseManifestFile(TAG, file, hr);
}

HRESULT SolutionManifest::LoadHeader(FILE* const stream) {
    static const char* const TAG = "HRESULT Quor::Common::SolutionManifest::LoadHeader(FILE *const)";
    std::string line;
    HRESULT hr = TextFileHelper::ReadString(stream, line, File::MAX_LINE);
    if (FAILED(hr)) {
        QUOR_LOG_TAG(Log::ERROR, TAG, "Failure while getting magic string");
        return hr;
    }
    if (Vorn::std_stricmp(line.c_str(), File::MAGIC) != 0) {
        QUOR_LOG_TAG(Log::ERROR, TAG, "Magic string does not match");
        return E_FAIL;
    }
    if (FAILED(hr = TextFileHelper::ReadString(stream, line, File::MAX_LINE))) {
        QUOR_LOG_TAG(Log::ERROR, TAG, "Failure while getting file version string");
        return hr;
    }
    DWORD fileVersion = 0;
    if (FAILED(hr = ConvertVersion::ToNumber(line, fileVersion))) {
        QUOR_LOG_TAG(Log::ERROR, TAG, "Invalid format for file version string");
        return hr;
    }
    if (fileVersion != File::FILE_VERSION) {
        QUOR_LOG_TAG(Log::ERROR, TAG, "File version mismatch");
        return E_FAIL;
    }
    // The name is read straight into m_Name, so m_Name changes even when a later header line
    // fails.
    if (FAILED(hr = TextFileHelper::ReadString(stream, m_Name, File::MAX_LINE))) {
        QUOR_LOG_TAG(Log::ERROR, TAG, "Failed to read solution name");
        return hr;
    }
    if (!IsValidProjectName(m_Name)) {
        QUOR_LOG_TAG(Log::ERROR, TAG, "Invalid solution name \"%s\"", m_Name.c_str());
        return E_FAIL;
    }
    if (FAILED(hr = TextFileHelper::ReadString(stream, line, File::MAX_LINE))) {
        QUOR_LOG_TAG(Log::ERROR, TAG, "Failure while getting solutino version string");
        return hr;
    }
    if (FAILED(hr = ConvertVersion::ToNumber(line, m_Version))) {
        QUOR_LOG_TAG(Log::ERROR, TAG, "Invalid format for solution version string");
        return hr;
    }
    return S_OK;
}

HRESULT SolutionManifest::LoadProjects(FILE* const stream) {
    static const char* const TAG = "HRESULT Quor::Common::SolutionManifest::LoadProjects(FILE *const)";
    int count = 0;
    // A count line that cannot be read fails this step before any project is read.
    if (const HRESULT error = ReadCountLine(TAG, stream, count); FAILED(error)) return error;
    // The projects in the file's order, sorted once they are read. The count only bounds the loop:
    // a file that ends early fails on its first missing line.
    std::vector<PROJECT> read;
    HRESULT hr = S_OK;
    // The loop stops at the first failing record; records read before it stay in read and still
    // reach m_Projects below.
    for (int i = 0; i < count && SUCCEEDED(hr); ++i) {
        PROJECT project;
        const char* fault = nullptr;
        if (FAILED(hr = TextFileHelper::ReadString(stream, project.name, File::MAX_LINE))) {
            fault = "Failed to read project name";
        } else if (!IsValidProjectName(project.name)) {
            // An invalid name is logged only when no earlier project repeats a name, since that
            // repeat is reported after the loop as "Failed to add project".
            if (!NameRepeats(read))
                QUOR_LOG_TAG(Log::ERROR, TAG, "Invalid project name \"%s\"", project.name.c_str());
            hr = E_FAIL;
        } else if (FAILED(hr = TextFileHelper::ReadVersion(stream, project.version))) {
            fault = "Failed to read project version";
        } else if (FAILED(hr = TextFileHelper::ReadDWORD(stream, project.priority))) {
            fault = "Failed to read priority";
        } else if (FAILED(hr = TextFileHelper::ReadDWORD(stream, project.flags))) {
            fault = "Failed to read flags";
        } else {
            read.push_back(std::move(project));
            // The repeat check runs only when RepeatDue allows it; a repeat it does not catch is
            // found after the loop by TakeSortedByName.
            if (RepeatDue(read.size()) && NameRepeats(read)) break;
        }
        // Read faults follow the same rule and are not logged when an earlier name repeats.
        if (fault && !NameRepeats(read)) QUOR_LOG_TAG(Log::ERROR, TAG, "%s", fault);
    }
    // A name already read ends the list there, as adding the projects one by one would.
    const size_t repeated = TakeSortedByName(read, m_Projects);
    // Example: names Alpha, beta, ALPHA. The third repeats the first, so repeated is 2, which is
    // below 3, and the step fails.
    if (repeated < read.size()) {
        QUOR_LOG_TAG(Log::ERROR, TAG, "Failed to add project");
        return E_FAIL;
    }
    // With no repeat, hr is S_OK or the first read failure, and a failure then stops Load.
    return hr;
}

HRESULT SolutionManifest::LoadConfigurations(FILE* const stream) {
    static const char* const TAG = "HRESULT Quor::Common::SolutionManifest::LoadConfigurations(FILE *const)";
    int count = 0;
    if (const HRESULT error = ReadCountLine(TAG, stream, count); FAILED(error)) return error;
    // The configurations in the file's order, sorted once they are read.
    std::vector<CONFIGURATION> read;
    HRESULT hr = S_OK;
    // Each configuration is read whole before its name is compared with those before it: a fault
    // of its lines is reported unless a configuration before it repeats a name.
    const std::function<bool()> earlierRepeats = [&read] { return NameRepeats(read); };
    for (int i = 0; i < count && SUCCEEDED(hr); ++i) {
        CONFIGURATION configuration;
        if (FAILED(hr = LoadConfiguration(stream, configuration, earlierRepeats))) break;
        // Names are checked against m_Projects, so LoadProjects must already have filled it; an
        // unknown name ends the list with E_FAIL.
        if (!KnowsProjects(configuration.projects)) {
            hr = E_FAIL;
            // When an earlier name repeats, the loop ends without a message here, leaving the
            // repeat to be reported after the loop.
            if (earlierRepeats()) break;
            // Called only for its log message, since hr is already E_FAIL.
            CheckProjects(configuration.projects);
            QUOR_LOG_TAG(Log::ERROR, TAG, "Failed to add configuration");
            break;
        }
        read.push_back(std::move(configuration));
        if (RepeatDue(read.size()) && NameRepeats(read)) break;
    }
    const size_t repeated = TakeSortedByName(read, m_Configurations);
    if (repeated < read.size()) {
        QUOR_LOG_TAG(Log::ERROR, TAG, "Failed to add configuration");
        return E_FAIL;
    }
    return hr;
}

HRESULT SolutionManifest::LoadConfiguration(FILE* const stream, CONFIGURATION& configuration,
                                            const std::function<bool()>& earlierRepeats) {
    // Its messages are those of the step that reads the configurations, under that step's tag.
    static const char* const TAG = "HRESULT Quor::Common::SolutionManifest::LoadConfigurations(FILE *const)";
    // A fault is reported unless a configuration before this one repeats a name (see LoadConfigurations).
    const auto report = [&earlierRepeats](const char* fault) {
        if (!earlierRepeats()) QUOR_LOG_TAG(Log::ERROR, TAG, "%s", fault);
    };
    DWORD projectCount = 0;
    // Lines are read in the order the format sets: name, flags, project count, then that many
    // project names.
    HRESULT hr = TextFileHelper::ReadString(stream, configuration.name, File::MAX_LINE);
    if (FAILED(hr)) {
        report("Failed to read name");
        return hr;
    }
    // Project names inside a configuration are not validated here; LoadConfigurations checks them
    // against the loaded projects.
    if (!IsValidProjectName(configuration.name)) {
        if (!earlierRepeats())
            QUOR_LOG_TAG(Log::ERROR, TAG, "Invalid configuration name \"%s\"", configuration.name.c_str());
        return E_FAIL;
    }
    if (FAILED(hr = TextFileHelper::ReadDWORD(stream, configuration.flags))) {
        report("Failed to read flags");
        return hr;
    }
    if (FAILED(hr = TextFileHelper::ReadDWORD(stream, projectCount))) {
        report("Failed to read project count");
        return hr;
    }
    // The count only bounds the loop: a file that ends early fails on its first missing line.
    std::vector<std::string> read;
    for (DWORD j = 0; j < projectCount; ++j) {
        std::string project;
        if (FAILED(hr = TextFileHelper::ReadString(stream, project, File::MAX_LINE))) {
            // A read failure ends the list; hr stays failed and is returned unless the names read
            // so far contain a repeat.
            if (!NameRepeats(read)) report("Failed to read name of project in configuration");
            break;
        }
        read.push_back(std::move(project));
        if (RepeatDue(read.size()) && NameRepeats(read)) break;
    }
    // Sorted without regard to case; a name already read ends the list there.
    size_t repeated = 0;
    SortOnceByName(
        read, [](const std::string& name) { return name.c_str(); }, nullptr, configuration.projects,
        repeated);
    // Example: names App, Tools, app. The third repeats the first, so repeated is 2, which is
    // below 3, and the configuration fails as a duplicate.
    if (repeated < read.size()) {
        report("Duplicate project in configuration");
        return E_FAIL;
    }
    return hr;
}

HRESULT SolutionManifest::Save(const std::string& path) {
    static const char* const TAG = "HRESULT Quor::Common::SolutionManifest::Save(const std::string &)";
    QUOR_LOG_TAG(Log::DEBUG, TAG, "(\"%s\")", path.c_str());
    UniqueFile file;
    // Save uses the same open and close helpers as Load, in write mode, and its sections write
    // lines in the order Load reads them.
    HRESULT hr = OpenManifestFile(TAG, path, "wt", 0, file);
    if (FAILED(hr)) return hr;
    FILE* const stream = file.get();

    if (FAILED(hr = SaveHeader(stream))) {
        QUOR_LOG_TAG(Log::ERROR, TAG, "Failed to save header");
    } else if (FAILED(hr = SaveProjects(stream))) {
        QUOR_LOG_TAG(Log::ERROR, TAG, "Failed to save projects");
    } else if (FAILED(hr = SaveConfigurations(stream))) {
        QUOR_LOG_TAG(Log::ERROR, TAG, "Failed to save configurations");
    } else {
        QUOR_LOG_TAG(Log::DEBUG, TAG, "Succeeded");
    }

    return CloseManifestFile(TAG, file, hr);
}

HRESULT SolutionManifest::SaveHeader(FILE* const stream) {
    static const char* const TAG = "HRESULT Quor::Common::SolutionManifest::SaveHeader(FILE *const)";
    // A saved file starts with MAGIC and FILE_VERSION, the two values LoadHeader checks.
    HRESULT hr = TextFileHelper::WriteString(stream, File::MAGIC);
    if (FAILED(hr)) {
        QUOR_LOG_TAG(Log::ERROR, TAG, "Failure while writing magic string");
        return hr;
    }
    if (FAILED(hr = TextFileHelper::WriteVersion(stream, File::FILE_VERSION))) {
        QUOR_LOG_TAG(Log::ERROR, TAG, "Failure while writing file version");
        return hr;
    }
    // m_Name and m_Version are written as they stand, including the constructor's initial version
    // when nothing was loaded.
    if (FAILED(hr = TextFileHelper::WriteString(stream, m_Name))) {
        QUOR_LOG_TAG(Log::ERROR, TAG, "Failed to write solution name");
        return hr;
    }
    if (FAILED(hr = TextFileHelper::WriteVersion(stream, m_Version))) {
        QUOR_LOG_TAG(Log::ERROR, TAG, "Failure while writing solutino version string");
        return hr;
    }
    return S_OK;
}

HRESULT SolutionManifest::SaveProjects(FILE* const stream) {
    static const char* const TAG = "HRESULT Quor::Common::SolutionManifest::SaveProjects(FILE *const)";
    // The count comes first because LoadProjects reads it to bound its loop; the list is already
    // sorted, so projects are saved in name order.
    HRESULT hr = TextFileHelper::WriteDWORD(stream, static_cast<DWORD>(m_Projects.size()));
    if (FAILED(hr)) {
        QUOR_LOG_TAG(Log::ERROR, TAG, "Failed to write project count");
        return hr;
    }
    // Fields are written in the order LoadProjects reads them: name, version, priority, flags.
    for (const PROJECT& project : m_Projects) {
        if (FAILED(hr = TextFileHelper::WriteString(stream, project.name))) {
            QUOR_LOG_TAG(Log::ERROR, TAG, "Failed to write project name");
            return hr;
        }
        if (FAILED(hr = TextFileHelper::WriteVersion(stream, project.version))) {
            QUOR_LOG_TAG(Log::ERROR, TAG, "Failed to write project version");
            return hr;
        }
        if (FAILED(hr = TextFileHelper::WriteDWORD(stream, project.priority))) {
            QUOR_LOG_TAG(Log::ERROR, TAG, "Failed to write priority");
            return hr;
        }
        if (FAILED(hr = TextFileHelper::WriteDWORD(stream, project.flags))) {
            QUOR_LOG_TAG(Log::ERROR, TAG, "Failed to write flags");
            return hr;
        }
    }
    return S_OK;
}

HRESULT SolutionManifest::SaveConfigurations(FILE* const stream) {
    static const char* const TAG = "HRESULT Quor::Common::SolutionManifest::SaveConfigurations(FILE *const)";
    HRESULT hr = TextFileHelper::WriteDWORD(stream, static_cast<DWORD>(m_Configurations.size()));
    if (FAILED(hr)) {
        QUOR_LOG_TAG(Log::ERROR, TAG, "Failed to write configuration count");
        return hr;
    }
    for (const CONFIGURATION& configuration : m_Configurations) {
        if (FAILED(hr = TextFileHelper::WriteString(stream, configuration.name))) {
            QUOR_LOG_TAG(Log::ERROR, TAG, "Failed to write name");
            return hr;
        }
        if (FAILED(hr = TextFileHelper::WriteDWORD(stream, configuration.flags))) {
            QUOR_LOG_TAG(Log::ERROR, TAG, "Failed to write flags");
            return hr;
        }
        // The per-configuration project count comes before the names, matching the order
        // LoadConfiguration reads.
        if (FAILED(
                hr = TextFileHelper::WriteDWORD(stream, static_cast<DWORD>(configuration.projects.size())))) {
            QUOR_LOG_TAG(Log::ERROR, TAG, "Failed to write project count");
            return hr;
        }
        for (const std::string& project : configuration.projects) {
            if (FAILED(hr = TextFileHelper::WriteString(stream, project))) {
                QUOR_LOG_TAG(Log::ERROR, TAG, "Failed to write name of project in configuration");
                return hr;
            }
        }
    }
    return S_OK;
}

}  // namespace Quor::Common
