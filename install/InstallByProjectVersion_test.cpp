// The game-version operation on scripted steps: the uninstallable list, uninstall by game version,
// the preview's texts and the install with its one retry on a fresh listing, each path's calls in
// order and its answer.
#include "install/InstallByProjectVersion.h"

#include <gtest/gtest.h>

#include <map>

namespace Quor::User::InstallByProjectVersion {
namespace {

// V3 is the latest (see Asking); V9 is installed but absent from the cached listing.
constexpr DWORD V0 = 0x01000000, V1 = 0x01000001, V2 = 0x01000002, V3 = 0x01000003, V9 = 0x01000009;
// A failing HRESULT distinct from E_FAIL, so a test can tell which call's result reached the
// answer.
constexpr HRESULT kDenied = static_cast<HRESULT>(0x80070005u);
const std::string kFailure = "{\"result\":\"FAILURE\"}";

// Records every call in calls in order, and returns the scripted result fields below.
class ScriptedSteps final : public ISteps {
public:
    HRESULT Listing(bool fresh, Quor::Common::ProjectVersionListing& listing) override {
        // Recorded before the result check, so a failed listing still shows in calls.
        calls.push_back(fresh ? "fresh listing" : "listing");
        const auto& entries = fresh ? freshEntries : cachedEntries;
        if (FAILED(listingResult)) return listingResult;
        // Add must succeed for each scripted entry, or the test fails here.
        for (const auto& [version, text] : entries) EXPECT_EQ(S_OK, listing.Add(version, text));
        return S_OK;
    }
    HRESULT Installed(std::vector<DWORD>& releases) override {
        calls.push_back("installed");
        // The releases are handed out even when installedResult fails.
        releases = installed;
        return installedResult;
    }
    void StartJob() override { calls.push_back("job"); }
    HRESULT Uninstall(DWORD release) override {
        calls.push_back("uninstall " + std::to_string(release));
        const auto found = uninstallResults.find(release);
        // Releases without a scripted result uninstall with S_OK.
        return found == uninstallResults.end() ? S_OK : found->second;
    }
    HRESULT Discover(DWORD release, bool& alreadyInstalled, DWORD& settled, Quor::API::Progress& remaining) override {
        calls.push_back("discover " + std::to_string(release));
        alreadyInstalled = discoveredInstalled;
        // Echoes the release as settled, so an INSTALLED answer's version is the translated
        // release.
        settled = release;
        remaining.m_RemainingSeconds = remainingSeconds;
        remaining.m_BytesToDownload = remainingBytes;
        return discoverResult;
    }
    HRESULT Install(DWORD release, DWORD& settled) override {
        calls.push_back("install " + std::to_string(release));
        settled = release;
        return installResult;
    }

