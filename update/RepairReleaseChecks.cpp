// Repair::Execute: the completeness checks of project and solution releases, before the deletion.
#include <algorithm>

#include "common/ConvertVersion.h"
#include "common/Log.h"
#include "install/SolutionWithdrawal.h"
#include "remote/ReleaseManifestPaths.h"
#include "update/RepairExecute.h"
#include "update/SortedKeys.h"

namespace Quor::User::Repair {

namespace {

// Inserts value into a list kept sorted and free of duplicates, so the list must already be
// sorted. The sorting lets CheckSolutionReleases find valid projects with binary_search.
template <typename T>
void InsertSorted(std::vector<T>& list, const T& value) {
    const auto at = std::lower_bound(list.begin(), list.end(), value);
    if (at == list.end() || *at != value) list.insert(at, value);
}

}  // namespace

// Runs after the walk. A project release whose S_OK was found counts as valid only when its
// manifest loads and CheckFiles validated every listed entry in the stored form that entry names.
// Invalid releases are then withdrawn. CheckSolutionReleases reads m_ValidProjects, so this must
// run first.
HRESULT Execute::CheckProjectReleases() {
    for (const Release& release : m_CompleteProjects) {
        const std::string& project = release.first;
        const std::string version = Common::ConvertVersion::ToString(release.second);
        if (Report(project)) return E_ABORT;
        QUOR_LOG(Log::DEBUG, "Checking project %s v.%s", project.c_str(), version.c_str());
        const Common::ReleaseManifest* manifest = nullptr;
        if (FAILED(m_Cache.Get(project, release.second, manifest))) {
            // Its deploy folder goes as a tree: the release is not complete any longer.
            QUOR_LOG(Log::DEBUG, "Failed to find release manifest: %s, %s", project.c_str(), version.c_str());
            InsertSorted(m_InvalidProjects, release);
            continue;
        }
        bool complete = true;
        for (const Common::ReleaseManifest::ENTRY& entry : manifest->m_Entries) {
            if (Common::IsCancelRequested(m_Progress.GetCancelFlag())) return E_ABORT;
            std::string path;
            Common::GetLocalFilePath(path, project, release.second, entry);
            // The first character of the local path is dropped to form the key that m_Validated is
            // searched with.
            const std::string key = path.substr(1);
            // The first missing or wrongly stored entry fails the release, and the remaining
            // entries are not looked at.
            if (!SortedKeys::Contains(m_Validated, key)) {
                QUOR_LOG(Log::DEBUG, "Failed to find \"%s\".  Project not ok: %s, %s", key.c_str(), project.c_str(),
                         version.c_str());
                complete = false;
                break;
            }
            if (!m_StoredForms.Serves(key, entry)) {
                QUOR_LOG(Log::DEBUG, "\"%s\" is kept in another stored form.  Project not ok: %s, %s", key.c_str(),
                         project.c_str(), version.c_str());
                complete = false;
                break;
            }
        }
        if (!complete) {
            InsertSorted(m_InvalidProjects, release);
            continue;
        }
        QUOR_LOG(Log::DEBUG, "Project is ok: %s, %s", project.c_str(), version.c_str());
        InsertSorted(m_ValidProjects, release);
    }
    HRESULT kept = S_OK;  // the first release that keeps its mark; the others are still withdrawn
    // Every invalid release is withdrawn, even after one withdrawal fails, and the call returns
    // the first failure.
    for (const Release& release : m_InvalidProjects) {
        const std::string version = Common::ConvertVersion::ToString(release.second);
        if (Report(release.first)) return E_ABORT;
        QUOR_LOG(Log::DEBUG, "Deleting S_OK from %s v.%s", release.first.c_str(), version.c_str());
        // The complete solution releases over it lose their marks first (the check of solution
        // releases below would take them too, but a stop between the two must not leave them).
        const HRESULT hr =
            WithdrawProjectRelease({release.first, release.second}, m_Discover.m_Parameters.m_LocalFileSystem);
        if (FAILED(hr)) {
            QUOR_LOG(Log::ERROR, "Failed to withdraw %s v.%s", release.first.c_str(), version.c_str());
            if (SUCCEEDED(kept)) kept = hr;
        }
    }
    return kept;
}

// Runs after CheckProjectReleases. A solution release with its S_OK stays complete only when its
// information loads, every project release it names is in m_ValidProjects, and every deploy file
// its projects provide was validated. Otherwise its S_OK is deleted.
HRESULT Execute::CheckSolutionReleases() {
    HRESULT kept = S_OK;  // the first release that keeps its mark; the others are still withdrawn
    for (const Release& release : m_CompleteSolutions) {
        const std::string& solution = release.first;
        const std::string version = Common::ConvertVersion::ToString(release.second);
        if (Report(solution)) return E_ABORT;
        QUOR_LOG(Log::DEBUG, "Checking solution %s v.%s", solution.c_str(), version.c_str());
        bool valid = true;
        const std::shared_ptr<InstalledSolutionInfo> info = m_Solutions.Get(solution, release.second);
        if (!info) {
            QUOR_LOG(Log::DEBUG, "Failed to load solution information.  Solution will be marked invalid: \"%s\", %s",
                     solution.c_str(), version.c_str());
            valid = false;
        }
        // valid is tested before info is used, so a missing info is never dereferenced.
        for (size_t i = 0; valid && i < info->m_Projects.size(); ++i) {
            if (Common::IsCancelRequested(m_Progress.GetCancelFlag())) return E_ABORT;
            const Common::SolutionManifest::PROJECT& project = info->m_Projects[i];
            if (!std::binary_search(m_ValidProjects.begin(), m_ValidProjects.end(), Release(project.name, project.version))) {
                QUOR_LOG(Log::DEBUG, "Project \"%s\", %s is not valid, so solution not ok: %s, %s", project.name.c_str(),
                         Common::ConvertVersion::ToString(project.version).c_str(), solution.c_str(), version.c_str());
                valid = false;
            }
        }
        // Every file the configuration places in the deploy folder must still be there and sound.
        if (valid) {
            const SolutionFiles& files = GetSolutionFiles(solution, release.second);
            // The key is built the way CheckFiles builds it: the deploy folder's relative path
            // plus the file's name.
            const std::string deploy = "solutions/" + solution + "/releases/" + version + "/deploy/";
            if (FAILED(files.m_hr)) valid = false;
            for (size_t i = 0; valid && i < files.m_Files.size(); ++i) {
                if (Common::IsCancelRequested(m_Progress.GetCancelFlag())) return E_ABORT;
                const std::string key = deploy + files.m_Files[i].name;
                if (!SortedKeys::Contains(m_Validated, key)) {
                    QUOR_LOG(Log::DEBUG, "Failed to find \"%s\".  Solution not ok: %s, %s", key.c_str(),
                             solution.c_str(), version.c_str());
                    valid = false;
                }
            }
        }
        if (valid) {
            QUOR_LOG(Log::DEBUG, "Validated solution: \"%s\", %s", solution.c_str(), version.c_str());
            continue;
        }
        // MarkStands returning false means the mark is already gone. A failed DeleteMark is kept
        // as the first failure while the remaining solutions are still checked.
        const std::string mark = m_Root + "/solutions/" + solution + "/releases/" + version + "/S_OK";
        if (!MarkStands(mark)) continue;  // it went with a project release under it
        QUOR_LOG(Log::DEBUG, "Deleting S_OK from solution %s v.%s", solution.c_str(), version.c_str());
        const HRESULT hr = DeleteMark(mark);
        if (FAILED(hr) && SUCCEEDED(kept)) kept = hr;
    }
    return kept;
}

}  // namespace Quor::User::Repair
