#pragma once
// Quor::API::Blocking: one plain call per kernel request. Each creates its request through the
// main object's request manager, waits until it is complete and copies its results out.
//
// The result is the request's result code. On failure the outputs keep their values, except that
// list outputs are emptied first (they are empty whenever a call fails). A main object that is not
// connected to a kernel (no IMain::FLAG_CONNECTED) fails every call with E_FAIL and the line
// "Failed to make RPC call.", without touching the request manager. A call ends when the kernel
// answers or the connection to it ends. Several threads may call at once; UpdateProject's
// listener gets every progress report of its request before the call returns, on the request
// manager's worker thread.
//
// The calls are declared and defined from the table below and the message table
// (protocol/Messages.h): a call's inputs are its request's fields, in wire order, as
// `const std::string&`, `const DWORD`, `const UINT` or `const bool`. A row is
// X(Name, listener, outputs, log):
//   listener  NO_LISTENER (the request gets none) or LISTENER (the caller's
//             `const std::weak_ptr<IUpdateProgress> progress`, after the inputs);
//   outputs   NONE, RESULTS (every field of the response but the result, in wire order, by
//             reference: lists as std::vector, words as DWORD, texts as std::string) or
//             RESULTS_UINT32 (the same, words as uint32_t);
//   log       (format, arguments...) of the VERBOSE entry line, over the inputs' names.
// Validation and Cancel have no blocking form; GetProjectVersionForSolutionRelease, which carries
// no result code, is written out below the table.
#include <memory>
#include <string>
#include <vector>

#include "foundation/Types.h"
#include "foundation/api/IMain.h"
#include "foundation/api/Progress.h"
#include "protocol/Messages.h"

// clang-format off
#define QUOR_BLOCKING_CALLS(X)                                                                              \
    X(GetVersion, NO_LISTENER, RESULTS, ("%s", ""))                                                         \
    X(EnumerateAvailableProjects, NO_LISTENER, RESULTS, ("%s", ""))                                         \
    X(EnumerateInstalledProjects, NO_LISTENER, RESULTS, ("%s", ""))                                         \
    X(EnumerateAvailableProjectReleases, NO_LISTENER, RESULTS, ("%s", project.c_str()))                     \
    X(EnumerateInstalledProjectReleases, NO_LISTENER, RESULTS, ("%s", project.c_str()))                     \
    X(InstallProjectRelease, NO_LISTENER, NONE, ("%s, 0x%08x", project.c_str(), version))                   \
    X(UpdateProject, LISTENER, NONE, ("%s", project.c_str()))                                               \
    X(Repair, NO_LISTENER, NONE, ("0x%08x", flags))                                                         \
    X(UninstallProjectRelease, NO_LISTENER, NONE, ("%s, 0x%08x", project.c_str(), version))                 \
    X(EnumerateAvailableSolutions, NO_LISTENER, RESULTS, ("%s", ""))                                        \
    X(EnumerateInstalledSolutions, NO_LISTENER, RESULTS, ("%s", ""))                                        \
    X(EnumerateAvailableSolutionReleases, NO_LISTENER, RESULTS, ("%s", solution.c_str()))                   \
    X(EnumerateInstalledSolutionReleases, NO_LISTENER, RESULTS, ("%s", solution.c_str()))                   \
    X(InstallSolutionRelease, NO_LISTENER, NONE,                                                            \
      ("%s, 0x%08x, %s", solution.c_str(), version, configuration.c_str()))                                 \
    X(InstallSolutionReleaseByProjectVersion, NO_LISTENER, RESULTS,                                         \
      ("%s, %s, %s", solution.c_str(), projectVersion.c_str(), configuration.c_str()))                      \
    X(UpdateSolution, NO_LISTENER, NONE, ("%s, %s", solution.c_str(), configuration.c_str()))               \
    X(UninstallSolutionRelease, NO_LISTENER, NONE, ("%s, 0x%08x", solution.c_str(), version))               \
    X(Terminate, NO_LISTENER, NONE, ("%s", ""))                                                             \
    X(CreateProcess, NO_LISTENER, RESULTS,                                                                  \
      ("%s, 0x%08x, %s, %s", name.c_str(), version, executable.c_str(), arguments.c_str()))                 \
    X(SetLogParameters, NO_LISTENER, NONE, ("%d", parameters))                                              \
    X(LockFile, NO_LISTENER, RESULTS_UINT32, ("%s, %d, %s", project.c_str(), version, path.c_str()))        \
    X(UnlockFile, NO_LISTENER, NONE, ("0x%08x", handle))                                                    \
    X(GetQuorLibrary, NO_LISTENER, RESULTS, ("%s", ""))
// clang-format on

// The parameters of a row's call after the main object: inputs, listener, outputs.
#define QUOR_BLOCKING_PARAMS(Name, listener, outputs)                                          \
    QUOR_REQUEST_FIELDS_##Name(QUOR_FIELD_PARAM) QUOR_BLOCKING_LISTENER_PARAM_##listener       \
        QUOR_BLOCKING_OUTPUTS_##outputs(Name, QUOR_BLOCKING_OUT_PARAM_##outputs)
#define QUOR_BLOCKING_LISTENER_PARAM_NO_LISTENER
#define QUOR_BLOCKING_LISTENER_PARAM_LISTENER , const std::weak_ptr<IUpdateProgress> progress
#define QUOR_BLOCKING_OUTPUTS_NONE(Name, F)
#define QUOR_BLOCKING_OUTPUTS_RESULTS(Name, F) QUOR_RESPONSE_FIELDS_##Name(F)
#define QUOR_BLOCKING_OUTPUTS_RESULTS_UINT32(Name, F) QUOR_RESPONSE_FIELDS_##Name(F)
#define QUOR_BLOCKING_OUT_PARAM_RESULTS(kind, name, ...) \
    QUOR_FIELD_IF_VALUE_##kind(, QUOR_BLOCKING_OUT_TYPE_##kind& name)
#define QUOR_BLOCKING_OUT_PARAM_RESULTS_UINT32(kind, name, ...) \
    QUOR_FIELD_IF_VALUE_##kind(, QUOR_BLOCKING_OUT_TYPE_UINT32_##kind& name)
#define QUOR_BLOCKING_OUT_TYPE_Word DWORD
#define QUOR_BLOCKING_OUT_TYPE_Release DWORD
#define QUOR_BLOCKING_OUT_TYPE_String std::string
#define QUOR_BLOCKING_OUT_TYPE_Strings std::vector<std::string>
#define QUOR_BLOCKING_OUT_TYPE_Words std::vector<DWORD>
#define QUOR_BLOCKING_OUT_TYPE_UINT32_Word uint32_t
#define QUOR_BLOCKING_OUT_TYPE_UINT32_Release uint32_t
#define QUOR_BLOCKING_OUT_TYPE_UINT32_String std::string

namespace Quor::API::Blocking {

#define QUOR_BLOCKING_DECLARE(Name, listener, outputs, log) \
    HRESULT Name(IMain& main QUOR_BLOCKING_PARAMS(Name, listener, outputs));
QUOR_BLOCKING_CALLS(QUOR_BLOCKING_DECLARE)
#undef QUOR_BLOCKING_DECLARE

// Carries no result code: an empty projectVersion (with "Failed to make RPC call.") is the failure.
void GetProjectVersionForSolutionRelease(IMain& main, const std::string& solution, const DWORD version,
                                         std::string& projectVersion);

}  // namespace Quor::API::Blocking