    // V1 and V2 share "v1" to exercise dedupe and multi-release uninstall; V0's text holds a quote
    // to exercise JSON escaping.
    std::vector<std::pair<DWORD, std::string>> cachedEntries{{V0, "v0\"q"}, {V1, "v1"}, {V2, "v1"}, {V3, "v3"}};
    // Empty by default, so the fresh-listing retry fails unless a test fills it.
    std::vector<std::pair<DWORD, std::string>> freshEntries;
    HRESULT listingResult = S_OK;
    std::vector<DWORD> installed{V0, V1, V2, V3, V9};
    HRESULT installedResult = S_OK;
    std::map<DWORD, HRESULT> uninstallResults;
    bool discoveredInstalled = false;
    float remainingSeconds = 0;
    DWORD remainingBytes = 0;
    HRESULT discoverResult = S_OK;
    HRESULT installResult = S_OK;
    std::vector<std::string> calls;
};

// Latest is V3, so listing mode leaves V3's "v3" out.
Ask Asking(const std::string& gameVersion, const std::string& configuration, bool preview, bool uninstall) {
    return Ask{"tag", "sol", gameVersion, configuration, preview, uninstall, V3};
}

std::string N(DWORD v) { return std::to_string(v); }

void ExpectAnswer(const Answer& answer, HRESULT hr, DWORD version, const std::string& text) {
    EXPECT_EQ(answer.hr, hr);
    EXPECT_EQ(answer.version, version);
    EXPECT_EQ(answer.text, text);
}

TEST(InstallByProjectVersion, ListingModeListsTheOtherGameVersionsOnceEscapedAndNeedsTheLatest) {
    ScriptedSteps steps;
    // V3 is the latest, V1 and V2 share "v1", V9 is not in the listing; flags play no part.
    ExpectAnswer(InstallByProjectVersion::Run(Asking("", "", true, true), steps), S_OK, kNoVersion, "[\"v0\\\"q\",\"v1\"]");
    // No job call: listing mode never calls StartJob.
    EXPECT_EQ(steps.calls, (std::vector<std::string>{"listing", "installed"}));

    Ask unknownLatest = Asking("", "", false, false);
    unknownLatest.latest = kNoVersion;
    ScriptedSteps none;
    // Only the listing runs; an unknown latest fails before Installed.
    ExpectAnswer(InstallByProjectVersion::Run(unknownLatest, none), E_FAIL, kNoVersion, "");
    EXPECT_EQ(none.calls, (std::vector<std::string>{"listing"}));

    ScriptedSteps failing;
    failing.installedResult = kDenied;
    ExpectAnswer(InstallByProjectVersion::Run(Asking("", "", false, false), failing), kDenied, kNoVersion, "");
}

// Covers both preview settings: a failed listing carries no failure text even for a preview,
// because Run returns before its final check.
TEST(InstallByProjectVersion, AFailedListingIsTheAnswerAndNothingElseRuns) {
    for (const bool preview : {false, true}) {
        ScriptedSteps steps;
        steps.listingResult = E_FAIL;
        ExpectAnswer(InstallByProjectVersion::Run(Asking("v1", "en_US", preview, false), steps), E_FAIL, kNoVersion, "");
        EXPECT_EQ(steps.calls, (std::vector<std::string>{"listing"}));
    }
}

TEST(InstallByProjectVersion, UninstallTakesEveryReleaseOfTheGameVersionAndKeepsTheLastFailure) {
    ScriptedSteps steps;
    // V1 fails and V2 succeeds after it, yet the answer keeps kDenied.
    steps.uninstallResults[V1] = kDenied;
    ExpectAnswer(InstallByProjectVersion::Run(Asking("v1", "", false, true), steps), kDenied, kNoVersion, "");
    // V0, V3 and V9 are not taken: their texts differ from "v1", or the listing lacks them.
    EXPECT_EQ(steps.calls, (std::vector<std::string>{"listing", "installed", "job", "uninstall " + N(V1),
                                                     "uninstall " + N(V2)}));

    ScriptedSteps unknown;
    // "v5" matches nothing: E_FAIL, with StartJob still called.
    ExpectAnswer(InstallByProjectVersion::Run(Asking("v5", "", false, true), unknown), E_FAIL, kNoVersion, "");
    ScriptedSteps unknownPreview;
    // With preview set, the empty uninstall also gets the failure text from Run.
    ExpectAnswer(InstallByProjectVersion::Run(Asking("v5", "", true, true), unknownPreview), E_FAIL, kNoVersion, kFailure);
    ScriptedSteps preview;
    ExpectAnswer(InstallByProjectVersion::Run(Asking("v1", "", true, true), preview), E_NOTIMPL, kNoVersion, kFailure);
    // No uninstall call: preview is refused before any release is touched.
    EXPECT_EQ(preview.calls, (std::vector<std::string>{"listing", "installed", "job"}));
}

TEST(InstallByProjectVersion, PreviewAnswersFailureInstalledOrTheRemainingWork) {
    struct Case {
        const char* what;
        HRESULT discover;
        bool installed;
        float seconds;
        DWORD bytes;
        HRESULT hr;
        DWORD version;
        std::string text;
    };
    // Rows cover a failed discovery, an installed release, truncation of 12.9 s, a negative
    // estimate as 0, and clamping 1e12 to INT_MAX.
    const Case cases[] = {
        {"failed", E_FAIL, false, 5, 7, E_FAIL, kNoVersion, kFailure},
        {"installed", S_OK, true, 5, 7, S_OK, V3, "{\"result\":\"INSTALLED\"}"},
        {"work", S_OK, false, 12.9f, 4096, S_OK, kNoVersion,
         "{\"result\":\"SUCCESS\",\"remainingTime\":12,\"remainingBytes\":4096}"},
        {"no estimate", S_OK, false, -1, 0, S_OK, kNoVersion,
         "{\"result\":\"SUCCESS\",\"remainingTime\":0,\"remainingBytes\":0}"},
        {"beyond an int", S_OK, false, 1e12f, 1, S_OK, kNoVersion,
         "{\"result\":\"SUCCESS\",\"remainingTime\":2147483647,\"remainingBytes\":1}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedSteps steps;
        steps.discoverResult = c.discover;
        steps.discoveredInstalled = c.installed;
        steps.remainingSeconds = c.seconds;
        steps.remainingBytes = c.bytes;
        ExpectAnswer(InstallByProjectVersion::Run(Asking("v3", "en_US", true, false), steps), c.hr, c.version, c.text);
        // No fresh listing: "v3" is in the cached listing.
        EXPECT_EQ(steps.calls, (std::vector<std::string>{"listing", "job", "discover " + N(V3)}));
    }
}

TEST(InstallByProjectVersion, AnUnknownGameVersionIsLookedUpInAFreshListingOnce) {
    ScriptedSteps steps;
    // Only the fresh listing maps "v7", to V9, which is installed but uncached.
    steps.freshEntries = {{V3, "v3"}, {V9, "v7"}};
    ExpectAnswer(InstallByProjectVersion::Run(Asking("v7", "en_US", false, false), steps), S_OK, V9, "");
    EXPECT_EQ(steps.calls, (std::vector<std::string>{"listing", "fresh listing", "job", "install " + N(V9)}));

    ScriptedSteps stillUnknown;
    // With preview set, a translation that still fails after the retry answers E_FAIL with no text
    // and no job.
    ExpectAnswer(InstallByProjectVersion::Run(Asking("v7", "en_US", true, false), stillUnknown), E_FAIL, kNoVersion, "");
    EXPECT_EQ(stillUnknown.calls, (std::vector<std::string>{"listing", "fresh listing"}));

    ScriptedSteps failing;
    failing.installResult = E_ABORT;
    // A failed install keeps the settled version the step reported, V3, in the answer.
    ExpectAnswer(InstallByProjectVersion::Run(Asking("v3", "en_US", false, false), failing), E_ABORT, V3, "");
}

}  // namespace
}  // namespace Quor::User::InstallByProjectVersion
