#pragma once
// Quor::User::InstallByProjectVersion: a solution's releases addressed by the game (project)
// version texts of its project version listing, the operation behind the game-version request.
//
// With neither a game version nor a configuration the answer's text lists the game versions that
// could be uninstalled: a JSON array of the installed releases' game versions, each once, in the
// installed order, leaving out the latest release updated (ask.latest, E_FAIL when unknown) and
// releases the listing does not know. With uninstall, every installed release of the game version
// is uninstalled, going on after a failure (the last failure is the result); none is E_FAIL, a
// preview of it E_NOTIMPL. With preview, the install of the game version's release is discovered
// and the text says "FAILURE", "INSTALLED" (with the release settled on) or "SUCCESS" with the
// remaining seconds and bytes; nothing is downloaded or written. Otherwise that release is
// installed. A game version the cached listing does not know is looked up once more in a listing
// fetched anew. A failed preview always carries the text {"result":"FAILURE"}.
//
// Runs on the kernel's job thread through the steps the engine supplies; every line is logged
// under ask.tag, the request handler's.
#include <string>
#include <vector>

#include "foundation/Types.h"
#include "foundation/api/Progress.h"
#include "remote/ProjectVersionListing.h"

namespace Quor::User::InstallByProjectVersion {

constexpr DWORD kNoVersion = 0xFFFFFFFF;

struct Ask {
    const char* tag;
    std::string solution;
    std::string projectVersion;
    std::string configuration;
    bool preview = false;
    bool uninstall = false;
    DWORD latest = kNoVersion;  // the latest release of the solution updated, kNoVersion: none yet
};

struct Answer {
    HRESULT hr = S_OK;
    DWORD version = kNoVersion;
    std::string text;
};

// The operations run on the solution of the ask.
class ISteps {
public:
    virtual ~ISteps() = default;
    // The solution's project version listing: the cached one, or (fresh) one fetched anew.
    virtual HRESULT Listing(bool fresh, Quor::Common::ProjectVersionListing& listing) = 0;
    virtual HRESULT Installed(std::vector<DWORD>& releases) = 0;
    // Called once the game version is settled, before the uninstall, preview or install (never for
    // the listing, nor after a failure to list or translate): the job's server and progress are
    // made here.
    virtual void StartJob() = 0;
    virtual HRESULT Uninstall(DWORD release) = 0;
    // Discovery only; remaining: the job's progress totals after it.
    virtual HRESULT Discover(DWORD release, bool& alreadyInstalled, DWORD& settled,
                             Quor::API::Progress& remaining) = 0;
    virtual HRESULT Install(DWORD release, DWORD& settled) = 0;
};

Answer Run(const Ask& ask, ISteps& steps);

}  // namespace Quor::User::InstallByProjectVersion
