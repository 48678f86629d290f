#pragma once
// Quor::User::IRemoteFileServer: the one view the install, update, repair and validation code has
// of the content server: fetch a file, ask a file's size, know the release tree's path prefix,
// list the releases available (for a region) and find the patches that lead to a release,
// optionally several downloads in flight at once (CreateFileTransfers; none by default: files are
// then fetched one GetFile after another), and optionally the answers of requests named ahead,
// fetched together before they are made (FetchAhead; by default nothing is fetched ahead), and
// optionally the budget of its operation for patch and package manifests that turn out unusable
// (GetUnusableManifestBudget; by default none, and every such manifest is asked for).
//
// Remote paths are server paths that begin with the download path prefix. Results are HRESULTs;
// connection failures come back as E_QUOR_HTTP_CONNECTION_FAILED / _LOST. An implementation is
// used by one thread at a time. Servers are never deleted through this interface.
#include <memory>
#include <string>
#include <vector>

#include "foundation/Types.h"
#include "remote/AheadRequest.h"
#include "remote/IFileTransfers.h"
#include "remote/IGetFileProgressCallback.h"
#include "remote/UnusableManifestBudget.h"

namespace Quor::User {

class IRemoteFileServer {
public:
    virtual HRESULT GetFile(const std::string& remotePath, const std::string& localPath,
                            Common::IGetFileProgressCallback* const callback, const bool flag) = 0;
    virtual HRESULT GetFileSize(const std::string& remotePath, DWORD& size) = 0;
    virtual const std::string& GetDownloadPath() = 0;
    virtual HRESULT EnumerateAvailableSolutionReleases(const std::string& solution, std::vector<DWORD>& releases,
                                                       const unsigned int maxCount) = 0;
    virtual HRESULT EnumerateAvailableSolutionReleasesForRegion(const std::string& solution, const std::string& region,
                                                                std::vector<DWORD>& releases,
                                                                const unsigned int maxCount) = 0;
    virtual HRESULT EnumerateAvailableProjectReleases(const std::string& project, std::vector<DWORD>& releases,
                                                      const unsigned int maxCount) = 0;
    virtual HRESULT EnumerateAvailableProjectReleasesForRegion(const std::string& project, const std::string& region,
                                                               std::vector<DWORD>& releases,
                                                               const unsigned int maxCount) = 0;
    virtual HRESULT EnumerateAvailablePatches(const std::string& project, const DWORD release,
                                              std::vector<DWORD>& patches, const DWORD sourceRelease) = 0;
    // Downloads in flight at once, used beside this object by the same thread; null when the
    // server offers one download at a time.
    virtual std::unique_ptr<Common::IFileTransfers> CreateFileTransfers() { return nullptr; }
    // Fetches the answers of the requests named, in flight together, and keeps each for the one
    // request that comes for it later: that request (its first attempt) is then answered as the
    // server answered then, the same result, files, bytes, bounds and log lines; its retries, and
    // every request not named, ask the server. Returns when every answer came or could not; once
    // the job's stop or cancel flag is raised nothing more is asked (what runs ends at its next
    // progress call). Nothing is written outside {root}/temp.
    virtual void FetchAhead(const std::vector<AheadRequest>& requests) { (void)requests; }
    // Forgets every answer fetched ahead and not taken (their files in {root}/temp go with them).
    virtual void DropFetchedAhead() {}
    // The budget that every patch and package manifest asked for through this server shares: a
    // server made for one operation keeps one for that operation. Null when the server keeps none.
    virtual UnusableManifestBudget* GetUnusableManifestBudget() { return nullptr; }

protected:
    ~IRemoteFileServer() = default;
};

}  // namespace Quor::User
