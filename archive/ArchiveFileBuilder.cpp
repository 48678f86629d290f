/*
 * Builds a new archive pair: an index file plus a data file named after it with the data
 * extension. Files are first registered (Add, AddStretch, AddPlaced), and duplicate paths are
 * refused without regard to case. One of Write (at a fixed name), WriteTemporary (under a fresh
 * unique name in a folder) or WriteOnto (an existing index plus a data file that already holds the
 * placed bytes) then hands both descriptors to WriteTo. WriteTo appends the copied bytes and a
 * trailer to the data file and syncs it. Only then does it write and sync the sealed index image.
 * Every failure is logged and returned as E_FAIL; Write and WriteTemporary then remove both files.
 */
#include "archive/ArchiveFileBuilder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "archive/CopyStretch.h"
#include "archive/Crc32.h"
#include "archive/FileFormat.h"
#include "archive/PairCommit.h"
#include "archive/PairLimit.h"
#include "common/CRT.h"
#include "common/Log.h"
#include "common/RegularFile.h"
#include "common/StringTable.h"
#include "common/SystemErrorText.h"
#include "common/UniqueFile.h"
#include "foundation/ByteOrder.h"
#include "foundation/CStd/CStd.h"
#include "foundation/CancelFlag.h"
#include "foundation/OsContext.h"
#include "foundation/UniqueFd.h"

namespace Quor::FileSystem::Impl {

namespace {

// Turns a set cancel flag into an exception, so the copy loop unwinds to WriteTo's single catch,
// which closes both files and returns E_FAIL.
void ThrowOnTRUE(const signed char* flag) {
    if (Vorn::IsCancelSet(flag)) throw std::runtime_error("Cancelled.");
}

// errno must still belong to the failing call when this is reached. The message is logged here and
// again by WriteTo's catch, together with the pair's path.
[[noreturn]] void ThrowSystem(const char* what) {
    const std::string text = std::string(what) + ": " + Common::SystemErrorText(errno);
    QUOR_LOG(Log::ERROR, "%s", text.c_str());
    throw std::runtime_error(text);
}

// A call interrupted by a signal is retried, and a short write continues from where it stopped. An
// error or a zero-byte write throws.
void WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = Vorn::Os().files.Write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ThrowSystem("Failed to write to the archive data file");
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// Copies length bytes from offset of source to the current end of destination.
void AppendBinaryFile(FILE* source, uint64_t offset, uint64_t length, FILE* destination, const signed char* cancel) {
    try {
        // CopyStretch works on the descriptors, so the copied bytes do not pass through the
        // destination stream. Any result but kOk becomes an exception carrying its text.
        const CopyResult result = CopyStretch(fileno(source), offset, length, fileno(destination), cancel, true);
        if (result != CopyResult::kOk) throw std::runtime_error(CopyResultText(result));
    } catch (const std::exception&) {
        QUOR_LOG_TAG(Log::ERROR,
                     "void Quor::FileSystem::Impl::{anonymous}::AppendBinaryFile(FILE *, SIZE_T, SIZE_T, FILE *, "
                     "const BOOL *)",
                     "(0x%08lx, %d, 0x%08lx)", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(source)),
                     static_cast<int>(length), static_cast<unsigned long>(reinterpret_cast<uintptr_t>(destination)));
        // Rethrown after the arguments are logged, so WriteTo's catch still sees the failure.
        throw;
    }
}

}  // namespace

// Case-insensitive order of stored paths. WriteTo applies it first of two stable sorts, so it only
// decides the order of files that share a disk file and an offset.
bool ArchiveFileBuilder::FileToAdd_t::PredicateByFilename::operator()(const FileToAdd_t& a, const FileToAdd_t& b) const {
    return Vorn::std_stricmp(a.path.c_str(), b.path.c_str()) < 0;
}

// Orders by disk file (exact byte comparison) and then by offset. Stretches of one source
// therefore lie together in ascending order, and neighbouring ones can be copied as one run.
bool ArchiveFileBuilder::FileToAdd_t::PredicateByDiskLocation::operator()(const FileToAdd_t& a,
                                                                          const FileToAdd_t& b) const {
    const int order = a.diskPath.compare(b.diskPath);
    return order < 0 || (order == 0 && a.offset < b.offset);
}

ArchiveFileBuilder::ArchiveFileBuilder(unsigned archiveId) : m_ArchiveId(archiveId) {}

