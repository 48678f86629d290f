/*
 * Builds three constant-evaluated tables indexed by packet type number, each filled by expanding
 * every QUOR_MESSAGES row. The direction pasted into QUOR_IF_REQUEST_, QUOR_IF_RESPONSE_ or
 * QUOR_IF_PROGRESS_ decides which rows write a name. The lookups return the entry for a number up
 * to PACKET_TYPE_LAST and null above it.
 */
#include "protocol/PacketType.h"

#include <array>

namespace Quor::OrvaneProtocol {
namespace {

using TypeNames = std::array<const char*, PACKET_TYPE_LAST + 1>;

// A row with TYPE FOO and number 3 sets names[3] to "PACKET_TYPE_FOO_REQUEST".
constexpr TypeNames kRequestNames = [] {
    TypeNames names{};
#define QUOR_REQUEST_NAME(Name, TYPE, number, direction, ...) \
    QUOR_IF_REQUEST_##direction(names[number] = "PACKET_TYPE_" #TYPE "_REQUEST";)
    QUOR_MESSAGES(QUOR_REQUEST_NAME)
#undef QUOR_REQUEST_NAME
    return names;
}();

// A progress report is logged under its packet type's own name.
constexpr TypeNames kResponseNames = [] {
    TypeNames names{};
#define QUOR_RESPONSE_NAME(Name, TYPE, number, direction, ...)                      \
    QUOR_IF_RESPONSE_##direction(names[number] = "PACKET_TYPE_" #TYPE "_RESPONSE";) \
        QUOR_IF_PROGRESS_##direction(names[number] = "PACKET_TYPE_" #TYPE;)
    QUOR_MESSAGES(QUOR_RESPONSE_NAME)
#undef QUOR_RESPONSE_NAME
    return names;
}();

constexpr TypeNames kOperationNames = [] {
    TypeNames names{};
// The operation name is the row's Name exactly as written, and only request rows write one.
#define QUOR_OPERATION_NAME(Name, TYPE, number, direction, ...) QUOR_IF_REQUEST_##direction(names[number] = #Name;)
    QUOR_MESSAGES(QUOR_OPERATION_NAME)
#undef QUOR_OPERATION_NAME
    return names;
}();

// Runs at compile time, where comparing against nullptr finds every slot that no row wrote.
constexpr bool AllNamed(const TypeNames& names) {
    for (const char* name : names)
        if (name == nullptr) return false;
    return true;
}
// Any number from 0 to PACKET_TYPE_LAST left without a name stops the build, so the numbering can
// have no gaps.
static_assert(AllNamed(kRequestNames) && AllNamed(kResponseNames) && AllNamed(kOperationNames),
              "every type number up to the last has a request and a response (or progress) row");

}  // namespace

// Since every slot is named, null here means only that type lies above PACKET_TYPE_LAST.
const char* RequestTypeName(DWORD type) {
    return type <= PACKET_TYPE_LAST ? kRequestNames[type] : nullptr;
}
const char* ResponseTypeName(DWORD type) {
    return type <= PACKET_TYPE_LAST ? kResponseNames[type] : nullptr;
}
const char* RequestOperationName(DWORD type) {
    return type <= PACKET_TYPE_LAST ? kOperationNames[type] : nullptr;
}

}  // namespace Quor::OrvaneProtocol
