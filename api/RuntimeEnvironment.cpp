/*
 * Works out, from the working folder, whether the process runs in a project or a solution release,
 * with its name and version. It then loads the release manifests that apply: one for a project, or
 * one per gathered project for a solution. Afterwards it builds a case-insensitive map from file
 * names to the manifest entry that provides them. The constructor always builds the map after the
 * attempt, so a failed or disabled load leaves a map of whatever manifests were loaded.
 * FindBestPath turns one entry into a path on disk, according to where the entry is placed.
 */
#include "api/RuntimeEnvironment.h"

#include <algorithm>

#include "common/ConfigurationManifest.h"
#include "common/ConvertVersion.h"
#include "common/EntryPlacement.h"
#include "common/LocalRootFolder.h"
#include "common/Log.h"
#include "common/SolutionManifest.h"
#include "common/SolutionManifestHelper.h"
#include "common/StringHelper.h"
#include "foundation/CStd/CStdPaths.h"

namespace Quor::API::Impl {

using Quor::Common::ConvertVersion;
using Quor::Common::ReleaseManifest;
using Quor::Log::DEBUG;
using Quor::Log::ERROR;
using Quor::Log::VERBOSE;
using Quor::Log::WARNING;

namespace {

// Keys are lowercased after FixPathString, so "Data/A.TXT" and "data/a.txt" find the same entry.
std::string NormalisedKey(const std::string& path) {
    std::string key = Quor::Common::StringHelper::FixPathString(path);
    Quor::Common::StringHelper::ToLower(key);
    return key;
}

}  // namespace

// Reports through hr. Loading being disabled leaves S_OK. A working folder that cannot be read
// stays empty, and Determine then fails with E_FAIL.
RuntimeEnvironment::RuntimeEnvironment(HRESULT& hr, Quor::Common::ReleaseManifestCache& cache,
                                       bool loadingDisabled)
    : m_FileMap(100), m_Cache(cache) {
    QUOR_LOG(VERBOSE, "()");
    hr = S_OK;
    char buffer[1024] = {};
    std::string workingFolder;
    if (Vorn::std_getcwd(sizeof(buffer), buffer) != nullptr) workingFolder = buffer;
    // Backslashes become slashes, so the keyword searches below also match paths written with
    // backslashes.
    std::replace(workingFolder.begin(), workingFolder.end(), '\\', '/');

    if (loadingDisabled) {
        QUOR_LOG(WARNING, "Quor File loading is disabled.");
    } else {
        hr = Determine(workingFolder);
    }
    // Runs even after a failed Determine; manifests loaded before the failure still enter the map.
    GenerateFileMap();
}

HRESULT RuntimeEnvironment::Determine(const std::string& workingFolder) {
    size_t nameStart = std::string::npos;
    // rfind takes the last occurrence, and "projects/" is tried before "solutions/". So
    // "/x/solutions/s/projects/p/releases/1/bin" is project p.
    const size_t projects = workingFolder.rfind("projects/");
    if (projects != std::string::npos) {
        m_Kind = KIND_PROJECT;
        // 9 is the length of "projects/"; the name starts right after it.
        nameStart = projects + 9;
    } else {
        const size_t solutions = workingFolder.rfind("solutions/");
        if (solutions == std::string::npos) {
            QUOR_LOG(WARNING, "Did not find keywords \"projects\" or \"solutions\" in path");
            return E_FAIL;
        }
        m_Kind = KIND_SOLUTION;
        // 10 is the length of "solutions/".
        nameStart = solutions + 10;
    }
    // Covers a folder that ends right after the keyword, leaving no room for a name.
    if (nameStart >= workingFolder.size()) {
        QUOR_LOG(ERROR, "Incomplete path");
        return E_FAIL;
    }

    HRESULT hr = E_FAIL;
    std::string versionText;
    // The name must be followed by '/'. Otherwise hr stays E_FAIL and no version is read.
    const size_t nameEnd = workingFolder.find('/', nameStart);
    if (nameEnd != std::string::npos) {
        m_Name = workingFolder.substr(nameStart, nameEnd - nameStart);
        // Example: "/w/projects/game/releases/1.2.3/bin" gives name "game" and version text
        // "1.2.3". The version runs to the next '/' or to the end.
        const size_t releases = workingFolder.find("releases/", nameEnd);
        if (releases != std::string::npos) {
            const size_t versionStart = releases + 9;
            const size_t versionEnd = workingFolder.find('/', versionStart);
            versionText = workingFolder.substr(versionStart, versionEnd == std::string::npos
                                                                 ? std::string::npos
                                                                 : versionEnd - versionStart);
        }
        if (!m_Name.empty() && !versionText.empty()) hr = ConvertVersion::ToNumber(versionText, m_Version);
    }
    if (FAILED(hr)) {
        QUOR_LOG(ERROR, "Failed to determine name and version");
        return hr;
    }

    // Folder paths use the version as ToString writes it back, not the text found in the working
    // folder.
    const std::string version = ConvertVersion::ToString(m_Version);
    const std::string root = Quor::Common::LocalRootFolder::Get();
    return m_Kind == KIND_PROJECT ? LoadProject(root, version) : LoadSolution(root, version);
}

// A manifest is kept only when it loads. failureFormat takes the path as its single %s.
HRESULT RuntimeEnvironment::LoadReleaseManifest(const std::string& path, const char* failureFormat) {
    auto manifest = std::make_unique<ReleaseManifest>();
    const HRESULT hr = manifest->Load(path, nullptr);
    if (FAILED(hr)) {
        QUOR_LOG(ERROR, failureFormat, path.c_str());
        return hr;
    }
    m_Manifests.push_back(std::move(manifest));
    return S_OK;
}

HRESULT RuntimeEnvironment::LoadProject(const std::string& root, const std::string& versionText) {
    const std::string release = root + "/projects/" + m_Name + "/releases/" + versionText;
    m_DeployFolder = release + "/deploy";
    return LoadReleaseManifest(release + "/releasemanifest", "Failure to load project manifest \"%s\".");
}

// The deploy folder comes from the solution's release, while each project's manifest is read from
// that project's own release folder.
HRESULT RuntimeEnvironment::LoadSolution(const std::string& root, const std::string& versionText) {
    const std::string release = root + "/solutions/" + m_Name + "/releases/" + versionText;
    m_DeployFolder = release + "/deploy";

    Quor::Common::SolutionManifest solution;
    const std::string solutionPath = release + "/solutionmanifest";
    HRESULT hr = solution.Load(solutionPath);
    if (FAILED(hr)) {
        QUOR_LOG(ERROR, "Failure to load solution manifest \"%s\".", solutionPath.c_str());
        return hr;
    }
    Quor::Common::ConfigurationManifest configuration;
    const std::string configurationPath = release + "/configurationmanifest";
    hr = configuration.Load(configurationPath);
    if (FAILED(hr)) {
        QUOR_LOG(ERROR, "Failure to load configuration manifest \"%s\".", configurationPath.c_str());
        return hr;
    }
    std::vector<Quor::Common::SolutionManifest::PROJECT> projects;
    hr = Quor::Common::SolutionManifestHelper::GatherProjects(configuration, solution, projects);
    if (FAILED(hr)) {
        QUOR_LOG(ERROR, "Failed to gather projects");
        return hr;
    }
    // stable_sort keeps the gathered order among equal priorities. Order decides which manifest
    // supplies a duplicated file name in GenerateFileMap.
    std::stable_sort(projects.begin(), projects.end(), Quor::Common::SolutionManifest::PROJECT::PredicateByPriority);
    for (const auto& project : projects) {
        const std::string path = root + "/projects/" + project.name + "/releases/" +
                                 ConvertVersion::ToString(project.version) + "/releasemanifest";
        hr = LoadReleaseManifest(path, "Failure to load manifest \"%s\".");
        // Stops at the first failure; the manifests loaded so far stay and go into the map.
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

void RuntimeEnvironment::GenerateFileMap() {
    QUOR_LOG(DEBUG, "start building file map");
    // Manifests are walked from last to first and later assignments overwrite earlier ones, so for
    // a name in manifests [A, B] the entry from A is kept.
    for (auto manifest = m_Manifests.rbegin(); manifest != m_Manifests.rend(); ++manifest) {
        for (const auto& entry : (*manifest)->m_Entries)
            m_FileMap[NormalisedKey(entry.name)] = ManifestData{manifest->get(), &entry};
    }
    QUOR_LOG(DEBUG, "done building file map");
}

// Returns nullptr for an unknown name; otherwise a pointer into the map, which lasts as long as
// the map is not rebuilt.
const ManifestData* RuntimeEnvironment::GetManifestData(const std::string& path) const {
    const auto found = m_FileMap.find(NormalisedKey(path));
    return found == m_FileMap.end() ? nullptr : &found->second;
}

namespace Helper {

// A null manifest or entry leaves path untouched. Managed entries get ManagedFilePath under the
// project, archived ones go under filearchives/<version>/, and any other entry is looked for in
// the deploy folder.
void FindBestPath(const RuntimeEnvironment& environment, const ReleaseManifest* manifest,
                  const ReleaseManifest::ENTRY* entry, std::string& path) {
    if (entry == nullptr || manifest == nullptr) return;
    const std::string version = ConvertVersion::ToString(entry->version);
    const Quor::Common::EntryPlace place = Quor::Common::PlaceOf(*entry);
    if (place == Quor::Common::EntryPlace::kManaged) {
        path = Quor::Common::ManagedFilePath(
            Quor::Common::LocalRootFolder::Get() + "/projects/" + manifest->m_ProjectName, *entry);
    } else if (place == Quor::Common::EntryPlace::kArchived) {
        path = Quor::Common::LocalRootFolder::Get() + "/projects/" + manifest->m_ProjectName + "/filearchives/" +
               version + "/" + entry->name;
    } else {
        path = environment.GetDeployFolder() + "/" + entry->name;
    }
}

}  // namespace Helper

}  // namespace Quor::API::Impl
