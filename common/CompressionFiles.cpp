/*
 * These are the file and block steps shared by the zlib and LZMA helpers. The Open functions wrap
 * CRT::fopen_s and log failures under the caller's tag. EncodeFileIntoFile and DecodeFileIntoFile
 * open both files, run the codec's callback, and close the destination before the source, folding
 * each close into the result. DecodeFileIntoBuffer and DecodeIntoNewBlock hand a new buffer out
 * only on success, so the caller's pointer is left alone on failure.
 */
#include "common/CompressionFiles.h"

#include "common/BufferMalloc.h"
#include "common/CRT.h"
#include "common/Log.h"

namespace Quor::Common::CompressionFiles {

namespace {

// Opens a file; the error number (never 0 without a stream).
errno_t Open(UniqueFile& file, const std::string& path, const char* mode) {
    // Starting at null means the holder receives null whenever fopen_s does not produce a stream.
    FILE* stream = nullptr;
    const errno_t error = CRT::fopen_s(&stream, path.c_str(), mode);
    // The holder takes whatever came back, so callers test the returned number rather than the
    // holder.
    file.reset(stream);
    // A nonzero error number is passed through as is. A zero error with no stream becomes -1, so
    // no caller ever sees 0 without an open stream.
    return error != 0 ? error : (stream ? 0 : -1);
}

}  // namespace

HRESULT OpenForCompression(const char* tag, const std::string& sourcePath, UniqueFile& source,
                           const std::string& destinationPath, bool append, UniqueFile& destination) {
    // The source is opened first, so a missing source fails before any destination file is created
    // or truncated.
    if (Open(source, sourcePath, "rb") != 0) {
        QUOR_LOG_TAG(Log::ERROR, tag, "Failed to open source file \"%s\" for reading.", sourcePath.c_str());
        return E_FAIL;
    }
    // "ab" writes a second stream after the bytes already in the file; "wb" truncates the file
    // first.
    const char* mode = append ? "ab" : "wb";
    if (Open(destination, destinationPath, mode) != 0) {
        QUOR_LOG_TAG(Log::ERROR, tag, "Failed to open destination file \"%s\" with mode \"%s\".",
                     destinationPath.c_str(), mode);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT OpenSource(const char* tag, const std::string& sourcePath, UniqueFile& source) {
    // The if-initializer keeps the error number so it can appear in the log line.
    if (const errno_t error = Open(source, sourcePath, "rb")) {
        QUOR_LOG_TAG(Log::ERROR, tag, "Failed to open source file \"%s\" for reading with return value %d.",
                     sourcePath.c_str(), error);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT OpenDestination(const char* tag, const std::string& destinationPath, UniqueFile& destination) {
    if (const errno_t error = Open(destination, destinationPath, "wb")) {
        QUOR_LOG_TAG(Log::ERROR, tag,
                     "Failed to open destination file \"%s\" for writing with return value %d.",
                     destinationPath.c_str(), error);
        return E_FAIL;
    }
    return S_OK;
}

// With no file open, the result passes through unchanged. A failed close turns only a success into
// E_FAIL, so an earlier failure code is kept. For example, S_OK with a failed flush gives E_FAIL,
// and E_FAIL with a good close stays E_FAIL.
HRESULT CloseInto(UniqueFile& file, HRESULT result) {
    if (!file) return result;
    const bool closed = file.Close();
    return closed || FAILED(result) ? result : E_FAIL;
}

HRESULT EncodeFileIntoFile(const char* tag, const std::string& sourcePath, const std::string& destinationPath,
                           bool append, const EncodeToFile& encode) {
    UniqueFile source, destination;
    if (FAILED(OpenForCompression(tag, sourcePath, source, destinationPath, append, destination)))
        return E_FAIL;
    // The destination is closed first so that a failed flush of written bytes decides the result
    // before the source close adds its own.
    const HRESULT result = CloseInto(destination, encode(tag, source.get(), destination.get()));
    return CloseInto(source, result);
}

namespace {

// This maps a decoder's int code to an HRESULT: 0 becomes S_OK, and any other code is logged with
// its value and becomes E_FAIL.
HRESULT Decoded(const char* tag, const int code) {
    if (code == 0) return S_OK;
    QUOR_LOG_TAG(Log::ERROR, tag, "Failed to do inflate operation (%d) with return value %d", code, code);
    return E_FAIL;
}

}  // namespace

HRESULT DecodeFileIntoFile(const char* tag, const std::string& sourcePath, const std::string& destinationPath,
                           const DecodeToFile& decode) {
    UniqueFile source;
    if (FAILED(OpenSource(tag, sourcePath, source))) return E_FAIL;
    UniqueFile destination;
    if (FAILED(OpenDestination(tag, destinationPath, destination))) return E_FAIL;
    // Bytes already written stay in the destination file on failure; nothing here removes them.
    const HRESULT result = CloseInto(destination, Decoded(tag, decode(source.get(), destination.get())));
    return CloseInto(source, result);
}

HRESULT DecodeFileIntoBuffer(const char* tag, const std::string& sourcePath,
                             std::shared_ptr<Quor::API::IBuffer>& out, const DecodeToBlock& decode) {
    UniqueFile source;
    if (FAILED(OpenSource(tag, sourcePath, source))) return E_FAIL;
    std::shared_ptr<Quor::API::IBuffer> block;
    // The source is closed before out is touched, and a failed close turns a good decode into a
    // failure that leaves out unchanged.
    const HRESULT result = CloseInto(source, Decoded(tag, decode(source.get(), block)));
    if (SUCCEEDED(result)) out = std::move(block);
    return result;
}

HRESULT DecodeIntoNewBlock(DecodeInto decode, const std::shared_ptr<Quor::API::IBuffer>& input,
                           std::shared_ptr<Quor::API::IBuffer>& out, DWORD size) {
    // A size of 0 may give a block without memory, so only a nonzero size with a null pointer
    // counts as an allocation failure.
    auto block = std::make_shared<BufferMalloc>(size, nullptr);
    if (size != 0 && !block->GetBufferPointer()) {
        QUOR_LOG(Log::ERROR, "Failed to allocate %u bytes", static_cast<unsigned>(size));
        return E_OUTOFMEMORY;
    }
    // A null input reaches the decoder as a null pointer with length 0, and the decoder decides
    // what that means.
    const HRESULT hr =
        decode(input ? input->GetBufferPointer() : nullptr, input ? input->GetBufferSize() : 0, block->GetBufferPointer(), size);
    // On failure the new block is dropped and out keeps whatever it held before.
    if (SUCCEEDED(hr)) out = std::move(block);
    return hr;
}

}  // namespace Quor::Common::CompressionFiles
