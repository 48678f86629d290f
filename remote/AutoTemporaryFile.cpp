#include "remote/AutoTemporaryFile.h"

#include <vector>

#include "common/LocalRootFolder.h"
#include "common/Log.h"
#include "foundation/FileSystem/FileSystem.h"
#include "remote/LocalFileSystemHelper.h"

namespace Quor::Common {

AutoTemporaryFile::AutoTemporaryFile(LocalFileSystem& fileSystem, HRESULT& result) : m_fileSystem(fileSystem) {
    QUOR_LOG(Log::VERBOSE, "()");
    std::string path;
    result = m_fileSystem.CreateTempFile(path);
    if (FAILED(result)) {
        QUOR_LOG(Log::ERROR, "Failed to get temporary file name.");
        return;
    }
    m_path = path;
}

AutoTemporaryFile::~AutoTemporaryFile() {
    if (m_path.empty() || m_keep) return;
    if (FAILED(m_fileSystem.DeleteFile(m_path)))
        QUOR_LOG(Log::ERROR, "Failed to delete temporary file \"%s\".", m_path.c_str());
}

void DeleteTemporaryFiles() {
    const std::string folder = LocalRootFolder::Get() + "/temp";
    const std::string pattern = folder + "/" + LocalFileSystem::DefaultTempFilePrefix + "*";
    std::vector<Vorn::FileSystem::FindFileResult> entries;
    if (FAILED(LocalFileSystem::FindFiles(entries, pattern.c_str()))) return;
    LocalFileSystem fileSystem;
    for (const auto& entry : entries) {
        if (entry.name.empty() || entry.name.back() == '.') continue;
        // A folder is what a stop left of a tree being deleted there.
        const std::string path = folder + "/" + entry.name;
        if (entry.isDirectory)
            LocalFileSystemHelper::DeleteDirectoryTree(path, fileSystem);
        else
            LocalFileSystem::DeleteFile(path);
    }
}

}  // namespace Quor::Common
