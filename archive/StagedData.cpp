/*
 * Holds the staged data file of a pair's next rewrite together with its index path. Create takes
 * both from CreateTemporaryPair and keeps only the data descriptor. Rewind and Extend move the
 * boundary m_Length between recorded bytes and pending ones. The destructor deletes both files
 * unless Release ran first.
 */
#include "archive/StagedData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "archive/ArchiveFileBuilder.h"
#include "archive/FileFormat.h"
#include "common/Log.h"
#include "common/SystemErrorText.h"
#include "foundation/OsContext.h"

namespace Quor::FileSystem::Impl {

std::unique_ptr<StagedData> StagedData::Create(const std::string& folder) {
    std::string index;
    Vorn::UniqueFd indexFd, dataFd;
    // indexFd closes when Create returns; the object keeps only the index path and the data
    // descriptor.
    if (!CreateTemporaryPair(folder, index, indexFd, dataFd)) return nullptr;
    return std::unique_ptr<StagedData>(new StagedData(std::move(index), std::move(dataFd)));
}

StagedData::~StagedData() {
    if (!m_Owned) return;
    // The data descriptor is closed before both files are unlinked by path; the results of the
    // unlinks are ignored.
    m_Data.Reset();
    Vorn::Os().files.Unlink(DataPath().c_str());
    Vorn::Os().files.Unlink(m_Index.c_str());
}

std::string StagedData::DataPath() const { return m_Index + "." + FileFormat::skDataFileNameExtension; }

int64_t StagedData::Pending() const {
    struct stat st;
    if (Vorn::Os().files.FStat(m_Data.Get(), &st) != 0) return -1;
    // For example, a data file of 1,500 bytes with m_Length 1,000 gives 500 pending bytes.
    return static_cast<int64_t>(st.st_size) - static_cast<int64_t>(m_Length);
}

bool StagedData::Rewind() {
    // Truncating alone would leave the file position where the last write stopped. The lseek also
    // puts it at m_Length, so the next write lands right after the recorded bytes.
    const off_t length = static_cast<off_t>(m_Length);
    if (Vorn::Os().files.FTruncate(m_Data.Get(), length) != 0 ||
        ::lseek(m_Data.Get(), length, SEEK_SET) != length) {
        QUOR_LOG(Log::ERROR, "Failed to cut \"%s\" back to %llu bytes: %s", DataPath().c_str(),
                 static_cast<unsigned long long>(m_Length), Common::SystemErrorText(errno).c_str());
        return false;
    }
    return true;
}

void StagedData::Extend(uint64_t size) {
    // Started now, so that the rewrite's flush to the disk finds little left to do.
    ::sync_file_range(m_Data.Get(), static_cast<off_t>(m_Length), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
    // m_Length grows only after the write-out of the range from the old m_Length to the old
    // m_Length + size has been requested.
    m_Length += size;
}

void StagedData::Release() { m_Owned = false; }

}  // namespace Quor::FileSystem::Impl