namespace {

// Registers a stored path once, without regard to case.
bool RegisterPath(std::unordered_set<std::string>& lowered, const std::string& path) {
    if (path.empty()) {
        QUOR_LOG(Log::ERROR, "Empty file name");
        return false;
    }
    // Only ASCII capitals are folded: "Dir/A.BIN" and "dir/a.bin" share the key "dir/a.bin", while
    // any other bytes must match exactly.
    std::string key = path;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Copied and placed files share m_Lowered, so a path can be registered only once, whichever
    // way it is stored.
    if (!lowered.insert(std::move(key)).second) {
        QUOR_LOG(Log::ERROR, "File already marked for adding");
        return false;
    }
    return true;
}

}  // namespace

// Registration only: nothing is opened or measured until WriteTo, so a missing disk file is found
// there.
HRESULT ArchiveFileBuilder::Register(FileToAdd_t file) {
    if (!RegisterPath(m_Lowered, file.path)) return E_FAIL;
    m_Files.push_back(std::move(file));
    return S_OK;
}

// offset and size are positions in the data file later passed to WriteOnto, which checks them
// against the placed length.
HRESULT ArchiveFileBuilder::AddPlaced(const std::string& path, uint64_t offset, uint64_t size) {
    if (!RegisterPath(m_Lowered, path)) return E_FAIL;
    m_Placed.push_back(Placed_t{path, offset, size});
    return S_OK;
}

HRESULT ArchiveFileBuilder::Add(const std::string& path, const std::string& diskPath, unsigned offset, unsigned size) {
    // A size of zero means the whole disk file: its offset is forced to 0, and WriteTo takes its
    // size with fstat when it opens it.
    FileToAdd_t file{path, diskPath, offset, size, size == 0};
    if (file.wholeFile) file.offset = 0;
    return Register(std::move(file));
}

HRESULT ArchiveFileBuilder::AddStretch(const std::string& path, const std::string& diskPath, unsigned offset,
                                       unsigned size) {
    // Unlike Add, a size of zero here stores an empty file rather than the whole disk file.
    return Register(FileToAdd_t{path, diskPath, offset, size, false});
}

namespace {

constexpr int kTemporaryNameAttempts = 100;
// Mode of new pair files. CreateTemporaryPair applies it to the MkTemp index with FChmod as well.
constexpr mode_t kPairFileMode = 0644;

// Creates path, never through a link and never over an existing file.
Vorn::UniqueFd CreateNew(const std::string& path) {
    // O_EXCL fails when the name is already taken, so an existing pair is never overwritten;
    // O_NOFOLLOW refuses a final symbolic link.
    return Vorn::UniqueFd(Vorn::Os().files.Open(
        path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPairFileMode));
}

}  // namespace

HRESULT ArchiveFileBuilder::Write(const std::string& indexPath, User::AutoUpdateProgress::AutoTimer* timer) {
    const std::string dataPath = indexPath + "." + FileFormat::skDataFileNameExtension;
    Vorn::UniqueFd index = CreateNew(indexPath);
    if (!index.IsValid()) {
        QUOR_LOG(Log::ERROR, "Failed to create \"%s\": %s", indexPath.c_str(), Common::SystemErrorText(errno).c_str());
        return E_FAIL;
    }
    Vorn::UniqueFd data = CreateNew(dataPath);
    if (!data.IsValid()) {
        QUOR_LOG(Log::ERROR, "Failed to create \"%s\": %s", dataPath.c_str(), Common::SystemErrorText(errno).c_str());
        // The index was created just above, so it is removed again rather than left without its
        // data file.
        Vorn::Os().files.Unlink(indexPath.c_str());
        return E_FAIL;
    }
    // WriteTo takes both descriptors over and closes them itself, even on failure. placedLength 0
    // means the data file starts empty.
    const HRESULT hr = WriteTo(index.Release(), data.Release(), indexPath, 0, timer);
    if (FAILED(hr)) {
        // WriteTo leaves whatever it had written on failure, so both names are removed here.
        Vorn::Os().files.Unlink(indexPath.c_str());
        Vorn::Os().files.Unlink(dataPath.c_str());
    }
    return hr;
}

