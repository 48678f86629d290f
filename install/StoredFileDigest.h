#pragma once
// The MD5 of the content of a stored copy, and with it the one rule by which every road judges a
// copy kept compressed (the manifest entry's flag 0x10): the validation of projects and solutions,
// the copy steps, the check of copies an installed release holds, the check of a fetched file and
// the repair.
//
// A plain copy's digest is that of its bytes as they are. A copy kept compressed is sound when its
// bytes are one whole stream of the entry's codec (zlib for 0x04, else LZMA for 0x20; neither
// names no stream, and no copy is sound) that decodes to exactly `plainSize` bytes, with nothing
// after the stream's end: bytes after the end are damage, as a cut or corrupt stream is. Its
// digest is that of the decoded bytes, which the caller compares with the entry's MD5. The bytes
// are read once, decoded and hashed as they come: nothing is written, and memory stays within
// fixed buffers whatever the copy holds. Only a regular file is read, never through a link inside
// the tree.
//
// Each failure is logged at ERROR under the caller's tag ("Failed to find extract archive file"
// when the bytes cannot be read, followed by the file, the range and why; "Compression format not
// specified"; "Failed to decompress", after the decoder's line naming the file and the range) and
// returned; the digest is then untouched. With the caller's cancellation flag, a copy kept
// compressed is decoded only while the flag is clear: once it is found set, E_ABORT (the copy was
// not judged). Thread-safe.
#include <cstdint>
#include <string>

#include "common/ReleaseManifest.h"
#include "foundation/Types.h"
#include "foundation/UniqueFd.h"
#include "remote/MD5.h"

namespace Quor::User {

// The copy is the `size` bytes at `offset` of path (the stored bytes of an archived copy).
HRESULT ComputeStoredFileMD5(const char* tag, const std::string& path, DWORD offset, DWORD size,
                             DWORD entryFlags, DWORD plainSize, MD5::DIGEST& digest,
                             const signed char* cancel = nullptr);
// The copy is the whole file at path.
HRESULT ComputeStoredFileMD5(const char* tag, const std::string& path, DWORD entryFlags, DWORD plainSize,
                             MD5::DIGEST& digest, const signed char* cancel = nullptr);
// The copy is the whole file opened already as `file` (path: its name, for the log): the bytes
// judged are those of that open, read where they lie.
HRESULT ComputeStoredFileMD5(const char* tag, const Vorn::UniqueFd& file, const std::string& path,
                             DWORD entryFlags, DWORD plainSize, MD5::DIGEST& digest);

// Whether the whole file at path is a sound copy of entry, which keeps it compressed: its digest
// as above is the entry's MD5.
bool HoldsKeptCompressedCopy(const char* tag, const std::string& path,
                             const Common::ReleaseManifest::ENTRY& entry);

}  // namespace Quor::User
