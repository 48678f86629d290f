/*
 * Decides whether an update may start by comparing the bytes it would write into a folder with
 * that folder's free space. BytesTheUpdateWrites walks the destination manifest and counts only
 * entries that no installed copy already supplies. IsUpdateBlockedByFreeSpace reads the volume's
 * block counts, turns them into bytes and reports a block only when the estimate is larger.
 */
#include "update/FreeSpaceCheck.h"

#include "common/Log.h"
#include "foundation/CStd/CStdFiles.h"
#include "update/UpdateProject.h"

namespace Quor::User::UpdateProject {

using Common::ReleaseManifest;

// Each destination entry counts its compressedSize when flagged stored-compressed, otherwise its
// size; for example, a plain 10-byte entry listed only by another installed release still counts
// 10, while a managed one is skipped.
uint64_t BytesTheUpdateWrites(const ReleaseManifest& source, const ReleaseManifest& destination,
                              const std::vector<ReleaseManifest*>& installed) {
    // Null pointers and the source itself are dropped, so the source's entries are judged only by
    // the bySource test.
    std::vector<const ReleaseManifest*> others;
    for (const ReleaseManifest* manifest : installed)
        if (manifest && manifest != &source) others.push_back(manifest);
    const ReleaseManifest* const sourceOnly[] = {&source};
    uint64_t bytes = 0;
    LookupHints hints;
    for (const ReleaseManifest::ENTRY& entry : destination.m_Entries) {
        const bool plain = !(entry.flags & (ReleaseManifest::FLAG_MANAGED | ReleaseManifest::FLAG_ARCHIVED));
        const bool bySource =
            IsEntryInAnyReleaseManifest(entry, std::begin(sourceOnly), std::end(sourceOnly), &hints);
        const bool byOther = IsEntryInAnyReleaseManifest(entry, others.begin(), others.end(), &hints);
        // Shared copies are used where they are; the source's plain files come with the move.
        if (bySource || (byOther && !plain)) continue;
        bytes += (entry.flags & ReleaseManifest::FLAG_STORED_COMPRESSED) ? entry.compressedSize : entry.size;
    }
    return bytes;
}

bool IsUpdateBlockedByFreeSpace(const std::string& folder, const ReleaseManifest& source,
                                const ReleaseManifest& destination, const std::vector<ReleaseManifest*>& installed) {
    QUOR_LOG(Log::VERBOSE, "(%s)", folder.c_str());
    uint32_t blockSize = 0;
    uint64_t freeBlocks = 0, totalBlocks = 0;
    if (!Vorn::std_file_system_size(folder.c_str(), blockSize, freeBlocks, totalBlocks)) {
        QUOR_LOG(Log::WARNING, "Failed to read the free space of \"%s\".", folder.c_str());
        // An unreadable free space does not block the update; it only logs a warning.
        return false;
    }
    const uint64_t needed = BytesTheUpdateWrites(source, destination, installed);
    // The product is clamped to UINT64_MAX when it would overflow; a blockSize of 0 yields 0 bytes
    // available, and 4096 × 1000 blocks gives 4,096,000.
    const uint64_t available = freeBlocks > UINT64_MAX / (blockSize ? blockSize : 1) ? UINT64_MAX : freeBlocks * blockSize;
    // Needing exactly the available bytes still passes.
    if (needed <= available) return false;
    QUOR_LOG(Log::ERROR, "Not enough free disk space for the update: %llu bytes needed, %llu available.",
             static_cast<unsigned long long>(needed), static_cast<unsigned long long>(available));
    return true;
}

}  // namespace Quor::User::UpdateProject