bool CreateTemporaryPair(const std::string& folder, std::string& indexPath, Vorn::UniqueFd& index,
                         Vorn::UniqueFd& data) {
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        std::string name = folder + "/TMPXXXXXX";
        // MkTemp replaces the XXXXXX in name in place and creates the index file under the result.
        Vorn::UniqueFd created(Vorn::Os().files.MkTemp(name.data(), O_CLOEXEC));
        if (!created.IsValid()) {
            QUOR_LOG(Log::ERROR, "Failed to create a temporary file in \"%s\": %s", folder.c_str(),
                     Common::SystemErrorText(errno).c_str());
            return false;
        }
        const std::string dataPath = name + "." + FileFormat::skDataFileNameExtension;
        Vorn::UniqueFd dataFd(Vorn::Os().files.Open(
            dataPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPairFileMode));
        if (!dataFd.IsValid()) {
            // Something already holds the data file's name: take another name.
            const int error = errno;
            // The index name is given up first. Only EEXIST earns another attempt, with a fresh
            // MkTemp name, up to kTemporaryNameAttempts tries.
            Vorn::Os().files.Unlink(name.c_str());
            if (error == EEXIST) continue;
            QUOR_LOG(Log::ERROR, "Failed to create \"%s\": %s", dataPath.c_str(), Common::SystemErrorText(error).c_str());
            return false;
        }
        // The index from MkTemp gets the same mode as the data file.
        Vorn::Os().files.FChmod(created.Get(), kPairFileMode);
        indexPath = std::move(name);
        index = std::move(created);
        data = std::move(dataFd);
        return true;
    }
    QUOR_LOG(Log::ERROR, "No free temporary name in \"%s\"", folder.c_str());
    return false;
}

HRESULT ArchiveFileBuilder::WriteTemporary(const std::string& folder, std::string& tempIndex,
                                           User::AutoUpdateProgress::AutoTimer* timer) {
    // tempIndex stays empty unless the whole pair was written.
    tempIndex.clear();
    std::string name;
    Vorn::UniqueFd index, data;
    if (!CreateTemporaryPair(folder, name, index, data)) return E_FAIL;
    const HRESULT hr = WriteTo(index.Release(), data.Release(), name, 0, timer);
    if (FAILED(hr)) {
        // Both temporary files are removed so a failed build leaves nothing under the folder.
        Vorn::Os().files.Unlink(name.c_str());
        Vorn::Os().files.Unlink((name + "." + FileFormat::skDataFileNameExtension).c_str());
        return hr;
    }
    tempIndex = name;
    return S_OK;
}

HRESULT ArchiveFileBuilder::WriteOnto(const std::string& indexPath, int dataFd, uint64_t placedLength,
                                      User::AutoUpdateProgress::AutoTimer* timer) {
    for (const Placed_t& placed : m_Placed)
        if (placed.offset > placedLength || placed.size > placedLength - placed.offset) {
            QUOR_LOG(Log::ERROR, "\"%s\" does not lie in the %llu bytes written in place", placed.path.c_str(),
                     static_cast<unsigned long long>(placedLength));
            return E_FAIL;
        }
    Vorn::UniqueFd index(
        Vorn::Os().files.Open(indexPath.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0));
    // WriteTo closes the duplicate, so the caller's own dataFd stays open.
    Vorn::UniqueFd data(::fcntl(dataFd, F_DUPFD_CLOEXEC, 0));
    if (!index.IsValid() || !data.IsValid()) {
        QUOR_LOG(Log::ERROR, "Failed to open \"%s\": %s", indexPath.c_str(), Common::SystemErrorText(errno).c_str());
        return E_FAIL;
    }
    const off_t end = static_cast<off_t>(placedLength);
    // Cutting the data file to placedLength drops anything written past the placed bytes. The seek
    // makes every copied byte and the trailer follow them.
    if (Vorn::Os().files.FTruncate(data.Get(), end) != 0 || ::lseek(data.Get(), end, SEEK_SET) != end) {
        QUOR_LOG(Log::ERROR, "Failed to prepare the data file of \"%s\": %s", indexPath.c_str(),
                 Common::SystemErrorText(errno).c_str());
        return E_FAIL;
    }
    return WriteTo(index.Release(), data.Release(), indexPath, placedLength, timer);
}

