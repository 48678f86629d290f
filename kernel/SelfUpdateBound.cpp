/*
 * Sums the sizes of the regular files below a kernel folder, skipping the contents of its
 * top-level "temp" folder, and scales that sum into a byte cap for a self-update. SelfUpdateBudget
 * counts the downloaded bytes against that cap.
 */
#include "kernel/SelfUpdateBound.h"

#include <sys/stat.h>

#include <algorithm>

#include "common/FolderWalk.h"

namespace Quor::Orvane {

uint64_t KernelFolderBytes(const std::string& folder) {
    uint64_t bytes = 0;
    Common::WalkFolder(folder, true, [&bytes](const Common::FolderEntry& entry) {
        if (entry.depth == 0 && entry.relative == "temp") return Common::WalkStep::kSkipContents;
        if (S_ISREG(entry.status.st_mode)) bytes += static_cast<uint64_t>(entry.status.st_size);
        return Common::WalkStep::kContinue;
    });
    return bytes;
}

uint64_t SelfUpdateByteCap(const std::string& folder) {
    // The cap is kSelfUpdateSizeFactor times the folder's size, and never less than
    // kSelfUpdateMinimumBytes.
    return std::max(kSelfUpdateSizeFactor * KernelFolderBytes(folder), kSelfUpdateMinimumBytes);
}

HRESULT SelfUpdateBudget::GetFileProgressCallback(const SIZE_T delta) {
    // Used bytes saturate at the cap, so the remaining count never goes negative. With a cap of
    // 100 and 90 used, a delta of 30 leaves 100 used and 0 remaining.
    m_Used = std::min<uint64_t>(m_Cap, m_Used + delta);
    return S_OK;
}

int64_t SelfUpdateBudget::GetFileMaximumBytes() const { return static_cast<int64_t>(m_Cap - m_Used); }

}  // namespace Quor::Orvane
