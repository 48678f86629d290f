/*
 * Validates one project or one solution through one shared procedure, and a Kind row sets what
 * differs between the two. The procedure ensures the item is installed, lists its installed
 * releases, walks them with DoValidation over the row's tree, and for a project then tidies its
 * stores. Each step runs only after the one before it succeeds. The first failure is returned as
 * it stands. The drop-check guard lasts for the whole call, so every step runs under it.
 */
#include "update/Validate.h"

#include <vector>

#include "archive/DropCheck.h"
#include "common/Log.h"
#include "install/ArchiveDropWithdrawal.h"
#include "install/InstalledState.h"
#include "install/StoreTidy.h"
#include "update/DoValidation.h"

namespace Quor::User {
namespace {

// What the two outer procedures do differently.
struct Kind {
    // The installed tree that DoValidation walks for this kind.
    Validation::Tree tree;
    HRESULT (*ensure)(const std::string&, Common::LocalFileSystem&);
    HRESULT (*enumerate)(const std::string&, Common::LocalFileSystem&, std::vector<DWORD>&, bool);
    const char* ensureFailed;
    const char* kind;  // in "Verification found no installed releases for <kind>: <name>."
    // After a validation that completed the releases: what the stores hold that none lists goes
    // (E_ABORT when the job's cancel flag stopped it).
    HRESULT (*tidy)(const std::string&, Common::LocalFileSystem&, const signed char*);
};

// Only projects tidy their stores after the walk. Solutions pass nullptr, so their result is
// DoValidation's own.
const Kind kProject{Validation::Tree::kProjects, &EnsureProjectInstalled, &EnumerateInstalledProjectReleases,
                    "Failed while ensuring project is installed",
                    "project", &TidyProjectStores};
const Kind kSolution{Validation::Tree::kSolutions, &EnsureSolutionInstalled, &EnumerateInstalledSolutionReleases,
                     "Failed while ensuring solution is installed",
                     "solution", nullptr};

// tag is the public caller's signature, so each log line shows whether ValidateProject or
// ValidateSolution ran.
HRESULT Validate(const Kind& kind, const char* tag, const std::string& name, Common::LocalFileSystem& fileSystem,
                 IRemoteFileServer& server, AutoUpdateProgress& progress) {
    QUOR_LOG_TAG(Log::DEBUG, tag, "(%s)", name.c_str());
    // Every mark stays, also over a file an archive pair lost: the walk fetches it again.
    const FileSystem::ScopedDropCheck dropping(DropKeepingMarks);
    // A set-up failure stops the call before any listing, and it is logged with this kind's own
    // message.
    HRESULT hr = kind.ensure(name, fileSystem);
    if (FAILED(hr)) {
        QUOR_LOG_TAG(Log::ERROR, tag, "%s", kind.ensureFailed);
        return hr;
    }
    std::vector<DWORD> releases;
    hr = kind.enumerate(name, fileSystem, releases, false);
    if (FAILED(hr)) {
        QUOR_LOG_TAG(Log::ERROR, tag, "Failed to enumerate installed releases.");
        return hr;
    }
    QUOR_LOG_TAG(Log::USER, tag, "Found %d installed releases to verify", static_cast<int>(releases.size()));
    // An empty list counts as success: nothing is walked and nothing is tidied.
    if (releases.empty()) {
        QUOR_LOG_TAG(Log::DEBUG, tag, "Verification found no installed releases for %s: %s.", kind.kind, name.c_str());
        return S_OK;
    }
    hr = Validation::DoValidation(kind.tree, name, fileSystem, server, progress);
    if (FAILED(hr)) {
        QUOR_LOG_TAG(Log::ERROR, tag, "DoValidation failed");
        return hr;
    }
    // With no tidy step, hr keeps DoValidation's success code, and that code is returned
    // unchanged.
    if (kind.tidy) hr = kind.tidy(name, fileSystem, progress.GetCancelFlag());
    if (FAILED(hr)) return hr;
    QUOR_LOG_TAG(Log::VERBOSE, tag, "Succeeded");
    return hr;
}

}  // namespace

HRESULT ValidateProject(const std::string& project, Common::LocalFileSystem& fileSystem, IRemoteFileServer& server,
                        AutoUpdateProgress& progress) {
    return Validate(kProject, __PRETTY_FUNCTION__, project, fileSystem, server, progress);
}

HRESULT ValidateSolution(const std::string& solution, Common::LocalFileSystem& fileSystem, IRemoteFileServer& server,
                         AutoUpdateProgress& progress) {
    return Validate(kSolution, __PRETTY_FUNCTION__, solution, fileSystem, server, progress);
}

}  // namespace Quor::User
