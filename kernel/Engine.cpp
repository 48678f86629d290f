/*
 * Implements Engine by passing each call to the matching Quor::User function. Operations that may
 * read the archives hold a Withdrawal for their whole run; the listings, SetLogParameters and
 * UnlockFile do not. Install, update and repair build their InputParameters, construct a Discover
 * from them and an Execute from that Discover, and read the result from m_hr; that result and the
 * validation, uninstall and discovery-only results pass through Settled, which discards queued
 * archive changes on failure. EngineSteps adapts the engine's own virtual operations to the step
 * interface of the game-version operation.
 */
#include "kernel/Engine.h"

#include "archive/ManagedFileHelper.h"
#include "archive/ReaderLock.h"
#include "common/ReleaseManifest.h"
#include "common/ReleaseVersion.h"
#include "install/ArchiveDropWithdrawal.h"
#include "install/AvailableReleases.h"
#include "install/CreateProcess.h"
#include "install/InstallProjectRelease.h"
#include "install/InstallSolutionRelease.h"
#include "install/InstalledState.h"
#include "install/LogParameters.h"
#include "install/Uninstall.h"
#include "update/RepairDiscover.h"
#include "update/RepairExecute.h"
#include "update/UpdateProject.h"
#include "update/UpdateSolution.h"
#include "remote/ProjectVersionListingCache.h"
#include "update/Validate.h"

