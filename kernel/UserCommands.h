#pragma once
// The kernel's command-line commands: each word the command line takes, how many words it needs
// and its usage line, and what the commands that send one request do. Such a command is named
// after its request (the operation name of the message table, protocol/PacketType.h), so a
// request's command cannot drift from its name, and its row and its case below are all that
// adding one takes; the kernel's own commands (noop, checksum, Run and the update-and-run pair)
// carry their words here and run in kernel/UserCommandThread.cpp.
//
// Words match in any case. The table is fixed; the request commands log under kUserCommandTag
// (the command thread's tag) and end with "Failed." or "Succeeded" (or their own result line).
#include <cstddef>
#include <string>
#include <vector>

#include "foundation/Types.h"
#include "foundation/api/IMain.h"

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

// The tag of every line a command logs, and the result of a command line refused.
constexpr const char* kUserCommandTag = "Vorn::uint32 Quor::Orvane::UserCommandThread::ThreadProc()";
constexpr HRESULT kInvalidCommand = static_cast<HRESULT>(0x80070057);

// Sends the request of a command (Action::Request) whose words TakesWords accepted, through the
// blocking calls on main, and logs its outcome.
HRESULT SendRequestCommand(const UserCommand& command, Quor::API::IMain& main, const std::vector<std::string>& words);
// A name from the command line as the kernel knows it: lower-cased.
std::string LowerName(std::string text);
// The release number a word writes ("1.2.3.4"); "Invalid release format." when it is none.
HRESULT CommandRelease(const std::string& text, DWORD& version);

}  // namespace Quor::Orvane
