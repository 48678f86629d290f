/*
 * Answers questions about the installed tree under the local root: which project and solution
 * folders exist, which of their release folders hold a valid version, and which manifests those
 * releases carry. It also creates the skeleton folders of a project or solution. One Kind table
 * per kind of thing supplies the folder, the path lookup and the log words, so one private routine
 * serves both kinds. Each public function passes its own __PRETTY_FUNCTION__ as the log tag. The
 * enumerations change the process working folder and list it with FindFiles("*"), so they depend
 * on a WorkingFolderGuard to restore it.
 */
#include "install/InstalledState.h"

#include <algorithm>
#include <memory>

#include "common/AutoUpdateProgressHelper.h"
#include "common/FileSysHelper.h"
#include "common/LocalDirectoryStructure.h"
#include "common/LocalRootFolder.h"
#include "common/Log.h"
#include "common/LogRepeats.h"
#include "common/ReleaseFolders.h"
#include "install/MadeFolders.h"
#include "install/WorkingFolderGuard.h"
#include "remote/ReleaseInstallationServices.h"
#include "remote/ServerPaths.h"

namespace Quor::User {
namespace {

using Common::LocalDirectoryStructure;
using Common::LocalFileSystem;

// The two kinds of installed things differ only in folder names and message words.
struct Kind {
    // Maps a name to its folder under the root and fails for a name that would leave that folder.
    // EnumerateInstalledReleases calls it before any folder change or creation, so a refused name
    // creates nothing.
    HRESULT (*path)(const std::string&, std::string&);
    const char* folder;          // "/projects"
    const char* changing;        // message before entering the top folder
    // Projects log the changing and enumerating steps at VERBOSE and solutions at DEBUG. The
    // failure messages use the fixed levels that EnumerateInstalled passes.
    Log::TYPE changingLevel;
    const char* changeFailed;
    const char* enumerating;
    Log::TYPE enumeratingLevel;
    const char* enumerateFailed;
    // This string is passed as the format itself, with the name as its only argument, so it must
    // hold exactly one %s and no other conversion.
    const char* changingToOne;   // "Changing to project \"%s\" folder."
    const char* retrying;
    const char* retryFailed;
};

const Kind kProjects{LocalDirectoryStructure::GetProjectPath,
                     "/projects",
                     "Changing to projects folder.",
                     Log::VERBOSE,
                     "Failed to change to projects folder.",
                     "Enumerating project directories.",
                     Log::VERBOSE,
                     "Failure while enumerating project directories.",
                     "Changing to project \"%s\" folder.",
                     "Failed to change to project folder, creating and retrying",
                     "Failed to change to project folder"};

const Kind kSolutions{LocalDirectoryStructure::GetSolutionPath,
                      "/solutions",
                      "Changing to solutions folder.",
                      Log::DEBUG,
                      "Failed to change to solutions folder.",
                      "Enumerating solution directories.",
                      Log::DEBUG,
                      "Failure while enumerating solution directories.",
                      "Changing to solution \"%s\" folder.",
                      "Failed to change to solution folder, creating and retrying",
                      "Failed to change to solution folder"};

// FindFiles("*") can report these two entries as directories. Dropping them keeps them out of
// every name and release list.
bool IsDotName(const std::string& name) { return name == "." || name == ".."; }

// Folder names of the current folder; E_FAIL when it cannot be listed.
HRESULT ListFolders(std::vector<std::string>& names) {
    std::vector<Vorn::FileSystem::FindFileResult> entries;
    // FindFiles lists the current working folder, so a caller must have entered the folder it
    // wants listed. Names are appended to what the caller passed, and plain files are left out.
    const HRESULT hr = LocalFileSystem::FindFiles(entries, "*");
    if (FAILED(hr)) return hr;
    for (const auto& entry : entries)
        if (entry.isDirectory) names.push_back(entry.name);
    return S_OK;
}

// Lists the folder names directly under {root}/projects or {root}/solutions and appends them to
// out. A missing top folder is reported as a failure and is never created.
HRESULT EnumerateInstalled(const Kind& kind, const char* tag, std::vector<std::string>& out) {
    const std::string folder = Common::LocalRootFolder::Get() + kind.folder;
    // The guard puts the working folder back on every return below, including the early failure
    // returns.
    WorkingFolderGuard guard;
    QUOR_LOG_TAG(kind.changingLevel, tag, "%s", kind.changing);
    HRESULT hr = LocalFileSystem::SetCurrentDirectory(folder);
    if (FAILED(hr)) {
        QUOR_LOG_TAG(Log::DEBUG, tag, "%s", kind.changeFailed);
        return hr;
    }
    QUOR_LOG_TAG(kind.enumeratingLevel, tag, "%s", kind.enumerating);
    std::vector<std::string> names;
    hr = ListFolders(names);
    if (FAILED(hr)) {
        QUOR_LOG_TAG(Log::ERROR, tag, "%s", kind.enumerateFailed);
        return hr;
    }
    // Names keep FindFiles' order, not sorted, and are appended after any entries already in out.
    for (const std::string& name : names)
        if (!IsDotName(name)) out.push_back(name);
    QUOR_LOG_TAG(Log::DEBUG, tag, "Succeeded.");
    return hr;
}

// Enters {base}/releases/ and collects each release folder whose name parses as a version. A
// folder is kept if it is complete or if includeInvalid is set. Names that do not parse are logged
// and always skipped, even with includeInvalid.
HRESULT EnumerateInstalledReleases(const Kind& kind, const char* tag, const std::string& name,
                                   std::vector<DWORD>& releases, bool includeInvalid) {
    std::string base;
    // The path lookup runs before the working folder changes and before CreateDirectory, so a name
    // such as ".." or "a/b" fails here and leaves the tree untouched.
    HRESULT hr = kind.path(name, base);
    if (FAILED(hr)) return hr;
    // The trailing slash lets folder + entry form the full release path for the completeness
    // check.
    const std::string folder = base + "/releases/";
    WorkingFolderGuard guard;
    QUOR_LOG_TAG(Log::DEBUG, tag, kind.changingToOne, name.c_str());
    hr = LocalFileSystem::SetCurrentDirectory(folder);
    if (FAILED(hr)) {
        QUOR_LOG_TAG(Log::DEBUG, tag, "%s", kind.retrying);
        // The result of CreateDirectory is ignored; the second SetCurrentDirectory alone decides
        // whether the call goes on.
        LocalFileSystem::CreateDirectory(folder);
        hr = LocalFileSystem::SetCurrentDirectory(folder);
        if (FAILED(hr)) {
            QUOR_LOG_TAG(Log::DEBUG, tag, "%s", kind.retryFailed);
            return hr;
        }
    }
    QUOR_LOG_TAG(Log::DEBUG, tag, "Enumerating release directories.");
    std::vector<std::string> names;
    hr = ListFolders(names);
    if (FAILED(hr)) {
        QUOR_LOG_TAG(Log::ERROR, tag, "Failure while enumerating release directories.");
        return hr;
    }
    std::vector<DWORD> found;
    const Log::BoundedRepeats bounded;
    for (const std::string& entry : names) {
        if (IsDotName(entry)) continue;
        DWORD version = 0;
        if (!Common::VersionOfFolderName(entry, version)) {
            QUOR_LOG_TAG(Log::ERROR, tag, "Found invalid release \"%s\".", entry.c_str());
            continue;
        }
        QUOR_LOG_TAG(Log::DEBUG, tag, "Found candidate \"%s\" (0x%08lx).", entry.c_str(),
                     static_cast<unsigned long>(version));
        // A folder is complete when Common::IsReleaseFolderComplete accepts it. The tests show
        // that an "S_OK" entry, whether file or folder, inside the release folder is enough.
        if (Common::IsReleaseFolderComplete(folder + entry)) {
            QUOR_LOG_TAG(Log::DEBUG, tag, "Found S_OK, candidate is valid");
            found.push_back(version);
        } else {
            QUOR_LOG_TAG(Log::DEBUG, tag, "Failed to find S_OK, candidate is not valid");
            if (includeInvalid) {
                QUOR_LOG_TAG(Log::DEBUG, tag,
                             "Caller requested invalid releases to be included, candidate returned despite "
                             "S_OK failure");
                found.push_back(version);
            }
        }
    }
    releases.insert(releases.end(), found.begin(), found.end());
    std::sort(releases.begin(), releases.end());
    QUOR_LOG_TAG(Log::DEBUG, tag, "Succeeded.");
    return hr;
}

// Installs name (with install) unless enumerate lists it, compared exactly.
template <typename Install>
HRESULT EnsureInstalled(const char* tag, const std::string& name, LocalFileSystem& fileSystem,
                        HRESULT (*enumerate)(LocalFileSystem&, std::vector<std::string>&), Install install,
                        const char* enumerateFailed, const char* installFailed) {
    std::vector<std::string> names;
    // If enumeration fails, install is never attempted, so a missing top folder makes the whole
    // call fail without creating anything.
    HRESULT hr = enumerate(fileSystem, names);
    if (FAILED(hr)) {
        QUOR_LOG_TAG(Log::ERROR, tag, "%s", enumerateFailed);
        return hr;
    }
    // The comparison is exact and case-sensitive. With "game" listed, "Game" is still installed.
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        hr = install(name, fileSystem);
        if (FAILED(hr)) {
            QUOR_LOG_TAG(Log::ERROR, tag, "%s", installFailed);
            return hr;
        }
    }
    QUOR_LOG_TAG(Log::VERBOSE, tag, "Succeeded");
    return S_OK;
}

// The made-recording form of install, called as EnsureInstalled calls the plain one.
template <HRESULT (*install)(const std::string&, LocalFileSystem&, MadeFolders&)>
auto Recording(MadeFolders& made) {
    // The lambda holds made by reference, so it must be called while made is alive.
    // EnsureInstalled calls it at once.
    return [&made](const std::string& name, LocalFileSystem& files) { return install(name, files, made); };
}

// InstallProject's work, logged under its tag; each folder it creates is recorded in made (when
// given).
HRESULT CreateProjectFolders(const char* tag, const std::string& project, MadeFolders* made) {
    QUOR_LOG_TAG(Log::DEBUG, tag, "(%s)", project.c_str());
    std::string base;
    HRESULT hr = LocalDirectoryStructure::GetProjectPath(project, base);
    if (FAILED(hr)) return hr;
    // Parents come before their children, so each plain CreateDirectory has its parent in place.
    const std::string paths[] = {base, base + "/releases", base + "/managedfiles"};
    QUOR_LOG_TAG(Log::DEBUG, tag, "Creating folders for project.");
    for (const std::string& path : paths) {
        // A folder that already exists is neither created nor recorded. A rollback by made
        // therefore removes only what this call created.
        if (LocalFileSystem::DoesFileOrDirectoryExist(path)) continue;
        hr = LocalFileSystem::CreateDirectory(path);
        // The loop stops at the first failure and hr keeps that failure. Folders made before it
        // stay recorded, so the MadeFolders watching a failed result can take them away. If every
        // folder existed, hr keeps the path lookup's success.
        if (FAILED(hr)) break;
        if (made) made->Made(path);
    }
    if (FAILED(hr))
        QUOR_LOG_TAG(Log::DEBUG, tag, "Failed while creating folders for project.");
    else
        QUOR_LOG_TAG(Log::DEBUG, tag, "Succeeded.");
    return hr;
}

// InstallSolution's work, logged under its tag; each folder it creates is recorded in made (when
// given: only then is a folder's existence looked at first, to tell what this call made).
HRESULT CreateSolutionFolders(const char* tag, const std::string& solution, MadeFolders* made) {
    QUOR_LOG_TAG(Log::DEBUG, tag, "(%s)", solution.c_str());
    std::string base;
    HRESULT hr = LocalDirectoryStructure::GetSolutionPath(solution, base);
    if (FAILED(hr)) return hr;
    const std::string paths[] = {base, base + "/releases"};
    QUOR_LOG_TAG(Log::DEBUG, tag, "Creating folders for solution.");
    for (const std::string& path : paths) {
        // The existence check runs only when made is given, because && skips it otherwise.
        const bool existed = made && LocalFileSystem::DoesFileOrDirectoryExist(path);
        // Only the two listed paths are recorded. Any folder the helper creates above base is not
        // recorded and would survive a rollback.
        hr = Common::FileSysHelper::CreateDirectoryAndIntermediatePaths(path.c_str());
        if (FAILED(hr)) break;
        if (made && !existed) made->Made(path);
    }
    if (FAILED(hr))
        QUOR_LOG_TAG(Log::DEBUG, tag, "Failed while creating folders for solution.");
    else
        QUOR_LOG_TAG(Log::DEBUG, tag, "Succeeded.");
    return hr;
}

}  // namespace

