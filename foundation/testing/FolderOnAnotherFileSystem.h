#pragma once
// Test helper: one folder as if it lay on another file system than everything around it (a mount
// of its own, such as {root}/temp on a tmpfs): the status of a descriptor of the folder or of
// anything below it tells another device, and a rename between the folder (or anything below it)
// and a place outside is refused with EXDEV, as the system refuses one across file systems.
// Device::kSame makes it another mount of the same file system (a bind mount): the status tells
// the same device, and the rename is still refused. Every other call passes on to the calls
// beneath (the real ones by default). The folder is named by its resolved path
// (std::filesystem::canonical). Thread-safe as the calls beneath.
#include <cerrno>
#include <string>
#include <utility>

#include "foundation/testing/DescriptorPath.h"
#include "foundation/testing/ForwardingFileSystemCalls.h"

namespace QuorTest {

class FolderOnAnotherFileSystem final : public ForwardingFileSystemCalls {
public:
    enum class Device { kOther, kSame };

    explicit FolderOnAnotherFileSystem(
        std::string folder, Device device = Device::kOther,
        Quor::Platform::IFileSystemCalls& inner = Quor::Platform::RealFileSystemCalls())
        : ForwardingFileSystemCalls(inner), m_Folder(std::move(folder)), m_Device(device) {}

    int FStat(int fd, struct stat* status) override {
        const int result = ForwardingFileSystemCalls::FStat(fd, status);
        if (result == 0 && m_Device == Device::kOther && Inside(PathOfDescriptor(fd))) ++status->st_dev;
        return result;
    }
    int RenameAt(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) override {
        if (Crosses(fromFolder, from, toFolder, to)) return Refused();
        return ForwardingFileSystemCalls::RenameAt(fromFolder, from, toFolder, to, flags);
    }

private:
    bool Inside(const std::string& path) const {
        return path == m_Folder ||
               (path.size() > m_Folder.size() && path.compare(0, m_Folder.size(), m_Folder) == 0 &&
                path[m_Folder.size()] == '/');
    }
    static std::string Named(int folder, const char* name) {
        return name[0] == '/' ? std::string(name) : PathOfDescriptor(folder) + "/" + name;
    }
    bool Crosses(int fromFolder, const char* from, int toFolder, const char* to) const {
        return Inside(Named(fromFolder, from)) != Inside(Named(toFolder, to));
    }
    static int Refused() {
        errno = EXDEV;
        return -1;
    }

    const std::string m_Folder;
    const Device m_Device;
};

}  // namespace QuorTest
