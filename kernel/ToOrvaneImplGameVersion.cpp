// The game-version request: the names checked, the content server reached, then the engine's
// game-version operation (install/InstallByProjectVersion.h) on the solution, with the latest
// release of it this kernel updated. The job's server and progress (forwarded to the client,
// with the cancel flag) are made when the operation reaches its work and are gone before the
// answer is sent.
#include <optional>

#include "common/Log.h"
#include "common/LogText.h"
#include "kernel/JobSetup.h"
#include "kernel/ToOrvaneImpl.h"
#include "remote/HTTPConnection.h"
#include "remote/RemoteFileServerHTTP.h"

namespace Quor::Orvane {

namespace {

// Made in this order on Start, undone in the reverse order.
class GameVersionJob final : public Engine::LateJob {
public:
    GameVersionJob(std::shared_ptr<Quor::Common::HTTPConnection> connection, DWORD requester, DWORD requestId,
                   Quor::OrvaneProtocol::IOrvaneToApp& answers, const signed char* cancel)
        : m_Connection(std::move(connection)),
          m_Requester(requester),
          m_RequestId(requestId),
          m_Answers(answers),
          m_Cancel(cancel) {}

    void Start() override {
        if (m_Progress) return;
        m_Server.emplace(m_Connection, Quor::User::RemoteFileServerHTTP::kJobTransfersInFlight);
        m_Forward.emplace(m_Requester, m_RequestId, m_Answers);
        m_Progress.emplace(*m_Forward, m_Cancel);
    }
    Engine::Server& JobServer() override { return *m_Server; }
    Engine::Progress& JobProgress() override { return m_Progress->Get(); }

private:
    std::shared_ptr<Quor::Common::HTTPConnection> m_Connection;
    DWORD m_Requester;
    DWORD m_RequestId;
    Quor::OrvaneProtocol::IOrvaneToApp& m_Answers;
    const signed char* m_Cancel;
    std::optional<Quor::User::RemoteFileServerHTTP> m_Server;
    std::optional<ForwardUpdateProgress> m_Forward;
    std::optional<Quor::Orvane::JobProgress> m_Progress;
};

}  // namespace

void ToOrvaneImpl::InstallSolutionReleaseByProjectVersionRequest(const DWORD requester, const DWORD requestId,
                                                                 const std::string& solution,
                                                                 const std::string& projectVersion,
                                                                 const std::string& configuration,
                                                                 const bool preview, const bool uninstall) {
    namespace ByProjectVersion = Quor::User::InstallByProjectVersion;
    QUOR_LOG(Quor::Log::DEBUG, "(%u, 0x%08x, %s, %s, %s, %s, %s)", requester, requestId, Quor::Log::CutText(solution).c_str(),
             Quor::Log::CutText(projectVersion).c_str(), Quor::Log::CutText(configuration).c_str(), preview ? "true" : "false",
             uninstall ? "true" : "false");
    ByProjectVersion::Answer answer;
    const auto send = [&] {
        m_Answers.InstallSolutionReleaseByProjectVersionResponse(requester, requestId, answer.hr, answer.version,
                                                                 answer.text);
    };
    if (IsRefusedName(solution) || (!configuration.empty() && IsRefusedName(configuration))) {
        answer.hr = E_FAIL;
        return send();
    }
    std::shared_ptr<Quor::Common::HTTPConnection> connection;
    if (FAILED(answer.hr = Connect(connection))) return send();

    ByProjectVersion::Ask ask{__PRETTY_FUNCTION__, solution, projectVersion, configuration, preview, uninstall};
    const auto latest = m_LatestSolutionVersions.find(solution);
    if (latest != m_LatestSolutionVersions.end()) ask.latest = latest->second;
    Quor::Common::LocalFileSystem fs;
    {
        GameVersionJob job(connection, requester, requestId, m_Answers, CancelFlag());
        answer = m_Options.engine->InstallSolutionReleaseByProjectVersion(ask, *connection, fs, job);
    }
    send();
}

}  // namespace Quor::Orvane
