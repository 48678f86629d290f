/*
 * Reads and writes one value per line on stdio streams: strings, unsigned 32-bit numbers and
 * version numbers. Each read takes a single line with fgets. It returns E_END_OF_FILE, logged at
 * DEBUG, when nothing was left to read, and a failure HRESULT when ferror reports an error. Each
 * write appends a newline and goes through fputs. Each tag string names the public method that a
 * log line comes from.
 */
#include "common/TextFileHelper.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/ConvertVersion.h"
#include "common/LastError.h"
#include "common/Log.h"
#include "foundation/CStd/CStd.h"

namespace Quor::Common {

namespace {

const char* const READ_STRING_TAG =
    "HRESULT Quor::Common::TextFileHelper::ReadString(FILE *const, std::string &, const SIZE_T)";
const char* const WRITE_STRING_TAG =
    "HRESULT Quor::Common::TextFileHelper::WriteString(FILE *const, const std::string &)";
const char* const READ_DWORD_TAG = "HRESULT Quor::Common::TextFileHelper::ReadDWORD(FILE *const, DWORD &)";
const char* const WRITE_DWORD_TAG =
    "HRESULT Quor::Common::TextFileHelper::WriteDWORD(FILE *const, const DWORD)";
const char* const READ_VERSION_TAG =
    "HRESULT Quor::Common::TextFileHelper::ReadVersion(FILE *const, DWORD &)";
const char* const WRITE_VERSION_TAG =
    "HRESULT Quor::Common::TextFileHelper::WriteVersion(FILE *const, const DWORD)";

HRESULT EndOfFile(const char* tag) {
    QUOR_LOG_TAG(Log::DEBUG, tag, "End of file");
    return TextFileHelper::E_END_OF_FILE;
}

// Reads one line of at most 255 characters into line (256 bytes) for a number or a version.
HRESULT ReadNumberLine(FILE* stream, char (&line)[256], const char* tag) {
    if (!stream) {
        QUOR_LOG_TAG(Log::ERROR, tag, "No stream");
        return E_POINTER;
    }
    // errno is cleared so that any errno present after a failing fgets was set by that call.
    errno = 0;
    if (std::fgets(line, sizeof line, stream)) return S_OK;
    // A null result from fgets without a stream error means end of file with nothing read.
    if (!std::ferror(stream)) return EndOfFile(tag);
    HRESULT hr = LastErrorFailure(tag);
    QUOR_LOG_TAG(Log::ERROR, tag, "fgets failed");
    return hr;
}

// strtoul with base 0 as a 32-bit unsigned long has it: values beyond 32 bits saturate, a
// negative number is negated modulo 2^32.
DWORD ToDWORD(const char* text, char** end) {
    errno = 0;
    unsigned long long value = std::strtoull(text, end, 0);
    const bool range = errno == ERANGE;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    if (*p == '-') {
        // Negating again gives the magnitude. For "-1", value is 2^64-1 and magnitude is 1, so the
        // result is 0xFFFFFFFF. The magnitude of "-4294967297" is past 32 bits, so it saturates to
        // 0xFFFFFFFF.
        const unsigned long long magnitude = 0ull - value;
        if (range || magnitude > 0xFFFFFFFFull) return 0xFFFFFFFFu;
        return static_cast<DWORD>(0u - static_cast<DWORD>(magnitude));
    }
    // With base 0, "0x10" reads as 16 and "010" reads as 8.
    if (range || value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    return static_cast<DWORD>(value);
}

HRESULT WriteLine(FILE* stream, const std::string& line, const char* tag) {
    if (!stream) {
        QUOR_LOG_TAG(Log::ERROR, tag, "No stream");
        return E_POINTER;
    }
    errno = 0;
    if (std::fputs(line.c_str(), stream) >= 0) return S_OK;
    HRESULT hr = LastErrorFailure(tag);
    QUOR_LOG_TAG(Log::ERROR, tag, "fputs failed");
    return hr;
}

}  // namespace

HRESULT TextFileHelper::ReadString(FILE* stream, std::string& text, SIZE_T maxLength) {
    // fgets with a size below 2 has no room for even one character, so such a length is refused.
    if (!stream || maxLength < 2) {
        QUOR_LOG_TAG(Log::ERROR, READ_STRING_TAG, "Invalid arguments (stream %p, maxLength %zu)",
                     static_cast<void*>(stream), maxLength);
        return E_INVALIDARG;
    }
    // fgets takes an int size, so larger limits are capped at INT_MAX. At most size - 1 characters
    // are read, and a longer line leaves the rest for the next call.
    const int size = maxLength > static_cast<SIZE_T>(INT_MAX) ? INT_MAX : static_cast<int>(maxLength);
    const size_t previousLength = text.size();
    // The string is grown to serve as the fgets buffer, and fgets writes over its contents from
    // the start.
    text.resize(static_cast<size_t>(size), '\0');
    errno = 0;
    if (!std::fgets(text.data(), size, stream)) {
        text.resize(previousLength);  // the caller's text as it was
        if (!std::ferror(stream)) return EndOfFile(READ_STRING_TAG);
        Log::Internal::LogFError(READ_STRING_TAG, stream);
        QUOR_LOG_TAG(Log::ERROR, READ_STRING_TAG, "fgets failed");
        return E_FAIL;
    }
    size_t length = std::strlen(text.c_str());
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n')) --length;
    text.resize(length);
    text.shrink_to_fit();  // a kept line holds its length, not the room it was read into
    return S_OK;
}

HRESULT TextFileHelper::WriteString(FILE* stream, const std::string& text) {
    return WriteLine(stream, text + "\n", WRITE_STRING_TAG);
}

HRESULT TextFileHelper::ReadDWORD(FILE* stream, DWORD& value) {
    char line[256];
    HRESULT hr = ReadNumberLine(stream, line, READ_DWORD_TAG);
    if (FAILED(hr)) return hr;
    char* end = nullptr;
    value = ToDWORD(line, &end);
    // end equals line only when no digits were read. Text after the number, including its newline,
    // is ignored.
    if (end == line) {
        QUOR_LOG_TAG(Log::ERROR, READ_DWORD_TAG, "Could not convert string to number");
        return E_FAIL;
    }
    return S_OK;
}

HRESULT TextFileHelper::WriteDWORD(FILE* stream, DWORD value) {
    char digits[64];
    errno = 0;
    // A nonzero result from std_utoa means failure; 64 bytes hold any 32-bit value in decimal.
    if (Vorn::std_utoa(value, digits, sizeof digits, 10) != 0) {
        HRESULT hr = LastErrorFailure(WRITE_DWORD_TAG);
        QUOR_LOG_TAG(Log::ERROR, WRITE_DWORD_TAG, "_ultoa_s failed");
        return hr;
    }
    return WriteLine(stream, std::string(digits) + "\n", WRITE_DWORD_TAG);
}

HRESULT TextFileHelper::ReadVersion(FILE* stream, DWORD& version) {
    char line[256];
    HRESULT hr = ReadNumberLine(stream, line, READ_VERSION_TAG);
    if (FAILED(hr)) return hr;
    hr = ConvertVersion::ToNumber(line, version);
    if (FAILED(hr)) QUOR_LOG_TAG(Log::ERROR, READ_VERSION_TAG, "Failed to convert version string");
    return hr;
}

HRESULT TextFileHelper::WriteVersion(FILE* stream, DWORD version) {
    std::string text;
    // ConvertVersion::ToString fills text, and its result is the line that is written.
    HRESULT hr = WriteString(stream, ConvertVersion::ToString(version, text));
    if (FAILED(hr)) QUOR_LOG_TAG(Log::ERROR, WRITE_VERSION_TAG, "Failure while writing version string");
    return hr;
}

}  // namespace Quor::Common