// fileSystem is unused here and in the other public functions that cast it to void. All file work
// goes through LocalFileSystem's static calls.
HRESULT EnumerateInstalledProjects(LocalFileSystem& fileSystem, std::vector<std::string>& projects) {
    (void)fileSystem;
    QUOR_LOG(Log::DEBUG, "()");
    return EnumerateInstalled(kProjects, __PRETTY_FUNCTION__, projects);
}

HRESULT EnumerateInstalledSolutions(LocalFileSystem& fileSystem, std::vector<std::string>& solutions) {
    (void)fileSystem;
    QUOR_LOG(Log::DEBUG, "()");
    return EnumerateInstalled(kSolutions, __PRETTY_FUNCTION__, solutions);
}

HRESULT EnumerateInstalledProjectReleases(const std::string& project, LocalFileSystem& fileSystem,
                                          std::vector<DWORD>& releases, bool includeInvalid) {
    (void)fileSystem;
    QUOR_LOG(Log::DEBUG, "(%s)", project.c_str());
    return EnumerateInstalledReleases(kProjects, __PRETTY_FUNCTION__, project, releases, includeInvalid);
}

HRESULT EnumerateInstalledSolutionReleases(const std::string& solution, LocalFileSystem& fileSystem,
                                           std::vector<DWORD>& releases, bool includeInvalid) {
    (void)fileSystem;
    QUOR_LOG(Log::DEBUG, "(%s)", solution.c_str());
    return EnumerateInstalledReleases(kSolutions, __PRETTY_FUNCTION__, solution, releases, includeInvalid);
}

