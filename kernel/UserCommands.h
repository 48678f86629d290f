#pragma once
// The kernel's command-line commands: each word the command line takes, how many words it needs
// and its usage line. A command that sends one kernel request of its own is named after that
// request (the operation name of the message table, protocol/PacketType.h), so a request's
// command cannot drift from its name; the kernel's own commands (noop, checksum, Run and the
// update-and-run pair) carry their words here.
//
// Words match in any case. Pure functions over a fixed table; no state.
#include <cstddef>
#include <string>
#include <vector>

#include "foundation/Types.h"

namespace Quor::Orvane {

struct UserCommand {
    // What runs the command: the request it is named after (Request) or the kernel's own.
    enum class Action { Request, Noop, Checksum, Run, UpdateAndRunSolution, UpdateAndRunProject };
    static constexpr DWORD kNoRequest = 0xFFFFFFFF;
    static constexpr size_t kAnyWords = 0;

    Action action;
    DWORD request;          // the request type (Action::Request), kNoRequest otherwise
    std::string word;       // the command word
    const char* alias;      // a second word for the same command, or null
    size_t minWords;        // with the command word itself; kAnyWords: not checked
    size_t maxWords;
    const char* arguments;  // what follows "quor <word>" in the usage line
};

// Every command, in the order the command line was documented in.
const std::vector<UserCommand>& UserCommands();

// The command of a word or alias (any case); null for none.
const UserCommand* FindUserCommand(const std::string& word);

// The command named after a request type; null when the request has none.
const UserCommand* UserCommandForRequest(DWORD type);

// "quor <word>" and the arguments, the line a refused command line prints.
std::string UsageLine(const UserCommand& command);

// True when the count of words (the command word included) fits the command.
bool TakesWords(const UserCommand& command, size_t words);

}  // namespace Quor::Orvane
