#include "kernel/UserCommands.h"

#include <strings.h>

#include "protocol/PacketType.h"

namespace Quor::Orvane {

namespace {

using namespace Quor::OrvaneProtocol;
using Action = UserCommand::Action;

UserCommand Sends(DWORD type, size_t minWords, size_t maxWords, const char* arguments) {
    return {Action::Request, type, RequestOperationName(type), nullptr, minWords, maxWords, arguments};
}

UserCommand Own(Action action, const char* word, const char* alias, size_t minWords, size_t maxWords,
                const char* arguments) {
    return {action, UserCommand::kNoRequest, word, alias, minWords, maxWords, arguments};
}

constexpr size_t kAny = UserCommand::kAnyWords;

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
    return name != nullptr && strcasecmp(word.c_str(), name) == 0;
}

}  // namespace

const std::vector<UserCommand>& UserCommands() {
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
    if (*command.arguments != '\0') line += std::string(" ") + command.arguments;
    return line;
}

bool TakesWords(const UserCommand& command, size_t words) {
    if (command.minWords == kAny) return true;
    return words >= command.minWords && words <= command.maxWords;
}

}  // namespace Quor::Orvane
