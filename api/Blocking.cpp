/*
 * Defines the blocking calls declared in Blocking.h. The shared Call template checks the
 * connection, builds the request through a lambda, blocks until it completes and copies the
 * outputs out only when the result code is a success. QUOR_BLOCKING_DEFINE turns each table row
 * into one such function; its lambdas are generated from the message table's field lists.
 * GetProjectVersionForSolutionRelease is written out by hand because its response carries no code.
 */
#include "api/Blocking.h"

#include "api/RPC/IManager.h"
#include "common/Log.h"

namespace Quor::API::Blocking {

using Quor::API::RPC::IManager;
using Quor::Log::ERROR;
using Quor::Log::VERBOSE;

namespace {

// Used on both failure paths, an unconnected main object and a failing result code; the tests look
// for this exact text.
constexpr const char* kFailed = "Failed to make RPC call.";
// An empty listener, passed to requests of NO_LISTENER rows.
const std::weak_ptr<IUpdateProgress> kNoListener;

// Logs under the caller's tag, its __PRETTY_FUNCTION__, so the failure line names the call that
// failed.
bool Connected(IMain& main, const char* tag) {
    if (main.GetFlags() & IMain::FLAG_CONNECTED) return true;
    QUOR_LOG_TAG(ERROR, tag, "%s", kFailed);
    return false;
}

// Creates the request, waits for it, and copies its results out when its code is a success.
template <class Make, class Copy>
HRESULT Call(IMain& main, const char* tag, Make&& make, Copy&& copy) {
    // An unconnected main object returns before the request manager is touched.
    if (!Connected(main, tag)) return E_FAIL;
    const auto request = make(main.GetRPCManager());
    request->WaitUntilComplete();
    const auto result = request->GetAutoLockResult();
    const HRESULT hr = result->GetHResult();
    // Outputs are copied only on success; on failure they keep what they held, apart from the
    // lists the generated function emptied beforehand.
    if (FAILED(hr))
        QUOR_LOG_TAG(ERROR, tag, "%s", kFailed);
    else
        copy(*result);
    return hr;
}

}  // namespace

// A row's call: the entry line, lists emptied, the request made with the row's inputs and
// listener, the outputs copied from its result on success.
#define QUOR_BLOCKING_DEFINE(Name, listener, outputs, log)                                          \
    HRESULT Name(IMain& main QUOR_BLOCKING_PARAMS(Name, listener, outputs)) {                       \
        QUOR_BLOCKING_ENTRY log;                                                                    \
        QUOR_BLOCKING_OUTPUTS_##outputs(Name, QUOR_BLOCKING_CLEAR)                                  \
        return Call(                                                                                \
            main, __PRETTY_FUNCTION__,                                                              \
            [&](IManager& m) {                                                                      \
                return m.Create##Name(QUOR_REQUEST_FIELDS_##Name(QUOR_BLOCKING_INPUT)               \
                                          QUOR_BLOCKING_LISTENER_ARG_##listener);                   \
            },                                                                                      \
            [&]([[maybe_unused]] const auto& r) { QUOR_BLOCKING_OUTPUTS_##outputs(Name, QUOR_BLOCKING_COPY) }); \
    }
// Takes the row's log tuple as its argument list, for example ("%s, 0x%08x", project.c_str(),
// version), and logs it inside the generated function, so the entry line carries that function's
// signature.
#define QUOR_BLOCKING_ENTRY(...) QUOR_LOG(VERBOSE, __VA_ARGS__)
// Each input name is followed by a comma, so the listener argument comes after the inputs, for
// example CreateUninstallProjectRelease(project, version, kNoListener).
#define QUOR_BLOCKING_INPUT(kind, name, ...) name,
#define QUOR_BLOCKING_LISTENER_ARG_NO_LISTENER kNoListener
#define QUOR_BLOCKING_LISTENER_ARG_LISTENER progress
// Only the list kinds, Strings and Words, are emptied up front; the other kinds expand to nothing
// and keep the caller's values on failure.
#define QUOR_BLOCKING_CLEAR(kind, name, ...) QUOR_BLOCKING_CLEAR_##kind(name)
#define QUOR_BLOCKING_CLEAR_Result(name)
#define QUOR_BLOCKING_CLEAR_Word(name)
#define QUOR_BLOCKING_CLEAR_Release(name)
#define QUOR_BLOCKING_CLEAR_String(name)
#define QUOR_BLOCKING_CLEAR_Strings(name) name.clear();
#define QUOR_BLOCKING_CLEAR_Words(name) name.clear();
// The message table's field kind decides whether a field is copied at all, and its shape decides
// how the getter is used.
#define QUOR_BLOCKING_COPY(kind, name, ...) QUOR_FIELD_IF_VALUE_##kind(QUOR_BLOCKING_COPY_I(name, __VA_ARGS__))
#define QUOR_BLOCKING_COPY_I(name, Getter, shape) QUOR_BLOCKING_COPY_##shape(name, Getter)
#define QUOR_BLOCKING_COPY_VALUE(name, Getter) name = r.Getter();
#define QUOR_BLOCKING_COPY_REF(name, Getter) name = r.Getter();
// OUT getters fill the caller's variable themselves instead of returning a value.
#define QUOR_BLOCKING_COPY_OUT(name, Getter) r.Getter(name);

// Expands to one definition for each of the 23 table rows.
QUOR_BLOCKING_CALLS(QUOR_BLOCKING_DEFINE)

void GetProjectVersionForSolutionRelease(IMain& main, const std::string& solution, const DWORD version,
                                         std::string& projectVersion) {
    QUOR_LOG(VERBOSE, "%s", solution.c_str());
    // Without a connection the output is cleared, since an empty version is this call's only
    // failure signal.
    if (!Connected(main, __PRETTY_FUNCTION__)) {
        projectVersion.clear();
        return;
    }
    const auto request =
        main.GetRPCManager().CreateGetProjectVersionForSolutionRelease(solution, version, kNoListener);
    request->WaitUntilComplete();
    // The version is read without a result code; an empty answer is taken as the failure.
    request->GetAutoLockResult()->GetProjectVersion(projectVersion);
    if (projectVersion.empty()) QUOR_LOG(ERROR, "%s", kFailed);
}

}  // namespace Quor::API::Blocking