HRESULT EnsureProjectInstalled(const std::string& project, LocalFileSystem& fileSystem) {
    QUOR_LOG(Log::VERBOSE, "(%s)", project.c_str());
    // The static_cast picks the two-argument InstallProject from its overloads, so install(name,
    // fileSystem) matches EnsureInstalled's call.
    return EnsureInstalled(__PRETTY_FUNCTION__, project, fileSystem, EnumerateInstalledProjects,
                           static_cast<HRESULT (*)(const std::string&, LocalFileSystem&)>(InstallProject),
                           "Failed to enumerate installed projects", "Failed to install project");
}

HRESULT EnsureProjectInstalled(const std::string& project, LocalFileSystem& fileSystem, MadeFolders& made) {
    QUOR_LOG(Log::VERBOSE, "(%s)", project.c_str());
    return EnsureInstalled(__PRETTY_FUNCTION__, project, fileSystem, EnumerateInstalledProjects,
                           Recording<InstallProject>(made), "Failed to enumerate installed projects",
                           "Failed to install project");
}

HRESULT EnsureSolutionInstalled(const std::string& solution, LocalFileSystem& fileSystem) {
    QUOR_LOG(Log::VERBOSE, "(%s)", solution.c_str());
    return EnsureInstalled(__PRETTY_FUNCTION__, solution, fileSystem, EnumerateInstalledSolutions,
                           static_cast<HRESULT (*)(const std::string&, LocalFileSystem&)>(InstallSolution),
                           "Failed to enumerate installed solutions", "Failed to install solution");
}

