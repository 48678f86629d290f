// A program that runs one project or solution update (or a repair or a validation) the way the
// kernel's handlers do, for tests that kill one at random points. Run in {root}/system as
//   quor_update_child project <name> <version-hex>
//   quor_update_child solution <name> <configuration> <version-hex>
//   quor_update_child repair
//   quor_update_child validate-project <name>
//   quor_update_child validate-solution <name>
// (ffffffff for the newest); the server comes from system.cfg. It first sweeps {root}/temp as the
// kernel does at start-up. Exit code 0 for S_OK, 1 otherwise, 2 for wrong usage; the result is
// printed on stdout. A pair whose data file lost files is written without them as the kernel writes
// it (once the releases listing them are no longer marked). With QUOR_UPDATE_CHILD_DIE_AT_ARCHIVE_WRITE=n in its environment it ends
// itself (SIGKILL, nothing cleaned up, as a kill from outside would) when its n-th archive write begins,
// before anything of that write reaches the disk: a kill point for tests.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/ManagedFileHelper.h"
#include "common/AutoUpdateProgress.h"
#include "common/LocalFileSystem.h"
#include "install/ArchiveDropWithdrawal.h"
#include "install/InstalledState.h"
#include "remote/AutoTemporaryFile.h"
#include "remote/RemoteFileServerHTTP.h"
#include "remote/ServerSettings.h"
#include "remote/TelvoLogger.h"
#include "update/RepairDiscover.h"
#include "update/RepairExecute.h"
#include "update/UpdateProject.h"
#include "update/UpdateSolution.h"
#include "update/Validate.h"

namespace {

// Ends the process when the progress names the n-th archive index being written (a rewrite names
// its index before it builds anything). As the progress object's clock it steps a second at every
// reading, so that no report is held back for coming too soon after the last one.
class DieAtArchiveWrite final : public Quor::API::IUpdateProgress, public Quor::User::IProgressClock {
public:
    explicit DieAtArchiveWrite(int n) : m_Left(n) {}
    DWORD NowMs() override { return m_Now += 1000; }
    void UpdateProgress(const Quor::API::Progress& progress) override {
        if (m_Left <= 0 || progress.m_CurrentItem == m_Last || !progress.m_CurrentItem.ends_with(".zef"))
            return;
        m_Last = progress.m_CurrentItem;
        if (--m_Left == 0) ::kill(::getpid(), SIGKILL);
    }

private:
    int m_Left;
    std::string m_Last;
    DWORD m_Now = 0;
};

HRESULT Update(int argc, char** argv, Quor::User::IRemoteFileServer& server) {
    signed char cancel = 0;
    const char* dieAt = std::getenv("QUOR_UPDATE_CHILD_DIE_AT_ARCHIVE_WRITE");
    DieAtArchiveWrite killPoint(dieAt ? std::atoi(dieAt) : 0);
    Quor::User::AutoUpdateProgress progress(
        dieAt ? &killPoint : nullptr, &cancel, 0,
        dieAt ? static_cast<Quor::User::IProgressClock&>(killPoint) : Quor::User::SystemProgressClock());
    Quor::User::ManagedFileHelper::SetAutoUpdateProgress scope(progress);
    Quor::Common::LocalFileSystem fileSystem;
    const std::string kind = argv[1], name = argc > 2 ? argv[2] : "";
    if (kind == "repair") {
        const Quor::User::Repair::InputParameters input{0, fileSystem, server, progress};
        Quor::User::Repair::Discover discover(input);
        return Quor::User::Repair::Execute(discover).m_hr;
    }
    if (kind == "validate-project") return Quor::User::ValidateProject(name, fileSystem, server, progress);
    if (kind == "validate-solution") return Quor::User::ValidateSolution(name, fileSystem, server, progress);
    const DWORD version = static_cast<DWORD>(std::strtoul(argv[argc - 1], nullptr, 16));
    if (kind == "project") {
        const Quor::User::UpdateProject::InputParameters input{
            name, Quor::INVALID_RELEASE_VERSION, version, fileSystem, server, progress};
        const Quor::User::UpdateProject::Discover discover(input);
        return Quor::User::UpdateProject::Execute(discover, nullptr, nullptr).m_hr;
    }
    const std::string configuration = argv[3];
    const Quor::User::UpdateSolution::InputParameters input{name,       configuration, version,
                                                            fileSystem, server,        progress};
    const Quor::User::UpdateSolution::Discover discover(input);
    return Quor::User::UpdateSolution::Execute(discover, nullptr).m_hr;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string kind = argc > 1 ? argv[1] : "";
    if (!((kind == "project" && argc == 4) || (kind == "solution" && argc == 5) || (kind == "repair" && argc == 2) ||
          ((kind == "validate-project" || kind == "validate-solution") && argc == 3))) {
        std::fprintf(stderr,
                     "usage: %s project name version-hex | solution name configuration version-hex | repair | "
                     "validate-project name | validate-solution name\n",
                     argv[0]);
        return 2;
    }
    Quor::User::RegisterInstalledStateServices();
    Quor::Common::DeleteTemporaryFiles();
    HRESULT hr = E_FAIL;
    Quor::User::RemoteFileServerHTTP server(hr, Quor::Common::GetDownloadURL(),
                                            Quor::User::RemoteFileServerHTTP::kJobTransfersInFlight);
    if (SUCCEEDED(hr)) {
        const Quor::User::ArchiveDropWithdrawal withdrawal;  // as the kernel holds it for an operation
        hr = Update(argc, argv, server);
    }
    Quor::User::TelvoLogger::Shutdown();
    std::printf("0x%08x\n", static_cast<unsigned>(hr));
    return hr == S_OK ? 0 : 1;
}
