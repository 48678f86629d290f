/*
 * Derives the paths the crash reporter needs from the running executable's own path and HOME: the
 * bundle folder, the file name, the sender inside the bundle and the report folder. The
 * executable-based paths are empty when that path cannot be read.
 */
#include "crashreport/BundlePaths.h"

#include <sys/stat.h>

#include <cstdlib>

#include "foundation/OsContext.h"
#include "platform/ExecutablePath.h"

namespace Tamrix {
namespace {

std::string ExecutablePath() {
    char buffer[4096];
    // This is empty when the platform cannot report the path.
    if (!Quor::Platform::GetExecutablePath(buffer, sizeof buffer)) return {};
    return buffer;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

void MakeFolders(const std::string& path) {
    // The search starts after the first character so a leading slash gives no empty name; each
    // parent is made in turn, and the results are not checked, so folders that already exist pass.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        Vorn::Os().files.Mkdir(path.substr(0, slash).c_str(), 0755);
    Vorn::Os().files.Mkdir(path.c_str(), 0755);
}

}  // namespace

std::string MainBundlePath() {
    std::string path = ExecutablePath();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    std::string folder = path.substr(0, slash);
    const std::string inBundle = "/Contents/MacOS";
    // Example: /Apps/X.app/Contents/MacOS/X gives /Apps/X.app; an executable outside a bundle
    // gives its own folder.
    if (EndsWith(folder, inBundle)) folder.resize(folder.size() - inBundle.size());
    return folder;
}

std::string ExecutableName() {
    std::string path = ExecutablePath();
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string SenderPathInBundle(const std::string& bundlePath) {
    return bundlePath +
           "/Contents/Frameworks/Tamrix.framework/Versions/A/TamrixReporter.app/Contents/MacOS/TamrixReporter";
}

std::string CrashReportFolder() {
    const char* home = getenv("HOME");
    // Without HOME no folder is made, and the report path built from this result becomes relative.
    if (home == nullptr || *home == '\0') return {};
    std::string folder = std::string(home) + "/Library/Logs/CrashReporter";
    MakeFolders(folder);
    return folder + "/";
}

}  // namespace Tamrix
