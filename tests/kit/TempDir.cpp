/*
 * Test helpers for the file system. TempDir makes a uniquely named folder under QUOR_TEST_TMPDIR
 * or /tmp and deletes it recursively when destroyed. ScopedCwd switches the process working folder
 * for a scope. QuorTree builds a QUOR install tree inside a TempDir and enters its system
 * subfolder. Its members must be declared in the order m_dir, m_root, m_cwd: the folder is created
 * first, then the tree, then the chdir. Destruction runs in reverse, so the working folder is left
 * before the tree is deleted. The small helpers report I/O errors as non-fatal gtest failures
 * rather than throwing.
 */
#include "tests/kit/TempDir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace QuorTest {

namespace {
// Returns "" when current_path fails, which ScopedCwd's destructor treats as nothing to restore.
std::string CurrentFolder() {
    std::error_code ec;
    auto p = fs::current_path(ec);
    return ec ? std::string() : p.string();
}

std::string CreateTempFolder(const std::string& tag) {
    const char* base = getenv("QUOR_TEST_TMPDIR");
    // An unset or empty QUOR_TEST_TMPDIR falls back to /tmp; tag "quortree" gives
    // /tmp/quortree-XXXXXX, whose six X's mkdtemp replaces in place.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + tag + "-XXXXXX";
    std::string buffer = pattern;
    // mkdtemp rewrites buffer, so pattern stays unchanged for the failure message.
    if (!mkdtemp(buffer.data())) {
        ADD_FAILURE() << "mkdtemp(" << pattern << ") failed: " << strerror(errno);
        // The empty path makes the destructor skip removal.
        return {};
    }
    return buffer;
}
}  // namespace

TempDir::TempDir(const std::string& tag) : m_path(CreateTempFolder(tag)) {}

TempDir::~TempDir() {
    if (!m_path.empty()) RemoveTree(m_path);
}

// m_previous is captured before the chdir; even if chdir fails, the destructor still goes back to
// it.
ScopedCwd::ScopedCwd(const std::string& folder) : m_previous(CurrentFolder()) {
    if (chdir(folder.c_str()) != 0)
        ADD_FAILURE() << "chdir(" << folder << ") failed: " << strerror(errno);
}

ScopedCwd::~ScopedCwd() {
    if (!m_previous.empty() && chdir(m_previous.c_str()) != 0) {
        // The previous folder may have been removed by the test; fall back to a folder that exists.
        if (chdir("/") != 0) ADD_FAILURE() << "cannot restore the working folder";
    }
}

namespace {
// Creating the subfolders also creates QUOR itself; the returned root ends in "/" so callers can
// append names directly, as in root + "system".
std::string MakeTree(const TempDir& dir) {
    MakeDirs(dir / "QUOR/system");
    MakeDirs(dir / "QUOR/temp");
    MakeDirs(dir / "QUOR/projects");
    MakeDirs(dir / "QUOR/solutions");
    return dir / "QUOR/";
}
}  // namespace

QuorTree::QuorTree() : m_dir("quortree"), m_root(MakeTree(m_dir)), m_cwd(m_root + "system") {}

void QuorTree::WriteSystemConfig(const std::string& downloadUrl, const std::string& downloadPath,
                                 const std::string& region) const {
    // Values are inserted verbatim, one "Key = value" line each.
    WriteFile(system() + "/system.cfg", "DownloadURL = " + downloadUrl + "\nDownloadPath = " + downloadPath +
                                            "\nRegion = " + region + "\n");
}

void WriteFile(const std::string& path, const std::string& bytes) {
    fs::path p(path);
    // Missing parent folders are created first so a deep path in a fresh tree can be written;
    // trunc replaces any existing file.
    if (p.has_parent_path()) MakeDirs(p.parent_path().string());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream state after the write covers both a failed open and a failed write.
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        // On failure the result is "", which looks like an empty file apart from the recorded test
        // failure.
        return {};
    }
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

void MakeDirs(const std::string& path) {
    std::error_code ec;
    // An already existing folder is not an error.
    fs::create_directories(path, ec);
    if (ec) ADD_FAILURE() << "cannot create " << path << ": " << ec.message();
}

void RemoveTree(const std::string& path) {
    std::error_code ec;
    // Make read-only folders writable first so that the removal cannot fail on them.
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Links to folders are skipped so that permissions outside the tree are never changed.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // Errors from the permission pass are dropped; the removal runs regardless.
    ec.clear();
    // Unlike the other helpers, a failed removal is not reported.
    fs::remove_all(path, ec);
}

namespace {

std::map<std::string, std::string> Below(const std::string& folder, bool folders) {
    std::map<std::string, std::string> entries;
    // The listing names each entry folder/<its path below>: the part after that prefix is the
    // entry's path below the folder (without resolving each one, which sweeps run at every kill).
    const size_t prefix = (fs::path(folder) / "x").native().size() - 1;
    std::error_code error;
    // An iteration error ends the listing silently with the entries gathered so far.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // symlink_status keeps links unfollowed: a link is neither a regular file nor a folder
        // here, so it is left out. For folder "/t/a", the prefix is size("/t/a/x") - 1 = 5, so
        // "/t/a/b/c" maps to "b/c"; "/t/a/" gives the same prefix.
        const fs::file_type type = it->symlink_status().type();
        if (type == fs::file_type::regular)
            entries[it->path().native().substr(prefix)] = ReadFile(it->path());
        else if (folders && type == fs::file_type::directory)
            entries[it->path().native().substr(prefix)] = "/";
    }
    return entries;
}

}  // namespace

std::map<std::string, std::string> RegularFilesBelow(const std::string& folder) {
    return Below(folder, false);
}

std::map<std::string, std::string> FilesAndFoldersBelow(const std::string& folder) {
    return Below(folder, true);
}

}  // namespace QuorTest