namespace Quor::Orvane {

namespace {

// The archive managers live across jobs: a job that failed or was cancelled leaves nothing
// queued in them for the next one, which then starts from the pairs on disk.
HRESULT Settled(HRESULT hr) {
    // Success leaves the queued changes in place; any failed HRESULT, E_ABORT included, drops them
    // before it is returned unchanged.
    if (FAILED(hr)) Quor::User::ManagedFileHelper::DiscardChanges();
    return hr;
}

// What every operation that may read the archives holds: a pair that lost stored files is written
// without them only once no complete release lists them any more.
using Withdrawal = Quor::User::ArchiveDropWithdrawal;

}  // namespace

// Listing calls take no Withdrawal and skip Settled: they pass the result through as it comes.
HRESULT Engine::EnumerateAvailableProjects(Server& server, std::vector<std::string>& names) {
    return Quor::User::EnumerateAvailableProjects(server, names);
}

HRESULT Engine::EnumerateInstalledProjects(FileSystem& fs, std::vector<std::string>& names) {
    return Quor::User::EnumerateInstalledProjects(fs, names);
}

HRESULT Engine::EnumerateAvailableProjectReleases(const std::string& project, Server& server,
                                                  std::vector<DWORD>& versions) {
    return Quor::User::EnumerateAvailableProjectReleases(project, server, versions, 0);
}

HRESULT Engine::EnumerateInstalledProjectReleases(const std::string& project, FileSystem& fs,
                                                  std::vector<DWORD>& versions) {
    return Quor::User::EnumerateInstalledProjectReleases(project, fs, versions, false);
}

HRESULT Engine::EnumerateAvailableSolutions(Server& server, std::vector<std::string>& names) {
    return Quor::User::EnumerateAvailableSolutions(server, names);
}

HRESULT Engine::EnumerateInstalledSolutions(FileSystem& fs, std::vector<std::string>& names) {
    return Quor::User::EnumerateInstalledSolutions(fs, names);
}

HRESULT Engine::EnumerateAvailableSolutionReleases(const std::string& solution, Server& server,
                                                   std::vector<DWORD>& versions) {
    return Quor::User::EnumerateAvailableSolutionReleases(solution, server, versions, 0);
}

HRESULT Engine::EnumerateInstalledSolutionReleases(const std::string& solution, FileSystem& fs,
                                                   std::vector<DWORD>& versions) {
    return Quor::User::EnumerateInstalledSolutionReleases(solution, fs, versions, false);
}

HRESULT Engine::InstallProjectRelease(const std::string& project, DWORD version, FileSystem& fs,
                                      Server& server, Progress& progress) {
    // Declared first, so it is destroyed last, after Execute and Discover are gone.
    const Withdrawal withdrawal;
    const Quor::User::InstallProjectRelease::InputParameters input{project, version, fs, server, progress};
    // Discover does its work in its constructor; Execute takes it and does its own work in its
    // constructor, so both phases have run when this line ends.
    const Quor::User::InstallProjectRelease::Discover discover(input);
    const Quor::User::InstallProjectRelease::Execute execute(discover);
    return Settled(execute.m_hr);
}

HRESULT Engine::UpdateProject(const std::string& project, FileSystem& fs, Server& server, Progress& progress,
                              DWORD& version) {
    const Withdrawal withdrawal;
    // Both release fields carry INVALID_RELEASE_VERSION rather than a chosen release.
    const Quor::User::UpdateProject::InputParameters input{project, Quor::INVALID_RELEASE_VERSION,
                                                           Quor::INVALID_RELEASE_VERSION, fs, server, progress};
    const Quor::User::UpdateProject::Discover discover(input);
    const Quor::User::UpdateProject::Execute execute(discover, nullptr, &version);
    return Settled(execute.m_hr);
}

HRESULT Engine::Repair(FileSystem& fs, Server& server, Progress& progress) {
    const Withdrawal withdrawal;
    const Quor::User::Repair::InputParameters input{0, fs, server, progress};
    // Not const, unlike the other Discover objects here, so Execute receives it as a modifiable
    // object.
    Quor::User::Repair::Discover discover(input);
    const Quor::User::Repair::Execute execute(discover);
    return Settled(execute.m_hr);
}

HRESULT Engine::ValidateProject(const std::string& project, FileSystem& fs, Server& server, Progress& progress) {
    const Withdrawal withdrawal;
    // Validation returns its HRESULT directly, without Discover or Execute, but still goes through
    // Settled.
    return Settled(Quor::User::ValidateProject(project, fs, server, progress));
}

HRESULT Engine::UninstallProjectRelease(const std::string& project, DWORD version, FileSystem& fs,
                                        Progress& progress) {
    const Withdrawal withdrawal;
    return Settled(Quor::User::UninstallProjectRelease(project, version, fs, progress));
}

HRESULT Engine::InstallSolutionRelease(const std::string& solution, DWORD version,
                                       const std::string& configuration, FileSystem& fs, Server& server,
                                       Progress& progress, DWORD& settled) {
    const Withdrawal withdrawal;
    const Quor::User::InstallSolutionRelease::InputParameters input{solution, version, configuration,
                                                                    fs,       server,  progress};
    const Quor::User::InstallSolutionRelease::Discover discover(input);
    const Quor::User::InstallSolutionRelease::Execute execute(discover);
    // Read after Execute has run and set whatever its outcome, so a failed install still reports
    // the release its discovery chose.
    settled = discover.m_ReleaseVersion;
    return Settled(execute.m_hr);
}

HRESULT Engine::DiscoverSolutionRelease(const std::string& solution, DWORD version,
                                        const std::string& configuration, FileSystem& fs, Server& server,
                                        Progress& progress, SolutionDiscovery& discovery) {
    const Withdrawal withdrawal;
    const Quor::User::InstallSolutionRelease::InputParameters input{solution, version, configuration,
                                                                    fs,       server,  progress};
    const Quor::User::InstallSolutionRelease::Discover discover(input);
    // Both fields are copied even when discovery failed; the caller decides from the returned
    // HRESULT whether to trust them.
    discovery.alreadyInstalled = discover.m_AlreadyInstalled;
    discovery.version = discover.m_ReleaseVersion;
    // No Execute follows, so the result is the discovery's own m_hr.
    return Settled(discover.m_hr);
}

namespace {

// The game-version operation's steps on one solution: the engine's own operations with the job's
// file system, server and progress.
class EngineSteps final : public Quor::User::InstallByProjectVersion::ISteps {
public:
    // Holds only references; it lives for one Run call in InstallSolutionReleaseByProjectVersion,
    // inside the lifetime of everything it refers to.
    EngineSteps(Engine& engine, const Quor::User::InstallByProjectVersion::Ask& ask,
                Quor::Common::HTTPConnection& connection, Engine::FileSystem& fs, Engine::LateJob& job)
        : m_Engine(engine), m_Ask(ask), m_Connection(connection), m_Fs(fs), m_Job(job) {}

