#include "remote/ManifestLines.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/LastError.h"
#include "common/Log.h"
#include "foundation/CancelFlag.h"
#include "foundation/OsContext.h"

namespace Quor::Common::ManifestLines {

namespace {

// A line holds at most MAX_LINE - 1 characters, as a read into a buffer of MAX_LINE bytes gives it.
constexpr size_t MAX_LINE = 1024;
constexpr size_t BLOCK = 64 * 1024;

}  // namespace

HRESULT ForEachLine(const char* tag, FILE* stream, const char* where, const signed char* cancel,
                    const std::function<HRESULT(int, const std::string&)>& onLine) {
    // The stream is read in blocks and cut here as fgets with a buffer of MAX_LINE bytes cuts it: a
    // piece ends after its "\n" or after MAX_LINE - 1 characters, it is taken up to its first NUL,
    // and its trailing "\r" and "\n" are dropped. A line costs no read call of its own, so a file
    // of millions of short lines is read as fast as its bytes.
    std::vector<char> block(BLOCK);
    size_t begin = 0, end = 0;  // the bytes not cut yet
    bool atEnd = false;
    std::string line;
    for (int n = 1;; n = NextLineNumber(n)) {
        if (Vorn::IsCancelSet(cancel)) {
            QUOR_LOG_TAG(Log::ERROR, tag, "Cancellation request detected, aborting");
            return E_ABORT;
        }
        size_t available = end - begin;
        const void* newline = std::memchr(block.data() + begin, '\n', std::min(available, MAX_LINE - 1));
        if (!newline && available < MAX_LINE - 1 && !atEnd) {
            std::memmove(block.data(), block.data() + begin, available);
            begin = 0;
            end = available;
            errno = 0;
            const size_t wanted = block.size() - end;
            const size_t got = Vorn::Os().files.FRead(block.data() + end, 1, wanted, stream);
            end += got;
            if (got < wanted) {
                if (std::ferror(stream)) {
                    LastErrorFailure(tag);
                    QUOR_LOG_TAG(Log::ERROR, tag, "Failure while reading from \"%s\" line %d.", where, n);
                    return E_FAIL;
                }
                atEnd = true;
            }
            available = end;
            newline = std::memchr(block.data(), '\n', std::min(available, MAX_LINE - 1));
        }
        if (available == 0) return S_OK;
        const char* piece = block.data() + begin;
        const size_t pieceLength = newline
                                       ? static_cast<size_t>(static_cast<const char*>(newline) - piece) + 1
                                       : std::min(available, MAX_LINE - 1);
        begin += pieceLength;
        size_t length = strnlen(piece, pieceLength);
        while (length > 0 && (piece[length - 1] == '\r' || piece[length - 1] == '\n')) --length;
        line.assign(piece, length);
        if (const HRESULT hr = onLine(n, line); FAILED(hr)) return hr;
    }
}

size_t FindCommas(const std::string& line, size_t (&commas)[4]) {
    size_t found = 0;
    for (size_t at = line.find(','); at != std::string::npos && found < 4; at = line.find(',', at + 1))
        commas[found++] = at;
    return found;
}

}  // namespace Quor::Common::ManifestLines
