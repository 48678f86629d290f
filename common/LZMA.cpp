/*
 * Joins the LZMA API to the container layer: each entry pairs a reader (file or memory) with a
 * writer (file, growing heap, or the caller's block) and hands them to LC::Encode, LC::Decode or
 * LC::DecodeInto. Opening and closing the files, and making the block for a sized decode, are left
 * to CompressionFiles, which gets the per-call work as a lambda. Container codes collapse to S_OK
 * or 0 on success and E_FAIL otherwise, and a heap result becomes a BufferMalloc that takes the
 * writer's storage.
 */
#include "common/LZMA.h"

#include "common/BufferMalloc.h"
#include "common/CompressionFiles.h"
#include "common/Log.h"
#include "common/LzmaAdapters.h"
#include "foundation/CStd/CStdFiles.h"

namespace Quor::Common::LZMA {

namespace LC = LzmaContainer;

namespace {

// The 64-bit length of an open file; the position is left at the start.
bool MeasureLength(FILE* file, uint64_t& length) {
    // The length is read as the end position; the seek back to the start is needed so the reader
    // built next begins at the first byte.
    if (Vorn::std_fseek(file, 0, SEEK_END) != 0) return false;
    const int64_t end = Vorn::std_ftell(file);
    // A negative ftell is a failure, so the cast below never sees a negative value.
    if (end < 0 || Vorn::std_fseek(file, 0, SEEK_SET) != 0) return false;
    length = static_cast<uint64_t>(end);
    return true;
}

// The code a failed decode is logged with: E_FAIL for every failure of the container.
int DecodeCode(const int decoded) {
    // Any nonzero container code becomes E_FAIL, so the container's own reason is not passed on; 0
    // is the success value the decode lambdas return.
    return decoded == LC::kOk ? 0 : static_cast<int>(E_FAIL);
}

std::shared_ptr<Quor::API::IBuffer> TakeBuffer(LC::HeapWriter& writer) {
    // The size is narrowed to 32 bits, matching the 0xFFFFFFFF limit on decoded buffers, and is
    // read before Release gives up the writer's storage.
    const auto size = static_cast<uint32_t>(writer.Size());
    return std::make_shared<BufferMalloc>(size, writer.Release());
}

}  // namespace

HRESULT CompressFile(const std::string& sourcePath, const std::string& destinationPath, DWORD flags) {
    QUOR_LOG(Log::VERBOSE, "%s, %s, %d", sourcePath.c_str(), destinationPath.c_str(), static_cast<int>(flags));
    return CompressionFiles::EncodeFileIntoFile(
        __PRETTY_FUNCTION__, sourcePath, destinationPath, (flags & kAppend) != 0,
        [&sourcePath](const char* tag, FILE* source, FILE* destination) {
            uint64_t length = 0;
            if (!MeasureLength(source, length)) {
                QUOR_LOG_TAG(Log::ERROR, tag, "Failed to measure source file \"%s\".", sourcePath.c_str());
                return E_FAIL;
            }
            LC::FileReader reader(source);
            LC::FileWriter writer(destination);
            // Encode gets the measured length and fails if the source delivers fewer bytes than
            // that.
            if (LC::Encode(reader, length, writer) == LC::kOk) return S_OK;
            QUOR_LOG_TAG(Log::ERROR, tag, "Failed to do deflate operation (%d)", static_cast<int>(E_FAIL));
            return E_FAIL;
        });
}

HRESULT DecompressFile(const std::string& sourcePath, const std::string& destinationPath, uint64_t maxBytes) {
    QUOR_LOG(Log::VERBOSE, "%s, %s, %llu", sourcePath.c_str(), destinationPath.c_str(),
             static_cast<unsigned long long>(maxBytes));
    return CompressionFiles::DecodeFileIntoFile(
        __PRETTY_FUNCTION__, sourcePath, destinationPath, [maxBytes](FILE* source, FILE* destination) {
            LC::FileReader reader(source);
            LC::FileWriter writer(destination);
            // maxBytes goes to the decoder itself, so a container decoding past it fails before
            // those bytes reach the destination file.
            return DecodeCode(LC::Decode(reader, &writer, nullptr, maxBytes));
        });
}

HRESULT DecompressFile(const std::string& sourcePath, std::shared_ptr<Quor::API::IBuffer>& out) {
    QUOR_LOG(Log::VERBOSE, "%s", sourcePath.c_str());
    return CompressionFiles::DecodeFileIntoBuffer(
        __PRETTY_FUNCTION__, sourcePath, out, [](FILE* source, std::shared_ptr<Quor::API::IBuffer>& block) {
            LC::FileReader reader(source);
            LC::HeapWriter writer;
            const int code = DecodeCode(LC::Decode(reader, &writer));
            // block is set only after a clean decode, so on failure the caller's out keeps its old
            // value.
            if (code == 0) block = TakeBuffer(writer);
            return code;
        });
}

HRESULT Decompress(const std::shared_ptr<Quor::API::IBuffer>& input, std::shared_ptr<Quor::API::IBuffer>& out,
                   DWORD /*sizeHint*/) {
    // A null input is decoded as zero bytes from a null pointer rather than dereferenced.
    const void* data = input ? input->GetBufferPointer() : nullptr;
    LC::MemoryReader reader(data, input ? input->GetBufferSize() : 0);
    LC::HeapWriter writer;
    if (LC::Decode(reader, &writer) != LC::kOk) {
        QUOR_LOG(Log::ERROR, "Failed to do inflate operation with return value %d", static_cast<int>(E_FAIL));
        return E_FAIL;
    }
    // out is assigned only here, after Decode succeeded.
    out = TakeBuffer(writer);
    return S_OK;
}

HRESULT DecompressToSize(const std::shared_ptr<Quor::API::IBuffer>& input, std::shared_ptr<Quor::API::IBuffer>& out,
                         DWORD size) {
    // DecompressInto is passed as the function that fills the block of `size` bytes.
    return CompressionFiles::DecodeIntoNewBlock(&DecompressInto, input, out, size);
}

HRESULT DecompressInto(const void* input, uint32_t length, void* out, DWORD size) {
    size_t decoded = 0;
    // Success rests on DecodeInto's own result, which holds only when exactly `size` bytes came
    // out.
    if (LC::DecodeInto(input, length, out, size, decoded) != LC::kOk) {
        QUOR_LOG(Log::ERROR, "Failed to do inflate operation with return value %d (expected %u bytes)",
                 static_cast<int>(E_FAIL), static_cast<unsigned>(size));
        return E_FAIL;
    }
    return S_OK;
}

}  // namespace Quor::Common::LZMA