    HRESULT Listing(bool fresh, Quor::Common::ProjectVersionListing& listing) override {
        namespace Cache = Quor::Common::ProjectVersionListingCache;
        // With fresh set, the solution's cached listing is dropped before it is fetched over
        // m_Connection.
        if (fresh) Cache::RemoveSolutionListing(m_Ask.solution);
        return Cache::GetSolutionListing(m_Connection, m_Ask.solution, listing);
    }
    HRESULT Installed(std::vector<DWORD>& releases) override {
        // Goes through the engine's virtual method, so a substituted engine's version is the one
        // used here.
        return m_Engine.EnumerateInstalledSolutionReleases(m_Ask.solution, m_Fs, releases);
    }
    // The job's server and progress exist only once Start has run; Uninstall, Discover and Install
    // all use them.
    void StartJob() override { m_Job.Start(); }
    HRESULT Uninstall(DWORD release) override {
        return m_Engine.UninstallSolutionRelease(m_Ask.solution, release, m_Fs, m_Job.JobProgress());
    }
    HRESULT Discover(DWORD release, bool& alreadyInstalled, DWORD& settled,
                     Quor::API::Progress& remaining) override {
        SolutionDiscovery discovery;
        Engine::Progress& progress = m_Job.JobProgress();
        // DiscoverSolutionRelease holds its own Withdrawal and passes its result through Settled,
        // as the engine's other operations do.
        const HRESULT hr = m_Engine.DiscoverSolutionRelease(m_Ask.solution, release, m_Ask.configuration, m_Fs,
                                                            m_Job.JobServer(), progress, discovery);
        alreadyInstalled = discovery.alreadyInstalled;
        settled = discovery.version;
        // Copied after discovery has filled the progress totals, so remaining reflects what an
        // install of this release would still do.
        progress.GetProgress(remaining);
        return hr;
    }
    HRESULT Install(DWORD release, DWORD& settled) override {
        // Some install steps report a cancellation as a plain failure.
        Engine::Progress& progress = m_Job.JobProgress();
        const HRESULT hr = m_Engine.InstallSolutionRelease(m_Ask.solution, release, m_Ask.configuration, m_Fs,
                                                           m_Job.JobServer(), progress, settled);
        // Success, and failure without a cancel request, pass through unchanged; a failure while
        // the cancel flag is set becomes E_ABORT whatever the original code was.
        if (FAILED(hr) && Quor::Common::IsCancelRequested(progress.GetCancelFlag())) return E_ABORT;
        return hr;
    }

private:
    Engine& m_Engine;
    const Quor::User::InstallByProjectVersion::Ask& m_Ask;
    Quor::Common::HTTPConnection& m_Connection;
    Engine::FileSystem& m_Fs;
    Engine::LateJob& m_Job;
};

}  // namespace

Quor::User::InstallByProjectVersion::Answer Engine::InstallSolutionReleaseByProjectVersion(
    const Quor::User::InstallByProjectVersion::Ask& ask, Quor::Common::HTTPConnection& connection,
    FileSystem& fs, LateJob& job) {
    // Lives on this stack frame only for the call to Run; the Answer is returned by value.
    EngineSteps steps(*this, ask, connection, fs, job);
    return Quor::User::InstallByProjectVersion::Run(ask, steps);
}

HRESULT Engine::UpdateSolution(const std::string& solution, const std::string& configuration, FileSystem& fs,
                               Server& server, Progress& progress, DWORD& version) {
    const Withdrawal withdrawal;
    // The release field is INVALID_RELEASE_VERSION; only solution and configuration name the
    // target.
    const Quor::User::UpdateSolution::InputParameters input{
        solution, configuration, Quor::INVALID_RELEASE_VERSION, fs, server, progress};
    const Quor::User::UpdateSolution::Discover discover(input);
    // version is handed to Execute, which may write it during the update.
    const Quor::User::UpdateSolution::Execute execute(discover, &version);
    return Settled(execute.m_hr);
}

HRESULT Engine::ValidateSolution(const std::string& solution, FileSystem& fs, Server& server, Progress& progress) {
    const Withdrawal withdrawal;
    return Settled(Quor::User::ValidateSolution(solution, fs, server, progress));
}

HRESULT Engine::UninstallSolutionRelease(const std::string& solution, DWORD version, FileSystem& fs,
                                         Progress& progress) {
    const Withdrawal withdrawal;
    // Settled runs here too, so a failed uninstall also drops the archive changes it queued.
    return Settled(Quor::User::UninstallSolutionRelease(solution, version, fs, progress));
}

HRESULT Engine::CreateProcess(const std::string& name, DWORD version, const std::string& executable,
                              const std::string& arguments, FileSystem& fs, DWORD& processId, DWORD& threadId) {
    const Withdrawal withdrawal;
    // Holds a Withdrawal but skips Settled: a failed start returns its HRESULT without discarding
    // queued changes.
    return Quor::User::CreateProcess(name, version, executable, arguments, fs, processId, threadId);
}

// No Withdrawal: setting the log level does not read the archives.
HRESULT Engine::SetLogParameters(UINT level) { return Quor::User::SetLogParameters(level); }

HRESULT Engine::LockFile(const std::string& project, DWORD version, const std::string& path,
                         Quor::Common::ReleaseManifestCache& cache, std::string& file, DWORD& offset,
                         DWORD& size, DWORD& handle) {
    const Withdrawal withdrawal;
    // Holds a Withdrawal for the lookup only; the lock behind the returned handle lasts until
    // UnlockFile.
    return Quor::User::LockFile(project, version, path, cache, file, offset, size, handle);
}

HRESULT Engine::UnlockFile(DWORD handle) {
    // No Withdrawal: releasing a handle does not read the archives.
    return Quor::User::UnlockFile(handle);
}

}  // namespace Quor::Orvane
