/*
 * Helpers for byte strings and wide strings, built on the standard library, Boost trimming and the
 * Vorn UTF-8/UTF-16 converters. The conversions size their buffers up front and copy the output
 * out only after a successful call. ParseUnicodeValues sends each escape through
 * ConvertToMultiByte. ConvertHTMLEcsapeNameToCode looks names up in a map built once from
 * LATIN1_NAMES. Both function-local tables are built on first use, and C++ runs that
 * initialisation once even when callers arrive concurrently.
 */
#include "common/StringHelper.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <cctype>
#include <vector>

#include "common/Log.h"
#include "common/LogRepeats.h"
#include "foundation/CStd/CStd.h"
#include "foundation/Unicode.h"

namespace Quor::Common::StringHelper {

namespace {

// Gives the value of one hexadecimal digit of either case, or -1 for any other character: '7'
// gives 7, and 'b' and 'B' both give 11.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Names of the ISO 8859-1 character references for the code points 161..254 (171 is left out).
const char* const LATIN1_NAMES[] = {
    "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    nullptr,  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",
    "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34",
    "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave",
    "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve",
    "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",
    "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",
    "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   "eth",
    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave", "uacute",
    "ucirc",  "uuml",   "yacute", "thorn",
};
// There is one slot per code from 161 to 254 (94 slots), so LATIN1_NAMES[code - 161] stays in
// bounds for every code the map builder visits.
static_assert(sizeof LATIN1_NAMES / sizeof LATIN1_NAMES[0] == 254 - 161 + 1);

}  // namespace

std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
    // An empty from must be turned away here: find would match it at the same position again and
    // again, and the loop below would never end.
    if (text.empty() || from.empty() || from == to) return text;
    size_t position = text.find(from);
    if (position == std::string::npos) return text;
    std::string result;
    result.reserve(text.size());
    // The search resumes after each replacement, so replaced text is never searched again and
    // matches never overlap. For ReplaceAll("aaa", "aa", "b") it finds 0, appends "b", searches
    // again from 2, finds nothing and appends the last "a", giving "ba".
    size_t start = 0;
    while (position != std::string::npos) {
        result.append(text, start, position - start);
        result += to;
        start = position + from.size();
        position = text.find(from, start);
    }
    result.append(text, start, std::string::npos);
    return result;
}

std::string FixPathString(const std::string& path) {
    std::string result;
    FixPathString(path, result);
    return result;
}

void FixPathString(const std::string& path, std::string& result) {
    // The result is built in a local string and swapped in at the end, so path and result may be
    // the same string. Each backslash becomes a slash first, and a slash is dropped when the
    // output already ends in one, so a\\b//c gives a/b/c.
    std::string fixed;
    fixed.reserve(path.size());
    for (char c : path) {
        if (c == '\\') c = '/';
        if (c == '/' && !fixed.empty() && fixed.back() == '/') continue;
        fixed += c;
    }
    result.swap(fixed);
}

const std::array<unsigned char, 256>& FoldTable() {
    static const std::array<unsigned char, 256> kFolded = [] {
        std::array<unsigned char, 256> folded{};
        for (int c = 0; c < 256; ++c) folded[c] = static_cast<unsigned char>(std::tolower(c));
        return folded;
    }();
    return kFolded;
}

void ToLower(std::string& text) {
    // The cast is needed because a byte above 127 is negative in a signed char, and std::tolower
    // accepts only unsigned-char values or EOF.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

void Trim(const std::string& text, std::string& result, const std::string& characters) {
    result = boost::algorithm::trim_copy_if(text, boost::algorithm::is_any_of(characters));
}

bool ConvertToWide(const std::string& text, std::wstring& wide) {
    wide.clear();
    if (text.empty()) return true;
    const int length = static_cast<int>(text.size());
    // A UTF-8 text of n bytes never needs more than n UTF-16 units, so length units plus a
    // terminator are enough. The buffer is zero-filled, and the copy below runs up to the first
    // zero unit.
    std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1, L'\0');
    const int written = Vorn::Unicode::UTF8ToUTF16(text.data(), length, buffer.data(), length + 1);
    if (written <= 0) {
        QUOR_LOG_TAG(Log::ERROR,
                     "bool Quor::Common::StringHelper::ConvertToWide(const std::string &, std::wstring &)",
                     "Failed to convert to wide string: %s", text.c_str());
        return false;
    }
    wide.append(buffer.data(), std::char_traits<wchar_t>::length(buffer.data()));
    return true;
}

