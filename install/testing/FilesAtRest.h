#pragma once
// File-system calls that show the files below a folder as files at rest: the status of such a file
// (lstat, fstat) has its modification and change times an hour older, so that a digest made ahead
// of it counts as long as the file stays the same (install/DigestAhead.h). Every other call passes
// on untouched; a test derives from it to watch more calls. Test code only; thread-safe as the
// calls beneath are.
#include <sys/stat.h>

#include <string>

#include "foundation/testing/DescriptorPath.h"
#include "foundation/testing/ForwardingFileSystemCalls.h"

namespace InstallTesting {

class FilesAtRest : public QuorTest::ForwardingFileSystemCalls {
public:
    // folder: a path as the system names it (no link on the way).
    explicit FilesAtRest(const std::string& folder) : m_Folder(folder + "/") {}
    int LStat(const char* path, struct stat* status) override {
        const int result = ForwardingFileSystemCalls::LStat(path, status);
        if (result == 0) Age(path, *status);
        return result;
    }
    int FStat(int fd, struct stat* status) override {
        const int result = ForwardingFileSystemCalls::FStat(fd, status);
        if (result == 0) Age(QuorTest::PathOfDescriptor(fd), *status);
        return result;
    }

private:
    void Age(const std::string& path, struct stat& status) const {
        if (path.rfind(m_Folder, 0) != 0) return;
        status.st_mtim.tv_sec -= 3600;
        status.st_ctim.tv_sec -= 3600;
    }
    const std::string m_Folder;
};

}  // namespace InstallTesting
