/*
 * Maps a flag word's codec bits to a Codec and forwards each compress or decompress operation to
 * ZLibHelper or LZMA. Every operation chooses with one test: kZlib goes to zlib, and the only
 * other value, kLzma, goes to LZMA. Results and failures are the helpers' own, unchanged.
 */
#include "common/Codec.h"

#include "common/LZMA.h"
#include "common/ZLibHelper.h"

namespace Quor::Common {

// zlib is tested first, so it wins when both bits are set. With zlibBit 0x01 and lzmaBit 0x04,
// flags 0x05 give kZlib, 0x04 gives kLzma and 0x02 gives nullopt.
std::optional<Codec> CodecOf(DWORD flags, DWORD zlibBit, DWORD lzmaBit) {
    if (flags & zlibBit) return Codec::kZlib;
    if (flags & lzmaBit) return Codec::kLzma;
    return std::nullopt;
}

std::optional<Codec> CodecOf(const ReleaseManifest::ENTRY& entry) {
    return CodecOf(entry.flags, ReleaseManifest::FLAG_ZLIB, ReleaseManifest::FLAG_LZMA);
}

HRESULT CompressFile(Codec codec, const std::string& sourcePath, const std::string& destinationPath,
                     DWORD flags) {
    // The flags go to the chosen compressor unchanged; this code does not read them.
    return codec == Codec::kZlib ? ZLibHelper::CompressFile(sourcePath, destinationPath, flags)
                                 : LZMA::CompressFile(sourcePath, destinationPath, flags);
}

HRESULT DecompressFile(Codec codec, const std::string& sourcePath, const std::string& destinationPath,
                       uint64_t maxBytes) {
    return codec == Codec::kZlib ? ZLibHelper::DecompressFile(sourcePath, destinationPath, maxBytes)
                                 : LZMA::DecompressFile(sourcePath, destinationPath, maxBytes);
}

HRESULT DecompressFile(Codec codec, const std::string& sourcePath, std::shared_ptr<Quor::API::IBuffer>& out) {
    return codec == Codec::kZlib ? ZLibHelper::DecompressFile(sourcePath, out)
                                 : LZMA::DecompressFile(sourcePath, out);
}

HRESULT Decompress(Codec codec, const std::shared_ptr<Quor::API::IBuffer>& input,
                   std::shared_ptr<Quor::API::IBuffer>& out, DWORD sizeHint) {
    return codec == Codec::kZlib ? ZLibHelper::Decompress(input, out, sizeHint)
                                 : LZMA::Decompress(input, out, sizeHint);
}

HRESULT DecompressToSize(Codec codec, const std::shared_ptr<Quor::API::IBuffer>& input,
                         std::shared_ptr<Quor::API::IBuffer>& out, DWORD size) {
    return codec == Codec::kZlib ? ZLibHelper::DecompressToSize(input, out, size)
                                 : LZMA::DecompressToSize(input, out, size);
}

HRESULT DecompressInto(Codec codec, const void* input, uint32_t length, void* out, DWORD size) {
    return codec == Codec::kZlib ? ZLibHelper::DecompressInto(input, length, out, size)
                                 : LZMA::DecompressInto(input, length, out, size);
}

}  // namespace Quor::Common
