/*
 * Writes checksums.txt into the current working folder with one line per non-folder entry below
 * the local root folder: its path relative to the root, its size in bytes and its MD5 in hex,
 * separated by tabs. Folders are walked with a stack, so within each folder the names are taken in
 * sorted order, but the subfolder pushed last is entered first. A folder that cannot be opened or
 * fully read, and a file whose size or digest fails, give an ERR line or a failure word in the
 * report instead of ending the walk. The report file itself is recognised by device and inode and
 * left out.
 */
#include "kernel/Checksum.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "foundation/FileSystem/FolderListing.h"
#include "common/LocalRootFolder.h"
#include "common/Log.h"
#include "common/LogRepeats.h"
#include "common/UniqueFile.h"
#include "foundation/OsContext.h"
#include "remote/MD5.h"
#include "remote/MD5Helper.h"

namespace Quor::Orvane::Checksum {

namespace {

std::string WorkingFolder() {
    std::vector<char> buffer(4096);
    if (!getcwd(buffer.data(), buffer.size())) return std::string();
    return buffer.data();
}

void WriteLine(FILE* report, const std::string& line) {
    std::fputs(line.c_str(), report);
    std::fputc('\n', report);
    std::fflush(report);
}

// The names in one folder, in name order; false when the folder cannot be opened (error set).
bool ListFolder(const std::string& folder, std::vector<std::string>& names, bool& listed) {
    Vorn::FolderListing dir(Vorn::Os().files.OpenDir(folder.c_str()));
    if (!dir) return false;
    listed = true;
    bool failed = false;
    while (dirent* entry = Vorn::NextEntry(dir.get(), failed)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    if (failed) listed = false;
    std::sort(names.begin(), names.end());
    return true;
}

}  // namespace

HRESULT ChecksumAllFilesInQuorDirectories() {
    const std::string cwd = WorkingFolder();
    const std::string reportPath = cwd + "/checksums.txt";
    // O_NOFOLLOW refuses a link standing at checksums.txt, and O_TRUNC empties a report left by an
    // earlier run.
    const int fd = Vorn::Os().files.Open(reportPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    Common::UniqueFile report(fd >= 0 ? Vorn::Os().files.FdOpen(fd, "w") : nullptr);
    struct stat reportStat {};
    // A path that opens but is not a regular file, such as a named pipe, is refused like a failed
    // open; the descriptor is closed by hand only when fdopen never took it over.
    if (!report.get() || Vorn::Os().files.FStat(fd, &reportStat) != 0 || !S_ISREG(reportStat.st_mode)) {
        if (fd >= 0 && !report.get()) close(fd);
        // Keeps LogGetLastError from reading a zero errno as success when no call set it.
        if (errno == 0) errno = EINVAL;
        HRESULT hr = Log::Internal::LogGetLastError(__PRETTY_FUNCTION__);
        if (FAILED(hr)) QUOR_LOG(Log::ERROR, "Failed to open checksum file \"%schecksums.txt\" for output.", (cwd + "/").c_str());
        return hr;
    }

    const std::string rootText = Common::LocalRootFolder::Get();
    std::string root = rootText;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    WriteLine(report.get(), "Base Directory: " + rootText);

    std::vector<std::string> work{root};
    const Log::BoundedRepeats bounded;  // what each folder and file of the tree logs
    while (!work.empty()) {
        const std::string folder = work.back();
        work.pop_back();
        const std::string relative = folder.substr(root.size());
        std::vector<std::string> names;
        bool listed = false;
        if (!ListFolder(folder, names, listed)) {
            QUOR_LOG(Log::ERROR, "Failed to change to \"%s\" while checksumming files.", folder.c_str());
            WriteLine(report.get(), "ERR: Failed to change to directory \"" + folder + "\"");
            continue;
        }
        if (!listed) {
            QUOR_LOG(Log::ERROR, "Failed to enumerate contents of folder while checksumming files.");
            WriteLine(report.get(), "ERR: Failed to enumerate directory contents of \"" + folder + "\"");
        }
        for (const std::string& name : names) {
            const std::string path = folder + "/" + name;
            struct stat link {};
            if (Vorn::Os().files.LStat(path.c_str(), &link) != 0) continue;  // gone since the listing
            // Skips the report when the working folder lies below the root, so it is never hashed
            // while it is being written.
            if (link.st_dev == reportStat.st_dev && link.st_ino == reportStat.st_ino) continue;
            if (S_ISDIR(link.st_mode)) {
                work.push_back(path);
                continue;
            }
            struct stat target {};
            // Stat follows a link, so a link to a file reports the size of its target, while a
            // link whose target is missing gets FILESIZE FAILURE.
            const bool sized = Vorn::Os().files.Stat(path.c_str(), &target) == 0;
            if (sized && S_ISDIR(target.st_mode)) continue;  // a link to a folder is not followed
            std::string line = relative + "/" + name + "\t";
            line += sized ? std::to_string(static_cast<unsigned long long>(target.st_size)) + " bytes"
                          : std::string("FILESIZE FAILURE");
            line += "\t";
            ::MD5::DIGEST digest{};
            std::string hex;
            // Only regular targets are hashed; a pipe or device found through a link gets MD5 HASH
            // FAILURE instead of being read.
            if (sized && S_ISREG(target.st_mode) && SUCCEEDED(Common::MD5Helper::ComputeMD5(path, digest))) {
                ::MD5::ToString(digest, hex);
                line += hex;
            } else {
                line += "MD5 HASH FAILURE";
            }
            WriteLine(report.get(), line);
        }
    }
    // Per-entry failures live in the report and the log only; once the report has opened, the
    // result is S_OK.
    report.Close();
    return S_OK;
}

}  // namespace Quor::Orvane::Checksum
