/*
 * Carries out a request that names a solution release by its game-version text. Run first takes
 * the cached listing. It then either lists the uninstallable game versions, or settles the
 * releases to act on: the installed ones matching the text for uninstall, otherwise one release
 * translated from the text. After that it calls StartJob and hands over to the uninstall, preview
 * or install helper. Every helper reports through the one Answer, whose hr is assigned in place,
 * so each early return carries the result of the step that failed.
 */
#include "install/InstallByProjectVersion.h"

#include <cstdio>
#include <set>

#include "common/JsonText.h"
#include "common/Log.h"
#include "common/LogText.h"

namespace Quor::User::InstallByProjectVersion {

namespace {

using Quor::Common::ProjectVersionListing;
using Quor::Log::CutText;

// Fixed preview texts; Run also puts the failure text on any failed preview that reaches its end
// without text.
const char* const kFailureText = "{\"result\":\"FAILURE\"}";
const char* const kInstalledText = "{\"result\":\"INSTALLED\"}";

// Shared by the listing mode and the uninstall mode so both log the same error; the step's HRESULT
// is passed through unchanged.
HRESULT InstalledReleases(const Ask& ask, ISteps& steps, std::vector<DWORD>& installed) {
    const HRESULT hr = steps.Installed(installed);
    if (FAILED(hr))
        QUOR_LOG_TAG(Quor::Log::ERROR, ask.tag, "Failed to enumerate installed releases of %s",
                     CutText(ask.solution).c_str());
    return hr;
}

void ListUninstallable(const Ask& ask, ISteps& steps, const ProjectVersionListing& listing, Answer& answer) {
    // Checked before Installed is called, so an unknown latest costs only the listing call.
    if (ask.latest == kNoVersion) {
        QUOR_LOG_TAG(Quor::Log::ERROR, ask.tag, "Latest solution version was not set");
        answer.hr = E_FAIL;
        return;
    }
    std::vector<DWORD> installed;
    if (FAILED(answer.hr = InstalledReleases(ask, steps, installed))) return;
    // Game versions already written, so that releases sharing one text produce a single element.
    std::set<std::string> written;
    answer.text = "[";
    for (const DWORD release : installed) {
        std::string gameVersion;
        // Skips the latest release, releases the listing cannot translate, empty texts and
        // repeats; e.g. V1 and V2 both "v1": the second insert fails and is skipped.
        if (release == ask.latest || FAILED(listing.GetProjectVersion(release, gameVersion)) ||
            gameVersion.empty() || !written.insert(gameVersion).second)
            continue;
        // The insert above has already counted the current text, so a size above one means an
        // element precedes it and needs a comma.
        if (written.size() > 1) answer.text += ",";
        answer.text += Quor::Common::JsonString(gameVersion);
    }
    answer.text += "]";
}

void UninstallGameVersion(const Ask& ask, ISteps& steps, const std::vector<DWORD>& releases, Answer& answer) {
    if (releases.empty()) {
        QUOR_LOG_TAG(Quor::Log::ERROR, ask.tag, "No versions found to uninstall");
        answer.hr = E_FAIL;
    } else if (ask.preview) {
        QUOR_LOG_TAG(Quor::Log::ERROR, ask.tag, "Uninstall preview not implemented");
        answer.hr = E_NOTIMPL;
    } else {
        QUOR_LOG_TAG(Quor::Log::DEBUG, ask.tag, "Uninstalling %zu versions", releases.size());
        answer.hr = S_OK;
        for (size_t i = 0; i < releases.size(); ++i) {
            // Carries on after a failure; each failure overwrites hr and later successes never
            // reset it, so the last failure is the result.
            const HRESULT one = steps.Uninstall(releases[i]);
            if (FAILED(one)) {
                QUOR_LOG_TAG(Quor::Log::DEBUG, ask.tag, "Failed to uninstall version %zu/%zu", i + 1,
                             releases.size());
                answer.hr = one;
            }
        }
    }
}

void Preview(const Ask& ask, ISteps& steps, DWORD release, Answer& answer) {
    QUOR_LOG_TAG(Quor::Log::DEBUG, ask.tag, "Preview mode for InstallSolutionReleaseByProjectVersionRequest");
    bool alreadyInstalled = false;
    DWORD settled = kNoVersion;
    Quor::API::Progress record;
    // Starts the record empty, so fields that Discover leaves alone do not carry stale values into
    // the text.
    record.Clear();
    answer.hr = steps.Discover(release, alreadyInstalled, settled, record);
    if (FAILED(answer.hr)) {
        QUOR_LOG_TAG(Quor::Log::ERROR, ask.tag, "Preview Failed");
        answer.text = kFailureText;
    } else if (alreadyInstalled) {
        QUOR_LOG_TAG(Quor::Log::DEBUG, ask.tag, "Already Installed");
        // The answer's version is only set here; a preview of work still to do keeps kNoVersion.
        answer.version = settled;
        answer.text = kInstalledText;
    } else {
        const float seconds = record.m_RemainingSeconds;
        // !(seconds > 0) maps negatives and NaN to 0. Values at or past INT_MAX are clamped, since
        // converting an out-of-range float to int is undefined. E.g. 12.9 truncates to 12, and
        // 1e12 becomes 2147483647.
        const int remainingTime = !(seconds > 0)             ? 0
                                  : seconds >= 2147483647.0f ? 2147483647
                                                             : static_cast<int>(seconds);
        char buffer[1028];
        std::snprintf(buffer, sizeof buffer, "{\"result\":\"SUCCESS\",\"remainingTime\":%d,\"remainingBytes\":%u}",
                      remainingTime, record.m_BytesToDownload);
        answer.text = buffer;
        QUOR_LOG_TAG(Quor::Log::DEBUG, ask.tag, "%s", answer.text.c_str());
    }
}

}  // namespace

Answer Run(const Ask& ask, ISteps& steps) {
    Answer answer;
    ProjectVersionListing listing;
    // Only the cached listing here; a fresh one is fetched solely when translating for install or
    // preview fails.
    if (FAILED(answer.hr = steps.Listing(false, listing))) {
        QUOR_LOG_TAG(Quor::Log::ERROR, ask.tag, "Failed to get project version listing for %s",
                     CutText(ask.solution).c_str());
        return answer;
    }
    // Listing mode ignores the preview and uninstall flags.
    if (ask.projectVersion.empty() && ask.configuration.empty()) {
        ListUninstallable(ask, steps, listing, answer);
        return answer;
    }

    std::vector<DWORD> toUninstall;
    DWORD release = kNoVersion;
    // Uninstall matches through the cached listing only, with no fresh retry; an unmatched text
    // leaves toUninstall empty.
    if (ask.uninstall) {
        std::vector<DWORD> installed;
        if (FAILED(answer.hr = InstalledReleases(ask, steps, installed))) return answer;
        for (const DWORD candidate : installed) {
            std::string gameVersion;
            if (SUCCEEDED(listing.GetProjectVersion(candidate, gameVersion)) && gameVersion == ask.projectVersion)
                toUninstall.push_back(candidate);
        }
    } else if (FAILED(listing.GetQuorVersion(ask.projectVersion, release))) {
        // The game version may be newer than the cached listing: fetch it once more.
        ProjectVersionListing fresh;
        // hr takes the fetch's result first and then the lookup's, so the error logged below is
        // whichever failed.
        answer.hr = steps.Listing(true, fresh);
        if (SUCCEEDED(answer.hr)) answer.hr = fresh.GetQuorVersion(ask.projectVersion, release);
        if (FAILED(answer.hr)) {
            QUOR_LOG_TAG(Quor::Log::ERROR, ask.tag, "Failed to translate %s to quor version after retry",
                         CutText(ask.projectVersion).c_str());
            return answer;
        }
    }

    // Reached even with nothing to uninstall.
    steps.StartJob();
    if (ask.uninstall)
        UninstallGameVersion(ask, steps, toUninstall, answer);
    else if (ask.preview)
        Preview(ask, steps, release, answer);
    else
        answer.hr = steps.Install(release, answer.version);
    // Catches failures that leave text empty: an uninstall preview (E_NOTIMPL, or E_FAIL when
    // nothing matched). Failed listings and translations return earlier and carry no text.
    if (FAILED(answer.hr) && answer.text.empty() && ask.preview) answer.text = kFailureText;
    return answer;
}

}  // namespace Quor::User::InstallByProjectVersion
