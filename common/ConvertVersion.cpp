#include "common/ConvertVersion.h"

#include <cctype>
#include <cstdio>

namespace Quor::Common {

namespace {

// One "%d" conversion: white space, an optional sign, at least one digit. Values beyond the
// range of a part saturate (they fail the range check anyway), so no overflow can occur.
bool ScanNumber(const char*& p, long long& value) {
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    value = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        if (value < 1000000) value = value * 10 + (*p - '0');
        ++p;
    }
    if (negative) value = -value;
    return true;
}

}  // namespace

HRESULT ConvertVersion::ToNumber(const std::string& text, DWORD& version) {
    const char* p = text.c_str();
    long long parts[4];
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && *p++ != '.') return E_FAIL;
        if (!ScanNumber(p, parts[i])) return E_FAIL;
    }
    DWORD result = 0;
    for (long long part : parts) {
        if (part < 0 || part > 255) return E_FAIL;
        result = (result << 8) | static_cast<DWORD>(part);
    }
    version = result;
    return S_OK;
}

std::string ConvertVersion::ToString(DWORD version) {
    // "%u.%u.%u.%u" of the four bytes, most significant first, written by hand: paths of every
    // entry are built with it.
    char buffer[16];
    char* end = buffer;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned part = (version >> shift) & 255;
        if (part >= 100) *end++ = static_cast<char>('0' + part / 100);
        if (part >= 10) *end++ = static_cast<char>('0' + part / 10 % 10);
        *end++ = static_cast<char>('0' + part % 10);
        if (shift) *end++ = '.';
    }
    return std::string(buffer, end);
}

std::string ConvertVersion::ToString2(DWORD version) {
    return ToString(version);
}

std::string& ConvertVersion::ToString(DWORD version, std::string& text) {
    text = ToString(version);
    return text;
}

}  // namespace Quor::Common
