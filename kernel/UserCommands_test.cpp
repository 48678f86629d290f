// The command-line table: every command named after a request maps to that request and back, in
// any case; no two commands share a word; the refused-words usage lines are the documented ones.
#include "kernel/UserCommands.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <set>

#include "protocol/PacketType.h"
#include "protocol/testing/TableRows.h"

namespace {

using namespace Quor::OrvaneProtocol;
using Quor::Orvane::FindUserCommand;
using Quor::Orvane::UserCommand;
using Quor::Orvane::UserCommandForRequest;
using Quor::Orvane::UserCommands;
using Quor::Orvane::UsageLine;

// Pairs a documented command word with the request it must map to; kRequestCommands is the
// expected table the tests check the real one against.
struct Named {
    const char* word;
    DWORD request;
};

// The command-line words of the requests, as the command line is documented.
const Named kRequestCommands[] = {
    {"EnumerateAvailableProjects", PACKET_TYPE_ENUM_AVAIL_PROJECTS},
    {"EnumerateInstalledProjects", PACKET_TYPE_ENUM_INSTALLED_PROJECTS},
    {"EnumerateAvailableProjectReleases", PACKET_TYPE_ENUM_AVAIL_PROJECT_RELEASES},
    {"EnumerateInstalledProjectReleases", PACKET_TYPE_ENUM_INSTALLED_PROJECT_RELEASES},
    {"InstallProjectRelease", PACKET_TYPE_INSTALL_PROJECT_RELEASE},
    {"UpdateProject", PACKET_TYPE_UPDATE_PROJECT},
    {"UninstallProjectRelease", PACKET_TYPE_UNINSTALL_PROJECT_RELEASE},
    {"Repair", PACKET_TYPE_REPAIR},
    {"EnumerateAvailableSolutions", PACKET_TYPE_ENUM_AVAIL_SOLUTIONS},
    {"EnumerateInstalledSolutions", PACKET_TYPE_ENUM_INSTALLED_SOLUTIONS},
    {"EnumerateAvailableSolutionReleases", PACKET_TYPE_ENUM_AVAIL_SOLUTION_RELEASES},
    {"EnumerateInstalledSolutionReleases", PACKET_TYPE_ENUM_INSTALLED_SOLUTION_RELEASES},
    {"InstallSolutionRelease", PACKET_TYPE_INSTALL_SOLUTION_RELEASE},
    {"InstallSolutionReleaseByProjectVersion", PACKET_TYPE_INSTALL_SOLUTION_RELEASE_BY_PROJECT_VERSION},
    {"UpdateSolution", PACKET_TYPE_UPDATE_SOLUTION},
    {"UninstallSolutionRelease", PACKET_TYPE_UNINSTALL_SOLUTION_RELEASE},
    {"GetProjectVersionForSolutionRelease", PACKET_TYPE_GET_PROJECT_VERSION_FOR_SOLUTION_RELEASE},
    {"SetLogParameters", PACKET_TYPE_SET_LOG_PARAMETERS},
};

// Returns an upper-cased copy; each byte is passed as unsigned char so toupper stays defined for
// bytes above 127.
std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Checks the mapping both ways, then checks that it is exactly this table: no request outside it
// has a command, and every Request command in UserCommands() is listed.
TEST(UserCommands, EveryRequestCommandMapsToItsRequestAndBackInAnyCase) {
    for (const Named& n : kRequestCommands) {
        SCOPED_TRACE(n.word);
        // For example, both "Repair" and "REPAIR" must find the same Request command.
        for (const std::string& typed : {std::string(n.word), Upper(n.word)}) {
            const UserCommand* found = FindUserCommand(typed);
            ASSERT_NE(found, nullptr) << typed;
            EXPECT_EQ(found->action, UserCommand::Action::Request);
            EXPECT_EQ(found->request, n.request);
        }
        const UserCommand* command = UserCommandForRequest(n.request);
        ASSERT_NE(command, nullptr);
        // The reverse lookup must give back the word as the table spells it.
        EXPECT_EQ(command->word, n.word);
    }
    // No other request has a command, and every request command is one of the above.
    std::set<DWORD> named;
    for (const Named& n : kRequestCommands) named.insert(n.request);
    // Covers every request type from 0 through PACKET_TYPE_LAST inclusive: a type has a command
    // exactly when the table names it.
    for (DWORD type = 0; type <= PACKET_TYPE_LAST; ++type) {
        SCOPED_TRACE(RequestOperationName(type));
        EXPECT_EQ(UserCommandForRequest(type) != nullptr, named.count(type) == 1);
    }
    // Catches a Request command whose request the table does not list.
    for (const UserCommand& command : UserCommands())
        if (command.action == UserCommand::Action::Request) {
            EXPECT_EQ(named.count(command.request), 1u) << command.word;
        }
}

// The operation names of all request types, gathered into a set, must equal the message table's
// request rows; one past the last type must have no name.
TEST(UserCommands, TheOperationNamesAreTheMessageTablesRequestRows) {
    const auto rows = QuorTest::RequestRows();
    std::set<std::string> names;
    for (DWORD type = 0; type <= PACKET_TYPE_LAST; ++type) names.insert(RequestOperationName(type));
    EXPECT_EQ(names, std::set<std::string>(rows.begin(), rows.end()));
    EXPECT_EQ(RequestOperationName(PACKET_TYPE_LAST + 1), nullptr);
}

// Words and aliases are folded to upper case into one set, and a failed insert marks a clash, so
// "Run" and an alias "RUN" would collide.
TEST(UserCommands, WordsAreDistinctInAnyCaseAndTheKernelsOwnAreFound) {
    std::set<std::string> words;
    for (const UserCommand& command : UserCommands()) {
        EXPECT_TRUE(words.insert(Upper(command.word)).second) << command.word;
        if (command.alias) {
            EXPECT_TRUE(words.insert(Upper(command.alias)).second) << command.alias;
        }
    }
    // The kernel's own commands carry kNoRequest. They are looked up in mixed case, and
    // "UPDATEANDRUN" must reach UpdateAndRunProject as well.
    const std::pair<const char*, UserCommand::Action> own[] = {
        {"NOOP", UserCommand::Action::Noop},
        {"checksum", UserCommand::Action::Checksum},
        {"run", UserCommand::Action::Run},
        {"UpdateAndRunSolution", UserCommand::Action::UpdateAndRunSolution},
        {"UpdateAndRunProject", UserCommand::Action::UpdateAndRunProject},
        {"UPDATEANDRUN", UserCommand::Action::UpdateAndRunProject},
    };
    for (const auto& [word, action] : own) {
        const UserCommand* found = FindUserCommand(word);
        ASSERT_NE(found, nullptr) << word;
        EXPECT_EQ(found->action, action) << word;
        EXPECT_EQ(found->request, UserCommand::kNoRequest) << word;
    }
    // An unknown word, "Cancel" and the empty string all find nothing.
    EXPECT_EQ(FindUserCommand("frob"), nullptr);
    EXPECT_EQ(FindUserCommand("Cancel"), nullptr);
    EXPECT_EQ(FindUserCommand(""), nullptr);
}

// Checks each command's usage text and the range of word counts it accepts.
TEST(UserCommands, UsageLinesAndWordCounts) {
    struct Case {
        const char* word;
        const char* usage;
        size_t fewest, most;  // words accepted, the command word included
    };
    const Case cases[] = {
        {"EnumerateInstalledProjectReleases", "quor EnumerateInstalledProjectReleases <project>", 2, 2},
        {"InstallProjectRelease", "quor InstallProjectRelease <project> <release>", 3, 3},
        {"UninstallProjectRelease", "quor UninstallProjectRelease <project> <release>", 3, 3},
        {"Repair", "quor Repair", 1, 1},
        {"InstallSolutionRelease", "quor InstallSolutionRelease <solution> <release> <configuration>", 4, 4},
        {"InstallSolutionReleaseByProjectVersion",
         "quor InstallSolutionReleaseByProjectVersion <solution> <projectVersion> <configuration> "
         "<preview=false> <uninstall=false>",
         4, 6},
        {"GetProjectVersionForSolutionRelease", "quor GetProjectVersionForSolutionRelease <solution> <release>", 3,
         3},
        {"UpdateSolution", "quor UpdateSolution <solution> <configuration>", 3, 3},
        {"SetLogParameters", "quor SetLogParameters <type>", 2, 2},
        {"Run", "quor Run <project|solution> <release> <executable>", 4, 4},
        {"UpdateAndRunSolution", "quor UpdateAndRunSolution <solution> <configuration> <executable>", 4, 4},
        {"updateandrun", "quor UpdateAndRunProject <project> <executable>  <command=\"\">", 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // The lower-case "updateandrun" still finds the command whose usage line reads
        // UpdateAndRunProject.
        const UserCommand* command = FindUserCommand(c.word);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(UsageLine(*command), c.usage);
        // Tries 0 to 8 words: TakesWords must hold exactly within [fewest, most]. For example,
        // InstallSolutionReleaseByProjectVersion accepts 4, 5 or 6 words and refuses 3 and 7.
        for (size_t words = 0; words <= 8; ++words)
            EXPECT_EQ(Quor::Orvane::TakesWords(*command, words), words >= c.fewest && words <= c.most) << words;
    }
    // The listings of names take any words.
    EXPECT_TRUE(Quor::Orvane::TakesWords(*FindUserCommand("EnumerateInstalledProjects"), 5));
}

}  // namespace
