/*
 * Defines, for each message-table row whose direction has a response, the request's result view
 * and two methods. The view, AutoLockResult, takes the request's result lock in its constructor
 * and keeps it until it is destroyed, exposing each stored field through a getter of the row's
 * shape. OnResponse logs the arrival in the row's arrivalLog form, stores each field under the
 * same lock in the row's view form, lets the lock go and only then calls OnComplete.
 * GetAutoLockResult makes a new view on each call, so a caller holding a view holds off
 * OnResponse's store until it releases the view.
 */
#include "api/Requests.h"

#include "common/Log.h"

namespace Quor::API::Impl::RPC {

using Quor::Log::VERBOSE;

namespace {
// Gives the word that the arrival log lines print beside the hexadecimal result.
const char* Outcome(HRESULT hr) {
    // SUCCEEDED holds for any non-negative HRESULT, so every negative code prints "FAILED".
    return SUCCEEDED(hr) ? "SUCCEEDED" : "FAILED";
}
}  // namespace

// A getter of the result view, defined: QUOR_GETTER_DEF_<shape>(type, Getter, member). The view
// holds the request's result lock from its construction to its destruction.
// clang-format off
#define QUOR_VIEW_HOLDS_LOCK REQUIRES(m_Request.ResultMutex())
// VALUE returns a copy of the member, taken while the view holds the lock.
#define QUOR_GETTER_DEF_VALUE(type, Getter, member) \
    type Getter() const override QUOR_VIEW_HOLDS_LOCK { return m_Request.member; }
// The returned reference points into the request, so it may be read only while the view, and with
// it the lock, is alive.
#define QUOR_GETTER_DEF_REF(type, Getter, member) \
    const type& Getter() const override QUOR_VIEW_HOLDS_LOCK { return m_Request.member; }
// OUT assigns into the caller's object under the view's lock, so the caller's copy outlives the
// view.
#define QUOR_GETTER_DEF_OUT(type, Getter, member) \
    void Getter(type& out) const override QUOR_VIEW_HOLDS_LOCK { out = m_Request.member; }
// The member is named by pasting: a row field named Size is read from m_Size. Its type comes from
// QUOR_FIELD_VALUE_<kind>, and shape picks one of the three forms above.
#define QUOR_GETTER_DEF(kind, name, Getter, shape) \
    QUOR_GETTER_DEF_##shape(QUOR_FIELD_VALUE_##kind, Getter, m_##name)
// QUOR_FIELD_IF_VALUE_<kind> decides per field kind whether a getter is emitted. The header makes
// the same test to decide whether the request has a member for that field.
#define QUOR_FIELD_GETTER_DEF(kind, ...) QUOR_FIELD_IF_VALUE_##kind(QUOR_GETTER_DEF(kind, __VA_ARGS__))
// A CODE row's view reads m_Code, which OnResponse stores under the lock the view holds, as does a
// failure through StoreFailureLocked.
#define QUOR_HRESULT_DEF_CODE HRESULT GetHResult() const override QUOR_VIEW_HOLDS_LOCK { return m_Request.m_Code; }
// A STATUS row's view goes through Status() rather than a guarded member, so this getter carries
// no lock requirement.
#define QUOR_HRESULT_DEF_STATUS HRESULT GetHResult() const override { return m_Request.Status(); }
#define QUOR_HRESULT_DEF_NONE
// clang-format on

// Storing a response field under the request's lock: the result as the row's view keeps it.
#define QUOR_FIELD_STORE_CODE(kind, name, ...) \
    QUOR_FIELD_IF_VALUE_##kind(m_##name = name;) QUOR_FIELD_IF_RESULT_##kind(m_Code = name;)
// A STATUS row hands the result to SetStatus instead of keeping a member, while a CODE row keeps
// it in m_Code.
#define QUOR_FIELD_STORE_STATUS(kind, name, ...) \
    QUOR_FIELD_IF_VALUE_##kind(m_##name = name;) QUOR_FIELD_IF_RESULT_##kind(SetStatus(name);)
// A NONE row keeps only the value fields; its result field is passed to OnResponse but not stored.
#define QUOR_FIELD_STORE_NONE(kind, name, ...) QUOR_FIELD_IF_VALUE_##kind(m_##name = name;)

// OnResponse's line: QUOR_ARRIVAL_LOG_<arrivalLog>(FIELDS).
#define QUOR_ARRIVAL_LOG_OUTCOME(FIELDS) QUOR_LOG(VERBOSE, "0x%08x (%s)", hr, Outcome(hr))
// It differs from OUTCOME only by its prefix. Both forms name hr directly, so they compile only
// where OnResponse's scope has something called hr.
#define QUOR_ARRIVAL_LOG_LABELLED(FIELDS) QUOR_LOG(VERBOSE, "Result: 0x%08x (%s)", hr, Outcome(hr))
// Each field's fragment opens with ", "; the line starts after the first one.
#define QUOR_ARRIVAL_LOG_FIELDS(FIELDS) \
    QUOR_LOG(VERBOSE, &("" FIELDS(QUOR_FIELD_FORMAT))[2] FIELDS(QUOR_FIELD_LOG_ARG))

// clang-format off
#define QUOR_DEFINE_REQUEST_CLASS(Name, TYPE, number, direction, requestLog, responseLog, view, arrivalLog) \
    QUOR_IF_RESPONSE_##direction(                                                                        \
    class Name::AutoLockResult final : public I##Name::IAutoLockResult {                                 \
    public:                                                                                              \
        explicit AutoLockResult(const Name& request) : m_Request(request), m_Lock(request.ResultMutex()) {} \
        QUOR_HRESULT_DEF_##view                                                                          \
        QUOR_RESPONSE_FIELDS_##Name(QUOR_FIELD_GETTER_DEF)                                               \
                                                                                                         \
    private:                                                                                             \
        const Name& m_Request;                                                                           \
        Quor::Platform::AnnotatedLockGuard m_Lock;                                                       \
    };                                                                                                   \
                                                                                                         \
    HRESULT Name::OnResponse(QUOR_TAIL(QUOR_RESPONSE_FIELDS_##Name(QUOR_FIELD_PARAM))) {                 \
        QUOR_ARRIVAL_LOG_##arrivalLog(QUOR_RESPONSE_FIELDS_##Name);                                      \
        {                                                                                                \
            Quor::Platform::AnnotatedLockGuard lock(ResultMutex());                                      \
            QUOR_RESPONSE_FIELDS_##Name(QUOR_FIELD_STORE_##view)                                         \
        }                                                                                                \
        return OnComplete();                                                                             \
    }                                                                                                    \
                                                                                                         \
    std::shared_ptr<Name::IAutoLockResult> Name::GetAutoLockResult() {                                   \
        return std::make_shared<AutoLockResult>(*this);                                                  \
    })
// clang-format on
QUOR_MESSAGES(QUOR_DEFINE_REQUEST_CLASS)
#undef QUOR_DEFINE_REQUEST_CLASS

}  // namespace Quor::API::Impl::RPC
