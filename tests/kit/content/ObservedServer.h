#pragma once
// ObservedServer: an IRemoteFileServer that passes every call on to another, unchanged (answers
// fetched ahead and downloads in flight included), and first tells a hook which request the
// caller is making: "GetFile <path>", "GetFileSize <path>", "ProjectReleases <name>",
// "SolutionReleases <name>" or "Patches <project>". A test reads the server's records from the
// hook, at the moment a step of the code under test makes its request. Test code only; used by
// one thread at a time, as the server it wraps.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "remote/IRemoteFileServer.h"

namespace QuorTest {

class ObservedServer final : public Quor::User::IRemoteFileServer {
public:
    using Hook = std::function<void(const std::string& request)>;
    ObservedServer(Quor::User::IRemoteFileServer& inner, Hook hook)
        : m_inner(inner), m_hook(std::move(hook)) {}
    virtual ~ObservedServer() = default;

    HRESULT GetFile(const std::string& remotePath, const std::string& localPath,
                    Quor::Common::IGetFileProgressCallback* const callback, const bool flag) override {
        m_hook("GetFile " + remotePath);
        return m_inner.GetFile(remotePath, localPath, callback, flag);
    }
    HRESULT GetFileSize(const std::string& remotePath, DWORD& size) override {
        m_hook("GetFileSize " + remotePath);
        return m_inner.GetFileSize(remotePath, size);
    }
    const std::string& GetDownloadPath() override { return m_inner.GetDownloadPath(); }
    HRESULT EnumerateAvailableSolutionReleases(const std::string& solution, std::vector<DWORD>& releases,
                                               const unsigned int maxCount) override {
        m_hook("SolutionReleases " + solution);
        return m_inner.EnumerateAvailableSolutionReleases(solution, releases, maxCount);
    }
    HRESULT EnumerateAvailableSolutionReleasesForRegion(const std::string& solution,
                                                        const std::string& region,
                                                        std::vector<DWORD>& releases,
                                                        const unsigned int maxCount) override {
        m_hook("SolutionReleases " + solution);
        return m_inner.EnumerateAvailableSolutionReleasesForRegion(solution, region, releases, maxCount);
    }
    HRESULT EnumerateAvailableProjectReleases(const std::string& project, std::vector<DWORD>& releases,
                                              const unsigned int maxCount) override {
        m_hook("ProjectReleases " + project);
        return m_inner.EnumerateAvailableProjectReleases(project, releases, maxCount);
    }
    HRESULT EnumerateAvailableProjectReleasesForRegion(const std::string& project, const std::string& region,
                                                       std::vector<DWORD>& releases,
                                                       const unsigned int maxCount) override {
        m_hook("ProjectReleases " + project);
        return m_inner.EnumerateAvailableProjectReleasesForRegion(project, region, releases, maxCount);
    }
    HRESULT EnumerateAvailablePatches(const std::string& project, const DWORD release,
                                      std::vector<DWORD>& patches, const DWORD sourceRelease) override {
        m_hook("Patches " + project);
        return m_inner.EnumerateAvailablePatches(project, release, patches, sourceRelease);
    }
    std::unique_ptr<Quor::Common::IFileTransfers> CreateFileTransfers() override {
        return m_inner.CreateFileTransfers();
    }
    void FetchAhead(const std::vector<Quor::User::AheadRequest>& requests) override {
        m_inner.FetchAhead(requests);
    }
    void DropFetchedAhead() override { m_inner.DropFetchedAhead(); }
    Quor::User::UnusableManifestBudget* GetUnusableManifestBudget() override {
        return m_inner.GetUnusableManifestBudget();
    }

private:
    Quor::User::IRemoteFileServer& m_inner;
    Hook m_hook;
};

}  // namespace QuorTest
