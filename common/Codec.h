#pragma once
// Which of the two compressors a file's flags name (zlib, ZLibHelper.h; LZMA2, LZMA.h), and the
// helpers' operations run by the one named: a flag word is read here and the helper that serves
// it is picked here, nowhere else.
//
// Each flag word has a bit of its own for each codec: a release-manifest entry 0x04 and 0x20, a
// patch-manifest entry 0x01 and 0x04, ManagedFileHelper::ExtractFile 0x01 and 0x02. Where both
// are set, zlib is used. The operations return, log and fail exactly as the helper's own
// function of that name (see there). Stateless; reentrant.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/ReleaseManifest.h"
#include "foundation/Types.h"
#include "foundation/api/IBuffer.h"

namespace Quor::Common {

enum class Codec { kZlib, kLzma };

// The most bytes a file of a release holds (a release manifest lists sizes in 32 bits): what bounds
// the decode of a stored copy whose caller does not know its entry's size.
constexpr uint64_t kMostPlainBytes = 0xFFFFFFFFu;

// zlib when zlibBit is set in flags, else LZMA when lzmaBit is, else none.
std::optional<Codec> CodecOf(DWORD flags, DWORD zlibBit, DWORD lzmaBit);
// The compressed form of a release-manifest entry (FLAG_ZLIB, FLAG_LZMA): how it is served, and
// with FLAG_STORED_COMPRESSED how its copy is kept.
std::optional<Codec> CodecOf(const ReleaseManifest::ENTRY& entry);

HRESULT CompressFile(Codec codec, const std::string& sourcePath, const std::string& destinationPath,
                     DWORD flags);
HRESULT DecompressFile(Codec codec, const std::string& sourcePath, const std::string& destinationPath,
                       uint64_t maxBytes = UINT64_MAX);
HRESULT DecompressFile(Codec codec, const std::string& sourcePath, std::shared_ptr<Quor::API::IBuffer>& out);
HRESULT Decompress(Codec codec, const std::shared_ptr<Quor::API::IBuffer>& input,
                   std::shared_ptr<Quor::API::IBuffer>& out, DWORD sizeHint);
HRESULT DecompressToSize(Codec codec, const std::shared_ptr<Quor::API::IBuffer>& input,
                         std::shared_ptr<Quor::API::IBuffer>& out, DWORD size);
HRESULT DecompressInto(Codec codec, const void* input, uint32_t length, void* out, DWORD size);

}  // namespace Quor::Common