HRESULT ArchiveFileBuilder::WriteTo(int indexFd, int dataFd, const std::string& indexPath, uint64_t placedLength,
                                    User::AutoUpdateProgress::AutoTimer* timer) {
    using FileFormat::FileListEntry_t;
    // Counts the placed and copied bytes of this call only.
    m_BytesWritten = 0;
    const signed char* cancel = timer ? timer->GetAutoUpdateProgress().GetCancelFlag() : nullptr;
    const std::string dataPath = indexPath + "." + FileFormat::skDataFileNameExtension;
    // Each descriptor is closed here when its stream could not be made; otherwise the stream owns
    // it.
    Common::UniqueFile index(Vorn::Os().files.FdOpen(indexFd, "wb"));
    if (!index) ::close(indexFd);
    Common::UniqueFile data(Vorn::Os().files.FdOpen(dataFd, "wb"));
    if (!data) ::close(dataFd);
    try {
        if (!index || !data) ThrowSystem("Failed to open the new archive files");
        ThrowOnTRUE(cancel);

        std::vector<FileToAdd_t> files = m_Files;
        // After both stable sorts, files are grouped by disk file and offset, and ties stay in
        // case-insensitive path order.
        std::stable_sort(files.begin(), files.end(), FileToAdd_t::PredicateByFilename());
        std::stable_sort(files.begin(), files.end(), FileToAdd_t::PredicateByDiskLocation());

        const uint64_t limit = GetMaxPairDataSize();
        std::vector<FileListEntry_t> entries;
        entries.reserve(m_Placed.size() + files.size());
        Common::StringTable::Builder paths;
        // The placed files are in the data file already; the others follow them. Every file enters
        // the path list in the order its bytes lie in the data file, the placed ones too (they
        // were placed in the order they came).
        if (placedLength > limit) throw std::runtime_error("Archive data would pass its size limit");
        std::vector<Placed_t> placedFiles = m_Placed;
        // Placed files keep the offsets they were written at. Sorting by offset only fixes the
        // order in which their paths enter the string table.
        std::stable_sort(placedFiles.begin(), placedFiles.end(),
                         [](const Placed_t& a, const Placed_t& b) { return a.offset < b.offset; });
        for (const Placed_t& placed : placedFiles) {
            if (timer) {
                timer->DeltaBytesCompleted(static_cast<int64_t>(placed.size));
                timer->GetAutoUpdateProgress().Tick(0);
            }
            m_BytesWritten += placed.size;
            FileListEntry_t entry;
            entry.hash = FileFormat::HashString(placed.path.c_str());
            entry.dataOffset = static_cast<uint32_t>(placed.offset);
            entry.dataSize = static_cast<uint32_t>(placed.size);
            entry.pathIndex = paths.Add(placed.path);
            entries.push_back(entry);
        }
        const std::string* sourcePath = nullptr;
        Common::UniqueFile source;
        // runStart and runLength describe the stretch of the current source still to be copied;
        // dataOffset is where the next copied file's bytes will go.
        uint64_t runStart = 0, runLength = 0, dataOffset = placedLength;
        for (const FileToAdd_t& file : files) {
            ThrowOnTRUE(cancel);
            const bool sameSource = sourcePath && file.diskPath == *sourcePath;
            // Example: x.bin at offset 0 size 10, then at offset 10 size 5, form one run of 15
            // bytes copied in a single call. Offset 20 next would first copy that run.
            const bool contiguous = sameSource && runStart + runLength == file.offset;
            // The pending run belongs to the previous source, so it is copied before that source
            // is replaced below.
            if (!contiguous && runLength != 0) AppendBinaryFile(source.get(), runStart, runLength, data.get(), cancel);
            if (!sameSource) {
                source.reset(Common::OpenRegularFileStream(file.diskPath));
                if (!source) {
                    const std::string text = "Failed to open \"" + file.diskPath + "\": " + Common::RegularFileErrorText(errno);
                    QUOR_LOG(Log::ERROR, "%s", text.c_str());
                    throw std::runtime_error(text);
                }
                // sourcePath points into files, which is not changed during the loop.
                sourcePath = &file.diskPath;
            }
            uint64_t size = file.size;
            if (file.wholeFile) {
                struct stat st;
                if (Vorn::Os().files.FStat(fileno(source.get()), &st) != 0)
                    ThrowSystem("Failed to measure a source file");
                // Measured from the opened descriptor, so the size is that of the file actually
                // copied.
                size = static_cast<uint64_t>(st.st_size);
                if (size > FileFormat::skMaxDataSize) throw std::runtime_error("Source file larger than 4 GiB");
            }
            // Checked before progress or entries are counted, so a file that would pass the limit
            // adds nothing.
            if (dataOffset + size > limit) throw std::runtime_error("Archive data would pass its size limit");
            if (timer) {
                timer->DeltaBytesCompleted(static_cast<int64_t>(size));
                timer->GetAutoUpdateProgress().Tick(0);
            }
            m_BytesWritten += size;
            if (contiguous) {
                runLength += size;
            } else {
                runStart = file.offset;
                runLength = size;
            }
            FileListEntry_t entry;
            entry.hash = FileFormat::HashString(file.path.c_str());
            // Copied files are numbered on from placedLength in the sorted order, with no gaps
            // between them.
            entry.dataOffset = static_cast<uint32_t>(dataOffset);
            entry.dataSize = static_cast<uint32_t>(size);
            entry.pathIndex = paths.Add(file.path);
            entries.push_back(entry);
            dataOffset += size;
        }
        // The last run is still pending after the loop and is copied before the source is closed.
        if (runLength != 0) AppendBinaryFile(source.get(), runStart, runLength, data.get(), cancel);
        source.reset();

        std::shared_ptr<API::IBuffer> table = paths.Build();
        ThrowOnTRUE(cancel);
        const auto* tableBytes = static_cast<const uint8_t*>(table->GetBufferPointer());
        // Sorted by FileListEntryPredicate over the finished string table, after every offset is
        // assigned, so the file list order need not follow the data order.
        std::sort(entries.begin(), entries.end(), FileFormat::FileListEntryPredicate(tableBytes, nullptr));

        // An empty archive gets neither a seal nor a data trailer.
        const bool sealed = !entries.empty();
        const uint64_t pathListOffset = FileFormat::skFileListOffset + FileFormat::FileListSize(entries.size());
        const uint64_t indexSize =
            pathListOffset + table->GetBufferSize() + (sealed ? FileFormat::Seal_t::skSize : 0);
        // The header holds 32-bit offsets, so the index image must fit in 4 GiB.
        if (indexSize > 0xFFFFFFFFull) throw std::runtime_error("Archive index would pass 4 GiB");
        std::vector<uint8_t> image(static_cast<size_t>(indexSize));
        FileFormat::Header_t header;
        header.archiveId = m_ArchiveId;
        header.fileListOffset = FileFormat::skFileListOffset;
        header.pathListOffset = static_cast<uint32_t>(pathListOffset);
        FileFormat::StoreHeader(image.data(), header);
        FileFormat::StoreFileList(image.data() + header.fileListOffset, entries);
        uint8_t* at = image.data() + pathListOffset;
        ThrowOnTRUE(cancel);
        std::memcpy(at, tableBytes, table->GetBufferSize());
        at += table->GetBufferSize();
        if (sealed) {
            FileFormat::Seal_t seal;
            // The same new pair id goes into the seal and the data trailer, tying this data file
            // to this index. The seal's CRC covers every index byte before it.
            seal.pairId = FileFormat::NewPairId();
            seal.dataSize = static_cast<uint32_t>(dataOffset);
            FileFormat::StoreSeal(at, seal, Crc32(0, image.data(), static_cast<size_t>(at - image.data())));
            uint8_t trailer[FileFormat::DataTrailer_t::skSize];
            FileFormat::StoreDataTrailer(trailer, seal.pairId, seal.dataSize);
            // The trailer goes after all data bytes. dataOffset equals the data length, placed
            // bytes included.
            WriteAll(fileno(data.get()), trailer, sizeof trailer);
        }

        // The data file is synced and closed before any index byte is written, so the index is
        // written only after its data is durable.
        if (!PairCommit::SyncFile(fileno(data.get()), dataPath) || !data.Close())
            throw std::runtime_error("Failed to close the archive data file");
        Common::CRTThrows::fwrite(image.data(), 1, image.size(), index.get());
        if (std::fflush(index.get()) != 0 || !PairCommit::SyncFile(fileno(index.get()), indexPath) || !index.Close())
            throw std::runtime_error("Failed to close the archive index file");
        return S_OK;
    } catch (const std::exception& e) {
        // Both streams are closed here, but their files stay on disk for the caller to remove, as
        // Write and WriteTemporary do.
        data.reset();
        index.reset();
        QUOR_LOG_TAG(Log::ERROR,
                     "HRESULT Quor::FileSystem::Impl::ArchiveFileBuilder::Write(const std::string &, "
                     "User::AutoUpdateProgress::AutoTimer *const)",
                     "(%s, 0x%08lx) %s", indexPath.c_str(),
                     static_cast<unsigned long>(reinterpret_cast<uintptr_t>(timer)), e.what());
        return E_FAIL;
    }
}

}  // namespace Quor::FileSystem::Impl