bool ConvertToMultiByte(const std::wstring& wide, std::string& text) {
    static const char* const TAG =
        "bool Quor::Common::StringHelper::ConvertToMultiByte(const std::wstring &, std::string &)";
    text.clear();
    if (wide.empty()) return true;
    const int length = static_cast<int>(wide.size());
    // The first call, made with no buffer, only asks how large the output is. The second converts
    // into needed + 1 zero-filled bytes, so text.append stops at the trailing zero.
    const int needed = Vorn::Unicode::UTF16ToUTF8(wide.data(), length, nullptr, 0);
    if (needed <= 0) {
        QUOR_LOG_TAG(Log::ERROR, TAG, "Failed to get size to convert to mb string: %ls", wide.c_str());
        return false;
    }
    std::vector<char> buffer(static_cast<size_t>(needed) + 1, '\0');
    const int written = Vorn::Unicode::UTF16ToUTF8(wide.data(), length, buffer.data(), needed + 1);
    if (written <= 0) {
        QUOR_LOG_TAG(Log::ERROR, TAG, "Failed to convert to mb string[%d]: %ls", needed + 1, wide.c_str());
        return false;
    }
    text.append(buffer.data());
    return true;
}

bool ParseUnicodeValues(const std::string& text, std::string& result) {
    result.clear();
    result.reserve(text.size());
    bool ok = true;
    size_t i = 0;
    const Log::BoundedRepeats bounded;  // what each escape that fails logs
    while (i < text.size()) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'u' && i + 6 <= text.size()) {
            unsigned value = 0;
            bool hex = true;
            for (size_t k = i + 2; k < i + 6; ++k) {
                int digit = HexValue(text[k]);
                if (digit < 0) hex = false;
                value = value * 16 + static_cast<unsigned>(digit < 0 ? 0 : digit);
            }
            std::string bytes;
            if (hex && ConvertToMultiByte(std::wstring(1, static_cast<wchar_t>(value)), bytes)) {
                result += bytes;
            } else {
                result.append(text, i, 6);
                QUOR_LOG_TAG(Log::WARNING,
                             "bool Quor::Common::StringHelper::ParseUnicodeValues(const std::string &, "
                             "std::string &)",
                             "Failed to parse unicode value from %s", text.c_str());
                ok = false;
            }
            // Both branches consume all six characters, so a failed escape is never read again as
            // plain text.
            i += 6;
            continue;
        }
        result += text[i++];
    }
    return ok;
}

const std::map<std::string, std::string>& GetEscapeNameToCodeMap() {
    static const std::map<std::string, std::string> names = [] {
        std::map<std::string, std::string> map;
        for (int code = 161; code <= 254; ++code)
            if (const char* name = LATIN1_NAMES[code - 161]) map.emplace(name, "#" + std::to_string(code));
        return map;
    }();
    return names;
}

void ConvertHTMLEcsapeNameToCode(const std::string& text, std::string& result) {
    const std::map<std::string, std::string>& names = GetEscapeNameToCodeMap();
    std::string out;
    out.reserve(text.size());
    // This holds the position of the latest '&' not yet closed by ';'. A later '&' replaces it, so
    // in "&a&eacute;" only "eacute" is looked up.
    size_t ampersand = std::string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '&') {
            ampersand = i;
        } else if (c == ';' && ampersand != std::string::npos) {
            const size_t length = i - ampersand - 1;
            if (length > 0) {
                auto found = names.find(text.substr(ampersand + 1, length));
                if (found != names.end()) {
                    // The name's characters were already copied, so they are cut off again before
                    // the code goes in. The '&' stays, and the ';' is added after. For example,
                    // "&eacute;" arrives here as "&eacute" in out, shrinks by 6 characters to "&",
                    // and ends as "&#233;". Unknown names and "&;" are kept as written.
                    out.resize(out.size() - length);
                    out += found->second;
                }
            }
            ampersand = std::string::npos;
        }
        out += c;
    }
    result.swap(out);
}

bool CaseInsensitiveCompare::operator()(const std::string& a, const std::string& b) const {
    return Vorn::std_stricmp(a.c_str(), b.c_str()) < 0;
}

}  // namespace Quor::Common::StringHelper
