/*
 * Holds the fixed table of command-line commands and the lookups over it, and sends the commands
 * named after a request. The command thread finds a row with FindUserCommand, checks the count
 * with TakesWords and, for a Request row, calls SendRequestCommand, which switches on the row's
 * request type. Each case lower-cases the names it passes and parses releases before calling the
 * blocking API, then logs a result line through Outcome or its own.
 */
#include "kernel/UserCommands.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "api/Blocking.h"
#include "common/ConvertVersion.h"
#include "common/Log.h"
#include "protocol/PacketType.h"

namespace Quor::Orvane {

namespace {

using namespace Quor::OrvaneProtocol;
using Action = UserCommand::Action;
constexpr const char* kTag = kUserCommandTag;

// A request row takes its word from RequestOperationName and has no alias.
UserCommand Sends(DWORD type, size_t minWords, size_t maxWords, const char* arguments) {
    return {Action::Request, type, RequestOperationName(type), nullptr, minWords, maxWords, arguments};
}

// The kernel's own rows carry kNoRequest, so UserCommandForRequest never returns them.
UserCommand Own(Action action, const char* word, const char* alias, size_t minWords, size_t maxWords,
                const char* arguments) {
    return {action, UserCommand::kNoRequest, word, alias, minWords, maxWords, arguments};
}

// As a minimum, kAny (zero) means the count is not checked; the maximum is then ignored.
constexpr size_t kAny = UserCommand::kAnyWords;

// The order matters: FindUserCommand returns the first row whose word or alias matches. Counts
// include the command word, so the by-project-version row's 4 to 6 lets preview and uninstall be
// left out.
std::vector<UserCommand> MakeCommands() {
    return {
        Own(Action::Noop, "noop", nullptr, kAny, kAny, ""),
        Own(Action::Checksum, "checksum", nullptr, kAny, kAny, ""),
        Sends(PACKET_TYPE_ENUM_INSTALLED_PROJECTS, kAny, kAny, ""),
        Sends(PACKET_TYPE_ENUM_INSTALLED_PROJECT_RELEASES, 2, 2, "<project>"),
        Sends(PACKET_TYPE_ENUM_AVAIL_PROJECTS, kAny, kAny, ""),
        Sends(PACKET_TYPE_ENUM_AVAIL_PROJECT_RELEASES, 2, 2, "<project>"),
        Sends(PACKET_TYPE_INSTALL_PROJECT_RELEASE, 3, 3, "<project> <release>"),
        Sends(PACKET_TYPE_UNINSTALL_PROJECT_RELEASE, 3, 3, "<project> <release>"),
        Sends(PACKET_TYPE_UPDATE_PROJECT, 2, 2, "<project>"),
        Sends(PACKET_TYPE_REPAIR, 1, 1, ""),
        Sends(PACKET_TYPE_ENUM_INSTALLED_SOLUTIONS, kAny, kAny, ""),
        Sends(PACKET_TYPE_ENUM_INSTALLED_SOLUTION_RELEASES, 2, 2, "<solution>"),
        Sends(PACKET_TYPE_ENUM_AVAIL_SOLUTIONS, kAny, kAny, ""),
        Sends(PACKET_TYPE_ENUM_AVAIL_SOLUTION_RELEASES, 2, 2, "<solution>"),
        Sends(PACKET_TYPE_INSTALL_SOLUTION_RELEASE, 4, 4, "<solution> <release> <configuration>"),
        Sends(PACKET_TYPE_INSTALL_SOLUTION_RELEASE_BY_PROJECT_VERSION, 4, 6,
              "<solution> <projectVersion> <configuration> <preview=false> <uninstall=false>"),
        Sends(PACKET_TYPE_GET_PROJECT_VERSION_FOR_SOLUTION_RELEASE, 3, 3, "<solution> <release>"),
        Sends(PACKET_TYPE_UNINSTALL_SOLUTION_RELEASE, 3, 3, "<solution> <release>"),
        Sends(PACKET_TYPE_UPDATE_SOLUTION, 3, 3, "<solution> <configuration>"),
        Own(Action::Run, "Run", nullptr, 4, 4, "<project|solution> <release> <executable>"),
        Sends(PACKET_TYPE_SET_LOG_PARAMETERS, 2, 2, "<type>"),
        Own(Action::UpdateAndRunSolution, "UpdateAndRunSolution", nullptr, 4, 4,
            "<solution> <configuration> <executable>"),
        Own(Action::UpdateAndRunProject, "UpdateAndRunProject", "updateandrun", 3, 4,
            "<project> <executable>  <command=\"\">"),
    };
}

bool Same(const std::string& word, const char* name) {
    // strcasecmp ignores case, so "RUN" matches "Run"; a null name, as with a row without an
    // alias, matches nothing.
    return name != nullptr && strcasecmp(word.c_str(), name) == 0;
}

// True for a present word that is neither "0" nor "false" (any case).
bool FlagWord(const std::vector<std::string>& words, size_t index) {
    // A missing word counts as false; "yes" and "00" count as true, while "FALSE" counts as false.
    return words.size() > index && words[index] != "0" && !Same(words[index], "false");
}

// Logs one result line and hands the result back unchanged.
HRESULT Outcome(HRESULT hr) {
    if (FAILED(hr))
        QUOR_LOG_TAG(Log::ERROR, kTag, "Failed.");
    else
        QUOR_LOG_TAG(Log::USER, kTag, "Succeeded");
    return hr;
}

}  // namespace

std::string LowerName(std::string text) {
    // Each byte goes to tolower as an unsigned char, as it requires, so bytes above 127 are passed
    // correctly.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

HRESULT CommandRelease(const std::string& text, DWORD& version) {
    HRESULT hr = Common::ConvertVersion::ToNumber(text, version);
    // The caller returns this result without any further "Failed." line.
    if (FAILED(hr)) QUOR_LOG_TAG(Log::ERROR, kTag, "Invalid release format.");
    return hr;
}

const std::vector<UserCommand>& UserCommands() {
    // Built once on the first call; C++ guarantees one initialization even when two threads call
    // at the same moment.
    static const std::vector<UserCommand> commands = MakeCommands();
    return commands;
}

const UserCommand* FindUserCommand(const std::string& word) {
    for (const UserCommand& command : UserCommands())
        if (Same(word, command.word.c_str()) || Same(word, command.alias)) return &command;
    return nullptr;
}

const UserCommand* UserCommandForRequest(DWORD type) {
    for (const UserCommand& command : UserCommands())
        if (command.action == Action::Request && command.request == type) return &command;
    return nullptr;
}

std::string UsageLine(const UserCommand& command) {
    std::string line = "quor " + command.word;
    // An empty argument text leaves "quor noop"; Run gives "quor Run <project|solution> <release>
    // <executable>".
    if (*command.arguments != '\0') line += std::string(" ") + command.arguments;
    return line;
}

bool TakesWords(const UserCommand& command, size_t words) {
    // With an unchecked row any count passes, including the command word alone.
    if (command.minWords == kAny) return true;
    return words >= command.minWords && words <= command.maxWords;
}

// The commands named after a request: one case each, beside its row above.
HRESULT SendRequestCommand(const UserCommand& command, Quor::API::IMain& main, const std::vector<std::string>& words) {
    namespace B = Quor::API::Blocking;
    using namespace Quor::OrvaneProtocol;
    // Scratch outputs shared by the cases; only the available-releases case logs what it receives.
    std::vector<std::string> names;
    std::vector<DWORD> versions;
    DWORD version = 0;
    HRESULT hr = S_OK;
    // The cases read words by index without checking; each reads only indices its row's minimum
    // count guarantees, so TakesWords must have accepted the words.
    switch (command.request) {
    case PACKET_TYPE_ENUM_INSTALLED_PROJECTS:
        return Outcome(B::EnumerateInstalledProjects(main, names));
    case PACKET_TYPE_ENUM_INSTALLED_PROJECT_RELEASES:
        return Outcome(B::EnumerateInstalledProjectReleases(main, words[1], versions));
    case PACKET_TYPE_ENUM_AVAIL_PROJECTS:
        return Outcome(B::EnumerateAvailableProjects(main, names));
    case PACKET_TYPE_ENUM_AVAIL_PROJECT_RELEASES:
        // Logs each release both as text and as its number.
        hr = B::EnumerateAvailableProjectReleases(main, words[1], versions);
        if (FAILED(hr)) {
            QUOR_LOG_TAG(Log::ERROR, kTag, "%s Failed.", command.word.c_str());
            return hr;
        }
        QUOR_LOG_TAG(Log::USER, kTag, "%s Succeeded.", command.word.c_str());
        QUOR_LOG_TAG(Log::VERBOSE, kTag, "Available releases for %s:", words[1].c_str());
        for (DWORD v : versions)
            QUOR_LOG_TAG(Log::VERBOSE, kTag, "\t%s (%u)", Common::ConvertVersion::ToString(v).c_str(), v);
        return hr;
    case PACKET_TYPE_INSTALL_PROJECT_RELEASE:
        // The release is parsed before anything is sent; a bad one returns the parse's result.
        if (FAILED(hr = CommandRelease(words[2], version))) return hr;
        return Outcome(B::InstallProjectRelease(main, LowerName(words[1]), version));
    case PACKET_TYPE_UNINSTALL_PROJECT_RELEASE:
        if (FAILED(hr = CommandRelease(words[2], version))) return hr;
        return Outcome(B::UninstallProjectRelease(main, LowerName(words[1]), version));
    case PACKET_TYPE_UPDATE_PROJECT:
        // An empty weak_ptr: no progress is reported for this update.
        return Outcome(B::UpdateProject(main, LowerName(words[1]), std::weak_ptr<Quor::API::IUpdateProgress>()));
    case PACKET_TYPE_REPAIR:
        return Outcome(B::Repair(main, 0));
    case PACKET_TYPE_ENUM_INSTALLED_SOLUTIONS:
        return Outcome(B::EnumerateInstalledSolutions(main, names));
    case PACKET_TYPE_ENUM_INSTALLED_SOLUTION_RELEASES:
        return Outcome(B::EnumerateInstalledSolutionReleases(main, words[1], versions));
    case PACKET_TYPE_ENUM_AVAIL_SOLUTIONS:
        return Outcome(B::EnumerateAvailableSolutions(main, names));
    case PACKET_TYPE_ENUM_AVAIL_SOLUTION_RELEASES:
        return Outcome(B::EnumerateAvailableSolutionReleases(main, words[1], versions));
    case PACKET_TYPE_INSTALL_SOLUTION_RELEASE:
        if (FAILED(hr = CommandRelease(words[2], version))) return hr;
        return Outcome(B::InstallSolutionRelease(main, LowerName(words[1]), version, words[3]));
    case PACKET_TYPE_INSTALL_SOLUTION_RELEASE_BY_PROJECT_VERSION: {
        std::string response;
        // Words 4 and 5 are optional flags; the chosen version and the response text come back and
        // are logged on success.
        hr = B::InstallSolutionReleaseByProjectVersion(main, LowerName(words[1]), words[2], words[3],
                                                       FlagWord(words, 4), FlagWord(words, 5), version, response);
        if (FAILED(hr))
            QUOR_LOG_TAG(Log::ERROR, kTag, "Failed.");
        else
            QUOR_LOG_TAG(Log::USER, kTag, "Succeeded, ver: %s, resp: %s",
                         Common::ConvertVersion::ToString(version).c_str(), response.c_str());
        return hr;
    }
    case PACKET_TYPE_GET_PROJECT_VERSION_FOR_SOLUTION_RELEASE: {
        if (FAILED(hr = CommandRelease(words[2], version))) return hr;
        std::string projectVersion;
        B::GetProjectVersionForSolutionRelease(main, LowerName(words[1]), version, projectVersion);
        if (projectVersion.empty())
            QUOR_LOG_TAG(Log::ERROR, kTag, "Failed.");
        else
            QUOR_LOG_TAG(Log::USER, kTag, "Project Version: %s", projectVersion.c_str());
        return hr;
    }
    case PACKET_TYPE_UNINSTALL_SOLUTION_RELEASE:
        if (FAILED(hr = CommandRelease(words[2], version))) return hr;
        return Outcome(B::UninstallSolutionRelease(main, LowerName(words[1]), version));
    case PACKET_TYPE_UPDATE_SOLUTION:
        return Outcome(B::UpdateSolution(main, LowerName(words[1]), words[2]));
    case PACKET_TYPE_SET_LOG_PARAMETERS:
        // atoi gives 0 for a word that does not start with a number, so "3" sends 3 and "x" sends
        // 0.
        return Outcome(B::SetLogParameters(main, static_cast<UINT>(std::atoi(words[1].c_str()))));
    default:
        break;
    }
    // A command named after a request this runner does not send.
    QUOR_LOG_TAG(Log::ERROR, kTag, "Invalid command \"%s\"", words[0].c_str());
    return kInvalidCommand;
}

}  // namespace Quor::Orvane
