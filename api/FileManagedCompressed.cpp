/*
 * Opens one manifest entry as an in-memory file: archived entries are read from the archive under
 * a lock that is released once the bytes are read, and other entries from the best path found on
 * disk. Uncompressed data becomes m_Contents at once. Compressed data stays in m_Stored and is
 * decoded later, at once for text files, with the manifest's size as the decoded size. Seek, Read
 * and Tell move m_Position over m_Size through the ManagedFileCursor helpers, and a read of the
 * whole file from position 0 decodes straight into the caller's buffer. A decoding failure closes
 * the file.
 */
#include "api/FileManagedCompressed.h"

#include <cstring>

#include "api/ManagedFileCursor.h"
#include "archive/ReaderLock.h"
#include "common/Codec.h"
#include "common/EntryPlacement.h"
#include "common/FileSysHelper.h"
#include "common/Log.h"

namespace Quor::API::Impl {

using Quor::Common::ReleaseManifest;
using Quor::Log::ERROR;
using Quor::Log::VERBOSE;
namespace Cursor = ManagedFileCursor;

FileManagedCompressed::FileManagedCompressed(MainServices& main, const ManifestData& data, const FILE_TYPE type,
                                             HRESULT& hr)
    : m_Type(type) {
    const ReleaseManifest& manifest = *data.manifest;
    const ReleaseManifest::ENTRY& entry = *data.entry;
    QUOR_LOG(VERBOSE, "(%s, 0x%08lx, \"%s\", %s)", manifest.m_ProjectName.c_str(),
             static_cast<unsigned long>(manifest.m_ReleaseVersion), entry.name.c_str(), FileTypeName(type));

    std::shared_ptr<Quor::API::IBuffer> stored;
    // Unlocking happens only if LockFile changed this from kNoLockHandle.
    uint32_t handle = Quor::User::kNoLockHandle;
    if (Quor::Common::PlaceOf(entry) == Quor::Common::EntryPlace::kArchived) {
        QUOR_LOG(VERBOSE, "No connection to kernel detected, file archive will be accessed within process only.");
        std::string path;
        uint32_t offset = 0, size = 0;
        // Gives the archive's path and the offset and size of the entry's bytes inside it.
        hr = Quor::User::LockFile(manifest.m_ProjectName, manifest.m_ReleaseVersion, entry.name,
                                  main.GetManifestCache(), path, offset, size, handle);
        if (FAILED(hr)) {
            QUOR_LOG(ERROR, "Failed to lock file in archive.");
            return;
        }
        hr = Quor::Common::FileSysHelper::ReadFileBlockIntoBuffer(path, offset, size, stored);
    } else {
        std::string path = entry.name;
        // Starts from the entry's name; FindBestPath may replace it with another path.
        Helper::FindBestPath(main.GetEnvironment(), &manifest, &entry, path);
        hr = Quor::Common::FileSysHelper::ReadFileIntoBuffer(path, stored);
    }
    if (FAILED(hr)) {
        QUOR_LOG(ERROR, "Failed to read file from archive");
    } else {
        QUOR_LOG(VERBOSE, "Successfully loaded \"%s\" into memory", entry.name.c_str());
    }
    // Unlocking runs whether or not the read succeeded, and an unlock failure replaces hr only
    // when the read had succeeded, so the first error is the one returned.
    if (handle != Quor::User::kNoLockHandle) {
        const HRESULT unlocked = Quor::User::UnlockFile(handle);
        if (FAILED(unlocked)) {
            QUOR_LOG(ERROR, "Failed to unlock file \"%s\"", entry.name.c_str());
            if (SUCCEEDED(hr)) hr = unlocked;
        }
    }
    if (FAILED(hr)) return;

    m_Position = 0;
    if (!(entry.flags & ReleaseManifest::FLAG_STORED_COMPRESSED)) {
        m_Contents = std::move(stored);
        // A null buffer counts as an empty file.
        m_Size = m_Contents ? m_Contents->GetBufferSize() : 0;
        return;
    }
    // The manifest's size bounds the stream: more or fewer bytes are a damaged file.
    m_Codec = Quor::Common::CodecOf(entry).value_or(Quor::Common::Codec::kLzma);
    m_Stored = std::move(stored);
    m_Size = entry.size;
    // Text files decode now because GetString reads only m_Contents; binary files wait for the
    // first Read. Decode's failure becomes the constructor's result.
    if (type == FILE_TYPE_TEXT) hr = Decode();
}

HRESULT FileManagedCompressed::Decode() {
    std::shared_ptr<Quor::API::IBuffer> contents;
    // m_Size, taken from the manifest, is the size the decoded data must have.
    const HRESULT hr = Quor::Common::DecompressToSize(m_Codec, m_Stored, contents, m_Size);
    if (FAILED(hr)) {
        QUOR_LOG(ERROR, "Failed to decompress file after it was loaded");
        Close();
        return hr;
    }
    m_Contents = std::move(contents);
    // Only one form is kept: once m_Contents is set, Read no longer decodes.
    m_Stored.reset();
    return S_OK;
}

HRESULT FileManagedCompressed::DecodeInto(void* out) {
    // Called only from Read while m_Contents is empty and the read covers all m_Size bytes, so out
    // has room for the whole decoded file.
    const void* stored = m_Stored->GetBufferPointer();
    const uint32_t length = m_Stored->GetBufferSize();
    const HRESULT hr = Quor::Common::DecompressInto(m_Codec, stored, length, out, m_Size);
    if (FAILED(hr)) {
        QUOR_LOG(ERROR, "Failed to decompress file after it was loaded");
        // Close empties both buffers and zeroes m_Size, so later reads see an empty file.
        Close();
    }
    return hr;
}

void FileManagedCompressed::Close() {
    m_Stored.reset();
    m_Contents.reset();
    m_Size = 0;
}

HRESULT FileManagedCompressed::Seek(const int32_t offset, const SEEK_ORIGIN origin) {
    QUOR_LOG(VERBOSE, "(%d, %d)", offset, static_cast<int>(origin));
    if (!IsOpen()) {
        QUOR_LOG(ERROR, "File is not open.");
        return E_FAIL;
    }
    // The new position is stored even when it lies past the end; the error only reports it.
    m_Position = Cursor::SeekTarget(m_Position, GetSize(), offset, origin);
    if (m_Position > GetSize()) {
        QUOR_LOG(ERROR, "Past end of file");
        return E_FAIL;
    }
    return S_OK;
}

HRESULT FileManagedCompressed::Read(void* const buffer, const size_t elementSize, const size_t count,
                                    size_t& elementsRead) {
    QUOR_LOG(VERBOSE, "(0x%08lx, %d, %d)", reinterpret_cast<unsigned long>(buffer), static_cast<int>(elementSize),
             static_cast<int>(count));
    elementsRead = 0;
    if (FAILED(Cursor::CheckBinaryAndOpen(m_Type, IsOpen(), __PRETTY_FUNCTION__))) return E_FAIL;
    if (m_Position >= m_Size) {
        QUOR_LOG(ERROR, "End of file");
        return E_FAIL;
    }
    const size_t copied = Cursor::ElementsLeft(m_Position, m_Size, elementSize, count);
    const size_t bytes = copied * elementSize;
    // Example: a 100-byte file read from position 0 as one 100-byte element, or as 25 elements of
    // 4, decodes into buffer; any other read decodes into m_Contents first.
    if (!m_Contents && m_Position == 0 && bytes == m_Size) {
        // The read takes the whole file: decoded where the caller wants it, without a copy.
        if (FAILED(DecodeInto(buffer))) return E_FAIL;
    } else {
        if (!m_Contents && FAILED(Decode())) return E_FAIL;
        if (bytes != 0) std::memcpy(buffer, Data() + m_Position, bytes);
    }
    // What was copied is reported also when the read comes up short, as for archived files.
    elementsRead = copied;
    // Advance is given the requested count, not copied.
    m_Position = Cursor::Advance(m_Position, elementSize, count);
    if (copied < count) {
        QUOR_LOG(VERBOSE, "Attempt to read past end of file.");
        return E_FAIL;
    }
    return S_OK;
}

HRESULT FileManagedCompressed::GetString(std::string& line) {
    QUOR_LOG(VERBOSE, "()");
    line.clear();
    if (m_Type != FILE_TYPE_TEXT) {
        QUOR_LOG(ERROR, "Only supported when file is opened for text access.");
        return E_FAIL;
    }
    // m_Contents, not IsOpen, is checked: text files were decoded at construction, so an empty
    // m_Contents means a failed open or a closed file.
    if (!m_Contents) {
        QUOR_LOG(ERROR, "File is not open.");
        return E_FAIL;
    }
    return Cursor::GetLine(Data(), m_Size, m_Position, line, __PRETTY_FUNCTION__);
}

HRESULT FileManagedCompressed::Tell(int32_t& position) {
    QUOR_LOG(VERBOSE, "()");
    position = -1;
    if (FAILED(Cursor::CheckBinaryAndOpen(m_Type, IsOpen(), __PRETTY_FUNCTION__))) return E_FAIL;
    position = static_cast<int32_t>(m_Position);
    return S_OK;
}

}  // namespace Quor::API::Impl
