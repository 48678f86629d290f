/*
 * Wraps zlib compression and inflation for files and buffers. File work goes through
 * CompressionFiles helpers, which take the zpipe call for the actual coding as a lambda. Decoded
 * buffers come back from malloc and are handed whole to a BufferMalloc by TakeBlock.
 * DecompressInto inflates into a caller-sized block and accepts only a stream that ends at exactly
 * that size.
 */
#include "common/ZLibHelper.h"

#include <cstdlib>

#include "common/BufferMalloc.h"
#include "common/CompressionFiles.h"
#include "common/Log.h"
#include "foundation/ZStream.h"

namespace Quor::Common::ZLibHelper {

namespace {

// Passed to zpipe_def as the level; -1 is zlib's value for its default level.
constexpr int kDefaultLevel = -1;

// Hands a decoded block to a BufferMalloc of its exact size.
std::shared_ptr<Quor::API::IBuffer> TakeBlock(unsigned char* data, size_t size) {
    // The size is cast to 32 bits, so a block is described correctly only when it fits in
    // uint32_t.
    return std::make_shared<BufferMalloc>(static_cast<uint32_t>(size), data);
}

}  // namespace

HRESULT CompressFile(const std::string& sourcePath, const std::string& destinationPath, DWORD flags) {
    QUOR_LOG(Log::VERBOSE, "%s, %s, %d", sourcePath.c_str(), destinationPath.c_str(), static_cast<int>(flags));
    // The kAppend bit of flags picks appending to the destination instead of replacing it.
    return CompressionFiles::EncodeFileIntoFile(
        __PRETTY_FUNCTION__, sourcePath, destinationPath, (flags & kAppend) != 0,
        [](const char* tag, FILE* source, FILE* destination) {
            // Zero means success; any other return is logged under the caller's tag and becomes
            // E_FAIL.
            const int ret = zpipe_def(source, destination, kDefaultLevel);
            if (ret == 0) return S_OK;
            QUOR_LOG_TAG(Log::ERROR, tag, "Failed to do deflate operation (%d)", ret);
            return E_FAIL;
        });
}

HRESULT DecompressFile(const std::string& sourcePath, const std::string& destinationPath, uint64_t maxBytes) {
    QUOR_LOG(Log::VERBOSE, "%s, %s, %llu", sourcePath.c_str(), destinationPath.c_str(),
             static_cast<unsigned long long>(maxBytes));
    return CompressionFiles::DecodeFileIntoFile(
        __PRETTY_FUNCTION__, sourcePath, destinationPath,
        [maxBytes](FILE* source, FILE* destination) { return zpipe_inf(source, destination, maxBytes); });
}

HRESULT DecompressFile(const std::string& sourcePath, std::shared_ptr<Quor::API::IBuffer>& out) {
    QUOR_LOG(Log::VERBOSE, "%s", sourcePath.c_str());
    return CompressionFiles::DecodeFileIntoBuffer(
        __PRETTY_FUNCTION__, sourcePath, out, [](FILE* source, std::shared_ptr<Quor::API::IBuffer>& block) {
            unsigned char* data = nullptr;
            size_t size = 0, capacity = 0;
            const int ret = zpipe_inf_to_malloc(source, data, size, capacity);
            if (ret != 0) {
                // On failure the block may be partly filled or still null; it is freed here either
                // way, since free accepts null.
                std::free(data);
                return ret;
            }
            block = TakeBlock(data, size);
            return 0;
        });
}

HRESULT Decompress(const std::shared_ptr<Quor::API::IBuffer>& input, std::shared_ptr<Quor::API::IBuffer>& out,
                   DWORD sizeHint) {
    // A null buffer or a null pointer gives zero input bytes.
    const auto* bytes = static_cast<const unsigned char*>(input ? input->GetBufferPointer() : nullptr);
    const size_t length = bytes ? input->GetBufferSize() : 0;
    unsigned char* data = nullptr;
    // sizeHint is passed as the starting capacity; the size actually produced comes back in size.
    size_t size = 0, capacity = sizeHint;
    const int ret = zpipe_inf_from_mem_to_malloc(bytes, length, data, size, capacity);
    if (ret != 0) {
        std::free(data);
        QUOR_LOG(Log::ERROR, "Failed to do inflate operation with return value %d", ret);
        return E_FAIL;
    }
    out = TakeBlock(data, size);
    return S_OK;
}

HRESULT DecompressToSize(const std::shared_ptr<Quor::API::IBuffer>& input, std::shared_ptr<Quor::API::IBuffer>& out,
                         DWORD size) {
    // DecompressInto does the inflation, so the new block must be filled to exactly size bytes.
    return CompressionFiles::DecodeIntoNewBlock(&DecompressInto, input, out, size);
}

HRESULT DecompressInto(const void* input, uint32_t length, void* out, DWORD size) {
    Vorn::ZStream stream;
    int ret = stream.InitInflate(Vorn::ZStream::kZlibFormat);
    if (ret == Vorn::ZStream::kOk) {
        unsigned char none = 0;  // zlib wants an output pointer even for no room
        // A null input is given zero length whatever length says.
        stream.SetInput(input, input ? length : 0);
        stream.SetOutput(size != 0 ? out : &none, size);
        // Room for exactly `size` bytes: a longer stream stops with output left and fails.
        ret = stream.Inflate(Vorn::ZStream::kFinish);
    }
    if (ret != Vorn::ZStream::kStreamEnd) {
        // -5 (no progress) also when the stream holds more than `size` bytes or its input is cut.
        QUOR_LOG(Log::ERROR, "Failed to do inflate operation with return value %d (expected %u bytes)", ret,
                 static_cast<unsigned>(size));
        return E_FAIL;
    }
    // A stream that ends early fails here: with size 100, a stream yielding 80 bytes gives
    // TotalOut 80 ≠ 100 and E_FAIL.
    if (stream.TotalOut() != size) {
        QUOR_LOG(Log::ERROR, "The stream inflates to %llu bytes instead of the expected %u",
                 static_cast<unsigned long long>(stream.TotalOut()), static_cast<unsigned>(size));
        return E_FAIL;
    }
    return S_OK;
}

}  // namespace Quor::Common::ZLibHelper