HRESULT EnsureSolutionInstalled(const std::string& solution, LocalFileSystem& fileSystem, MadeFolders& made) {
    QUOR_LOG(Log::VERBOSE, "(%s)", solution.c_str());
    return EnsureInstalled(__PRETTY_FUNCTION__, solution, fileSystem, EnumerateInstalledSolutions,
                           Recording<InstallSolution>(made), "Failed to enumerate installed solutions",
                           "Failed to install solution");
}

HRESULT InstallProject(const std::string& project, LocalFileSystem& fileSystem) {
    (void)fileSystem;
    // A null made means the folders are created without recording them, so nothing is removed on
    // failure.
    return CreateProjectFolders(__PRETTY_FUNCTION__, project, nullptr);
}

HRESULT InstallProject(const std::string& project, LocalFileSystem& fileSystem, MadeFolders& made) {
    (void)fileSystem;
    return CreateProjectFolders(__PRETTY_FUNCTION__, project, &made);
}

HRESULT InstallSolution(const std::string& solution, LocalFileSystem& fileSystem) {
    (void)fileSystem;
    return CreateSolutionFolders(__PRETTY_FUNCTION__, solution, nullptr);
}

HRESULT InstallSolution(const std::string& solution, LocalFileSystem& fileSystem, MadeFolders& made) {
    (void)fileSystem;
    return CreateSolutionFolders(__PRETTY_FUNCTION__, solution, &made);
}

