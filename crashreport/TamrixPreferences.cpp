// The crash reporter's preferences: a key file "com.apple.CrashReporter" of "key=value" lines in
// {HOME}/Library/Preferences, rewritten whole through a temporary file and a rename.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "crashreport/Tamrix.h"
#include "foundation/OsContext.h"
#include "platform/SmallFile.h"

namespace Tamrix {
namespace {

// This caps how much of the key file is read.
constexpr size_t kMaxPreferencesBytes = 64 * 1024;

std::string PreferencesPath() {
    const char* home = getenv("HOME");
    // Without HOME there is no path, and setCrashReporterDialogType refuses.
    if (home == nullptr || *home == '\0') return {};
    return std::string(home) + "/Library/Preferences/com.apple.CrashReporter";
}

std::string ReadPreferences(const std::string& path) {
    std::string bytes;
    Quor::Platform::ReadSmallRegularFile(path, kMaxPreferencesBytes, bytes);
    return bytes;
}

}  // namespace

std::string Tamrix::crashReporterDialogType() {
    std::istringstream lines(ReadPreferences(PreferencesPath()));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("DialogType=", 0) == 0) return line.substr(11);
    return {};
}

bool Tamrix::setCrashReporterDialogType(const std::string& value) {
    std::string path = PreferencesPath();
    // A newline would split the value into a second line of the file.
    if (path.empty() || value.find('\n') != std::string::npos) return false;
    std::string folder = path.substr(0, path.rfind('/'));
    // folder is {HOME}/Library/Preferences and library is its parent, so the parent is made first.
    std::string library = folder.substr(0, folder.rfind('/'));
    Vorn::Os().files.Mkdir(library.c_str(), 0755);
    Vorn::Os().files.Mkdir(folder.c_str(), 0755);
    std::istringstream lines(ReadPreferences(path));
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("DialogType=", 0) != 0) kept += line + "\n";
    kept += "DialogType=" + value + "\n";
    std::string temporary = path + ".XXXXXX";
    // MkTemp replaces the trailing XXXXXX to make a new file beside the target, so the rename
    // stays within one folder.
    int fd = Vorn::Os().files.MkTemp(temporary.data(), 0);
    if (fd < 0) return false;
    bool written = Vorn::Os().files.Write(fd, kept.data(), kept.size()) == static_cast<ssize_t>(kept.size());
    // close always runs, and a failed close counts as a failed write.
    written = close(fd) == 0 && written;
    // The rename replaces the old file whole; on any failure the temporary file is removed and the
    // old file is left untouched.
    if (!written || Vorn::Os().files.Rename(temporary.c_str(), path.c_str()) != 0) {
        Vorn::Os().files.Unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace Tamrix
