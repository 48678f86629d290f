/*
 * Writes each chunk whole to the optional file before hashing it, so the digest covers only bytes
 * the file took. Digest ends the MD5 at its first call, and later calls reuse that result.
 */
#include "install/HashingWriter.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/OsContext.h"

namespace Quor::User {

size_t HashingWriter::Write(const void* data, size_t size) {
    if (m_File.IsValid()) {
        const char* bytes = static_cast<const char*>(data);
        size_t left = size;
        while (left > 0) {
            const ssize_t n = Vorn::Os().files.Write(m_File.Get(), bytes, left);
            // A write interrupted by a signal is retried with the same bytes.
            if (n < 0 && errno == EINTR) continue;
            // Zero, or any error other than EINTR, reports nothing taken, and the chunk is not
            // hashed.
            if (n <= 0) return 0;
            bytes += n;
            left -= static_cast<size_t>(n);
        }
    }
    m_Md5.Update(data, static_cast<UINT>(size));
    return size;
}

bool HashingWriter::Matches(const MD5::DIGEST& expected) {
    MD5::DIGEST digest;
    Digest(digest);
    return std::memcmp(digest, expected, sizeof digest) == 0;
}

void HashingWriter::Digest(MD5::DIGEST& digest) {
    if (!m_Final) {
        m_Md5.Final();
        m_Final = true;
    }
    std::memcpy(digest, m_Md5.GetDigest(), sizeof digest);
}

bool HashingWriter::Close() {
    if (!m_File.IsValid()) return true;
    // Release hands the descriptor to close, so the UniqueFd does not close it a second time.
    return ::close(m_File.Release()) == 0;
}

}  // namespace Quor::User
