#pragma once
// A socket error number, or the last one of the calling thread, as a failure HRESULT (0x8007xxxx;
// E_FAIL when no error number was left).
#include "foundation/Sockets.h"
#include "foundation/Types.h"

namespace Quor::Orvane::WinSock {

// The failure HRESULT of one error number (E_FAIL for none).
inline HRESULT SocketErrorResult(int32_t error) {
    if (error <= 0) return E_FAIL;
    return static_cast<HRESULT>(0x80070000u | (static_cast<uint32_t>(error) & 0xFFFFu));
}

inline HRESULT LastSocketError() {
    return SocketErrorResult(Vorn::Sockets::GetLastError());
}

}  // namespace Quor::Orvane::WinSock
