/*
 * Reads and writes the archive's on-disk layout, all little-endian. An index holds a header, a
 * file list sorted by path hash and then by path without regard to case, a string table of paths
 * and an optional seal. Its data file, when the index is sealed, ends in a trailer that names the
 * same pair id and data size. The Store functions lay out bytes for a writer, ParseIndex checks an
 * index image bounds first and fills a ParsedIndex whose Find looks paths up by hash, and
 * CheckDataFile then compares the data file on disk with that parsed index.
 */
#include "archive/FileFormat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "archive/Crc32.h"
#include "common/RelativeName.h"
#include "common/StringTable.h"
#include "foundation/ByteOrder.h"
#include "foundation/CStd/CStd.h"
#include "foundation/HashFunctions.h"
#include "foundation/OsContext.h"
#include "foundation/UniqueFd.h"

namespace Quor::FileSystem::Impl::FileFormat {

using Vorn::Bytes::LoadLE32;
using Vorn::Bytes::LoadLE64;
using Vorn::Bytes::StoreLE32;
using Vorn::Bytes::StoreLE64;

const std::string skDirectoryFileNameExtension = "zef";
const std::string skDataFileNameExtension = "dat";

// Every entry's hash field must equal this hash of its own stored path, as ParseIndex checks.
uint32_t HashString(const char* text) { return Vorn::HashFunctions::HashString(text); }

const char* FileListEntryPredicate::PathOf(const FileListEntry_t& entry) const {
    // An entry carrying skProbeIndex stands for the probe path given to the predicate, so a path
    // not in the table can be ordered against stored entries; a missing probe or string orders as
    // an empty path.
    if (entry.pathIndex == FileListEntry_t::skProbeIndex) return m_Probe ? m_Probe : "";
    const char* path = Common::StringTable::GetString(m_PathList, entry.pathIndex);
    return path ? path : "";
}

bool FileListEntryPredicate::operator()(const FileListEntry_t& a, const FileListEntry_t& b) const {
    // Hash first, then path without regard to case: the order ParseIndex demands and Find's scan
    // relies on.
    if (a.hash != b.hash) return a.hash < b.hash;
    return Vorn::std_stricmp(PathOf(a), PathOf(b)) < 0;
}

uint64_t NewPairId() {
    std::random_device device;
    uint64_t id = 0;
    while (id == 0) id = (static_cast<uint64_t>(device()) << 32) ^ device();
    return id;
}

// Five 32-bit fields at bytes 0 to 19, in the order ParseIndex reads them back.
void StoreHeader(uint8_t* out, const Header_t& header) {
    StoreLE32(out, header.magic);
    StoreLE32(out + 4, header.version);
    StoreLE32(out + 8, header.archiveId);
    StoreLE32(out + 12, header.fileListOffset);
    StoreLE32(out + 16, header.pathListOffset);
}

void StoreSeal(uint8_t* out, const Seal_t& seal, uint32_t crcOfBytesBefore) {
    StoreLE32(out, Seal_t::skMagic);
    StoreLE32(out + 4, static_cast<uint32_t>(Seal_t::skSize));
    StoreLE64(out + 8, seal.pairId);
    StoreLE32(out + 16, seal.dataSize);
    // The checksum covers the seal's first 20 bytes, continued from the CRC of everything before
    // the seal. ParseIndex recomputes it as Crc32(0, bytes, listsEnd + 20), which matches only
    // when crcOfBytesBefore was Crc32(0, index, listsEnd).
    StoreLE32(out + 20, Crc32(crcOfBytesBefore, out, 20));
}

// Pair id at 0, data size at 8, magic at 12; CheckDataFile reads these back at offset dataSize of
// the data file.
void StoreDataTrailer(uint8_t* out, uint64_t pairId, uint32_t dataSize) {
    StoreLE64(out, pairId);
    StoreLE32(out + 8, dataSize);
    StoreLE32(out + 12, DataTrailer_t::skMagic);
}

void StoreFileList(uint8_t* out, const std::vector<FileListEntry_t>& entries) {
    // A 32-bit count, then one record per entry at a stride of FileListEntry_t::skSize.
    StoreLE32(out, static_cast<uint32_t>(entries.size()));
    uint8_t* at = out + 4;
    for (const FileListEntry_t& entry : entries) {
        StoreLE32(at, entry.hash);
        StoreLE32(at + 4, entry.dataOffset);
        StoreLE32(at + 8, entry.dataSize);
        StoreLE32(at + 12, entry.pathIndex);
        at += FileListEntry_t::skSize;
    }
}

const char* ParsedIndex::PathOf(size_t index) const {
    return Common::StringTable::GetString(pathList, entries[index].pathIndex);
}

int64_t ParsedIndex::Find(uint32_t hash, const char* path) const {
    // The entries of one hash are few (usually one); among them the order is by path without
    // regard to case, so the first equal one is the first of its run.
    auto at = std::lower_bound(hashes.begin(), hashes.end(), hash);
    // hashes runs parallel to entries, so a position in one is the same entry in the other; the
    // result is that position, or -1 when no entry with this hash has this path.
    for (; at != hashes.end() && *at == hash; ++at) {
        const size_t position = static_cast<size_t>(at - hashes.begin());
        const int order = Vorn::std_stricmp(PathOf(position), path);
        if (order == 0) return static_cast<int64_t>(position);
        // The run is sorted, so once a stored path orders after the one sought, no later entry can
        // be equal.
        if (order > 0) break;
    }
    return -1;
}

namespace {

ParseResult Damaged(std::string& why, const char* text) {
    why = text;
    return ParseResult::kDamaged;
}

}  // namespace

ParseResult ParseIndex(const std::shared_ptr<API::IBuffer>& image, ParsedIndex& out, std::string& why) {
    // out is reset first. A failed parse may still leave fields set before the failing check, and
    // only a kOk return sets out.image.
    out = ParsedIndex();
    why.clear();
    const uint8_t* bytes = image ? static_cast<const uint8_t*>(image->GetBufferPointer()) : nullptr;
    const size_t size = bytes ? image->GetBufferSize() : 0;
    // A null image counts as size 0 and fails here as too short.
    if (size < Header_t::skSize) {
        why = "shorter than its header";
        return ParseResult::kWrongMagicOrVersion;
    }
    Header_t header;
    header.magic = LoadLE32(bytes);
    header.version = LoadLE32(bytes + 4);
    header.archiveId = LoadLE32(bytes + 8);
    header.fileListOffset = LoadLE32(bytes + 12);
    header.pathListOffset = LoadLE32(bytes + 16);
    if (header.magic != Header_t::skMagic || header.version != Header_t::skVersion) {
        why = "wrong magic value or version";
        return ParseResult::kWrongMagicOrVersion;
    }

    // File list: inside the image, after the header.
    const uint64_t fileList = header.fileListOffset;
    // Offsets are widened to 64 bits so offset + 4 cannot wrap: a fileListOffset of 0xFFFFFFFF
    // gives 0x100000003, which exceeds any size instead of becoming a small number.
    if (fileList < Header_t::skSize || fileList + 4 > size) return Damaged(why, "file list outside the index");
    const uint32_t count = LoadLE32(bytes + fileList);
    // With count 2 at offset 20, the list ends at 20 + 4 + 2 * FileListEntry_t::skSize; in 64 bits
    // even the largest count cannot overflow this product.
    const uint64_t fileListEnd = fileList + 4 + uint64_t{count} * FileListEntry_t::skSize;
    if (fileListEnd > size) return Damaged(why, "file count larger than the index holds");

    // Path list: a whole string-table image inside the index, apart from the file list.
    const uint64_t pathList = header.pathListOffset;
    if (pathList < Header_t::skSize || pathList + 8 > size) return Damaged(why, "path list outside the index");
    const uint32_t pathListSize = LoadLE32(bytes + pathList);
    const uint64_t pathListEnd = pathList + pathListSize;
    // A table needs room at least for its 32-bit size and 32-bit path count, which are read here
    // and below.
    if (pathListSize < 8 || pathListEnd > size) return Damaged(why, "path list larger than the index holds");
    // The ranges [fileList, fileListEnd) and [pathList, pathListEnd) intersect exactly when each
    // one starts before the other ends.
    if (pathList < fileListEnd && fileList < pathListEnd) return Damaged(why, "file list and path list overlap");
    if (!Common::StringTable::IsValidImage(bytes + pathList, pathListSize))
        return Damaged(why, "path list is not a valid string table");
    const uint32_t pathCount = LoadLE32(bytes + pathList + 4);

    // What follows the later list: nothing, or exactly the seal.
    const uint64_t listsEnd = std::max(fileListEnd, pathListEnd);
    // The two lists may come in either order. Whichever ends later must end the image or be
    // followed by exactly one seal.
    if (listsEnd != size) {
        if (size - listsEnd != Seal_t::skSize) return Damaged(why, "unexpected bytes after the path list");
        const uint8_t* seal = bytes + listsEnd;
        if (LoadLE32(seal) != Seal_t::skMagic || LoadLE32(seal + 4) != Seal_t::skSize)
            return Damaged(why, "unexpected bytes after the path list");
        // The stored CRC sits at seal + 20, outside the bytes it covers.
        if (Crc32(0, bytes, listsEnd + 20) != LoadLE32(seal + 20)) return Damaged(why, "checksum mismatch");
        out.sealed = true;
        out.seal.pairId = LoadLE64(seal + 8);
        out.seal.dataSize = LoadLE32(seal + 16);
    }

    out.pathList = bytes + pathList;
    out.entries.resize(count);
    out.hashes.resize(count);
    const uint8_t* entry = bytes + fileList + 4;
    FileListEntryPredicate order(out.pathList, nullptr);
    for (uint32_t i = 0; i < count; ++i, entry += FileListEntry_t::skSize) {
        FileListEntry_t& e = out.entries[i];
        e.hash = out.hashes[i] = LoadLE32(entry);
        e.dataOffset = LoadLE32(entry + 4);
        e.dataSize = LoadLE32(entry + 8);
        e.pathIndex = LoadLE32(entry + 12);
        if (e.pathIndex >= pathCount) return Damaged(why, "path index outside the path list");
        const char* path = Common::StringTable::GetString(out.pathList, e.pathIndex);
        // Each stored path must be a valid relative name, its hash must match, and it must not
        // sort strictly before the previous entry.
        if (!path || !Common::IsValidRelativeName(path)) return Damaged(why, "invalid stored path");
        if (HashString(path) != e.hash) return Damaged(why, "path hash does not match its path");
        if (i > 0 && order(e, out.entries[i - 1])) return Damaged(why, "file list out of order");
        // The furthest end of any entry's bytes, widened so offset + size cannot wrap: offset
        // 0xFFFFFFF0 with size 0x20 gives 0x100000010, which the next check refuses.
        const uint64_t end = uint64_t{e.dataOffset} + e.dataSize;
        out.entriesEnd = std::max(out.entriesEnd, end);
    }
    if (out.entriesEnd > skMaxDataSize) return Damaged(why, "file data beyond 4 GiB");
    // A sealed index also bounds its entries by the data size in its seal, which CheckDataFile
    // then matches against the file.
    if (out.sealed && out.entriesEnd > out.seal.dataSize) return Damaged(why, "file data beyond the data size");

    // Holding the image keeps alive the buffer that out.pathList points into, for as long as out
    // lives.
    out.image = image;
    out.header = header;
    return ParseResult::kOk;
}

DataCheck CheckDataFile(const std::string& dataPath, const ParsedIndex& index, std::string& why) {
    why.clear();
    // An index with no entries needs no data file, so a missing one passes.
    if (index.entries.empty()) return DataCheck::kOk;
    Vorn::UniqueFd fd(Vorn::Os().files.Open(dataPath.c_str(), O_RDONLY | O_CLOEXEC, 0));
    struct stat st;
    // A failed open, a failed stat, or anything other than a regular file all count as missing.
    if (!fd.IsValid() || Vorn::Os().files.FStat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "data file missing";
        return DataCheck::kMissing;
    }
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    // Unsealed: the file only has to reach the furthest entry, and extra bytes are allowed.
    if (!index.sealed) {
        if (index.entriesEnd > fileSize) {
            why = "data file shorter than its index says";
            return DataCheck::kMismatch;
        }
        return DataCheck::kOk;
    }
    // Sealed: the size must be exact. For example, a seal data size of 1000 needs a file of 1000 +
    // DataTrailer_t::skSize bytes, with the trailer read at offset 1000.
    if (fileSize != uint64_t{index.seal.dataSize} + DataTrailer_t::skSize) {
        why = "data file size does not match its index";
        return DataCheck::kMismatch;
    }
    uint8_t trailer[DataTrailer_t::skSize];
    if (Vorn::Os().files.PRead(fd.Get(), trailer, sizeof trailer, static_cast<off_t>(index.seal.dataSize)) !=
        static_cast<ssize_t>(sizeof trailer)) {
        why = "data file trailer unreadable";
        return DataCheck::kMissing;
    }
    // All three trailer fields must agree with the seal, which ties this data file to the index
    // written with it.
    if (LoadLE32(trailer + 12) != DataTrailer_t::skMagic || LoadLE64(trailer) != index.seal.pairId ||
        LoadLE32(trailer + 8) != index.seal.dataSize) {
        why = "data file belongs to another write of the pair";
        return DataCheck::kMismatch;
    }
    return DataCheck::kOk;
}

}  // namespace Quor::FileSystem::Impl::FileFormat