HRESULT LoadManifestsForInstalledReleases(const std::string& project, LocalFileSystem& fileSystem,
                                          AutoUpdateProgress& progress,
                                          std::vector<Common::ReleaseManifest*>& manifests, bool includeInvalid) {
    QUOR_LOG(Log::DEBUG, "(%s)", project.c_str());
    // The same flag is checked before enumeration, before each release, and inside each manifest
    // Load.
    const signed char* cancel = progress.GetCancelFlag();
    HRESULT hr = S_OK;
    std::vector<DWORD> releases;
    if (Common::IsCancelRequested(cancel)) {
        QUOR_LOG(Log::ERROR, "Cancellation request detected, aborting");
        hr = E_ABORT;
    } else if (FAILED(hr = EnumerateInstalledProjectReleases(project, fileSystem, releases, includeInvalid))) {
        QUOR_LOG(Log::ERROR, "Failed to enumerate the installed releases.");
    }
    // The loop runs only while hr succeeds, so a cancelled start or a failed enumeration skips
    // straight to the cleanup below.
    for (size_t i = 0; SUCCEEDED(hr) && i < releases.size(); ++i) {
        if (Common::IsCancelRequested(cancel)) {
            QUOR_LOG(Log::ERROR, "Cancellation request detected, aborting");
            hr = E_ABORT;
            break;
        }
        // Progress shows the release manifest's server item name and is ticked by zero before each
        // load.
        AutoUpdateProgressHelper::SetStringDataToFilenameFromPath(
            progress, Common::ServerPaths::ReleaseManifestItem(project, releases[i]));
        progress.Tick(0);
        std::string path;
        hr = LocalDirectoryStructure::GetProjectReleasePath(project, releases[i], path);
        if (FAILED(hr)) break;
        path += "/releasemanifest";
        // The unique_ptr frees a manifest that fails to load. Ownership passes to the list only
        // after a successful Load.
        auto manifest = std::make_unique<Common::ReleaseManifest>();
        hr = manifest->Load(path, cancel);
        if (FAILED(hr)) {
            QUOR_LOG(Log::ERROR, "Failure to load manifest \"%s\".", path.c_str());
            break;
        }
        manifests.push_back(manifest.release());
    }
    if (FAILED(hr)) {
        // On any failure, every pointer in manifests is deleted and the list emptied, including
        // entries the caller passed in. Success leaves ownership with the caller.
        for (Common::ReleaseManifest* manifest : manifests) delete manifest;
        manifests.clear();
    }
    return hr;
}

HRESULT LoadManifestsForInstalledReleases(const std::string& project, LocalFileSystem& fileSystem,
                                          AutoUpdateProgress& progress, Common::ReleaseManifestCache& cache,
                                          bool includeInvalid) {
    QUOR_LOG(Log::DEBUG, "(%s)", project.c_str());
    const signed char* cancel = progress.GetCancelFlag();
    if (Common::IsCancelRequested(cancel)) {
        QUOR_LOG(Log::ERROR, "Cancellation request detected, aborting");
        return E_ABORT;
    }
    std::vector<DWORD> releases;
    HRESULT hr = EnumerateInstalledProjectReleases(project, fileSystem, releases, includeInvalid);
    if (FAILED(hr)) {
        QUOR_LOG(Log::ERROR, "Failed to enumerate the installed releases.");
        return hr;
    }
    for (DWORD version : releases) {
        if (Common::IsCancelRequested(cancel)) {
            QUOR_LOG(Log::ERROR, "Cancellation request detected, aborting");
            return E_ABORT;
        }
        const Common::ReleaseManifest* manifest = nullptr;
        // The pointer is discarded; the call is made so the cache loads the manifest. A failure
        // costs only a WARNING line, and the loop goes on.
        if (FAILED(cache.Get(project, version, manifest)))
            QUOR_LOG(Log::WARNING, "Failure to load manifest \"%s\" %d", project.c_str(), static_cast<int>(version));
    }
    // The result is S_OK even when no manifest loaded. Only cancellation or a failed enumeration
    // fails this form.
    return S_OK;
}

// Hands the remote layer a plain function pointer; tests clear it again with
// SetInstalledProjectReleasesEnumerator(nullptr).
void RegisterInstalledStateServices() { SetInstalledProjectReleasesEnumerator(&EnumerateInstalledProjectReleases); }

}  // namespace Quor::User
