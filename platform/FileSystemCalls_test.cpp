/*
 * Builds a temporary tree with a root folder and a sibling folder named outside. Inside root it
 * places a folder link to outside and a file link to outside/f.txt. It then checks OpenBelow on
 * the real calls against a descriptor for root: a plain file and a folder below root open, and
 * each way out fails with its own errno. Every link fails whether it is a middle component or the
 * last one, and a ".." escape fails too. The test is skipped where the system has no openat2.
 */
#include "platform/FileSystemCalls.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace Quor::Platform {
namespace {

// OpenBelow opens what lies below a folder only when no component on the way is a link.
TEST(FileSystemCalls, OpenBelowRefusesEveryLinkOnTheWayAndEveryWayOut) {
    char made[] = "/tmp/quorfscallsXXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(made));
    const std::filesystem::path top = made;
    std::filesystem::create_directories(top / "root/a/b");
    std::filesystem::create_directories(top / "outside");
    std::ofstream(top / "root/a/b/f.txt") << "below";
    std::ofstream(top / "outside/f.txt") << "outside";
    std::filesystem::create_directory_symlink(top / "outside", top / "root/a/linked");
    std::filesystem::create_symlink(top / "outside/f.txt", top / "root/a/b/link.txt");
    const int root = ::open((top / "root").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root, 0);

    IFileSystemCalls& calls = RealFileSystemCalls();
    const int file = calls.OpenBelow(root, "a/b/f.txt", O_RDONLY | O_CLOEXEC, 0);
    // Only the first call probes for ENOSYS. The tree is removed before GTEST_SKIP because the
    // skip returns from the test body.
    if (file < 0 && errno == ENOSYS) {
        ::close(root);
        std::filesystem::remove_all(top);
        GTEST_SKIP() << "this system has no openat2";
    }
    ASSERT_GE(file, 0) << std::strerror(errno);
    // Zero-filled, so the five bytes read are followed by a terminator for the string comparison
    // below.
    char bytes[16] = {};
    EXPECT_EQ(5, ::read(file, bytes, sizeof bytes));
    EXPECT_EQ(std::string("below"), bytes);
    ::close(file);
    // A mode is used only where a file may be made, as openat uses it: a folder opened with one opens.
    const int folder = calls.OpenBelow(root, "a/b", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0755);
    EXPECT_GE(folder, 0) << std::strerror(errno);
    if (folder >= 0) ::close(folder);

    struct Case {
        const char* path;
        int error;
    };
    // "a/linked" is refused even as the last component. "../outside/f.txt" gives EXDEV even though
    // outside is a real folder. ENOENT shows that ordinary errors still come through unchanged.
    for (const Case c : {Case{"a/linked/f.txt", ELOOP}, Case{"a/b/link.txt", ELOOP}, Case{"a/linked", ELOOP},
                         Case{"../outside/f.txt", EXDEV}, Case{"a/b/missing", ENOENT}}) {
        SCOPED_TRACE(c.path);
        // Cleared so that an errno left over from an earlier step cannot match the expected value.
        errno = 0;
        EXPECT_EQ(-1, calls.OpenBelow(root, c.path, O_RDONLY | O_CLOEXEC, 0));
        EXPECT_EQ(c.error, errno);
    }
    ::close(root);
    // remove_all deletes the links themselves and does not follow them.
    std::filesystem::remove_all(top);
}

}  // namespace
}  // namespace Quor::Platform
