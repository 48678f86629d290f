#include "common/LastError.h"

#include <cerrno>

#include "common/Log.h"

namespace Quor::Common {

HRESULT LastErrorFailure(const char* tag) {
    const int error = errno;  // kept for the caller: finding its text may touch errno
    HRESULT hr = Log::Internal::LogGetLastError(tag);
    if (SUCCEEDED(hr)) {
        Log::Internal::PrintTagged(Log::ERROR, tag, "The operation failed without a system error number.");
        hr = E_FAIL;
    }
    errno = error;
    return hr;
}

}  // namespace Quor::Common
