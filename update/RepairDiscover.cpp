/*
 * Walks the installed tree under the local root folder, one folder at a time, using an explicit
 * stack. For each folder it changes the working folder there and parses the listing. It pushes the
 * subfolders and keeps the files whose names hold none of the ignored texts, sorted by name. Each
 * folder's record is inserted into m_Directories in case-insensitive path order. Progress is
 * reported, and cancellation checked, for every name.
 */
#include "update/RepairDiscover.h"

#include <algorithm>
#include <string>

#include "common/AutoUpdateProgressHelper.h"
#include "common/LocalRootFolder.h"
#include "common/Log.h"
#include "common/LogRepeats.h"
#include "common/ReleaseManifest.h"
#include "foundation/CStd/CStdStrings.h"
#include "install/WorkingFolderGuard.h"
#include "update/ParsedDirectory.h"

namespace Quor::User::Repair {

namespace {

// Matched as substrings anywhere in a name, so "x.log.old" is ignored as well as "x.log".
const char* const kIgnoredNames[] = {".log",          "quor.dll",          "jpatch.exe",     "jdiff.exe",
                                     "quor_orvane.exe", "quor_orvane_d.exe", "quor_admin.exe", "quor_admin_d.exe",
                                     "filelist.versioninfo"};

bool LessByName(const DISCOVERED_FILE& a, const DISCOVERED_FILE& b) {
    // Used with upper_bound, so names equal apart from case keep the order the parse gave them.
    return Vorn::std_stricmp(a.m_Name.c_str(), b.m_Name.c_str()) < 0;
}
bool LessByPath(const DISCOVERED_DIRECTORY& a, const DISCOVERED_DIRECTORY& b) {
    return Vorn::std_stricmp(a.m_Path.c_str(), b.m_Path.c_str()) < 0;
}

// True when the name holds one of the texts discovery ignores (case significant).
bool IsIgnoredName(const std::string& name) {
    return std::any_of(std::begin(kIgnoredNames), std::end(kIgnoredNames),
                       [&](const char* ignored) { return name.find(ignored) != std::string::npos; });
}

}  // namespace

Discover::Discover(const InputParameters& parameters) : m_Parameters(parameters) {
    QUOR_LOG(Log::DEBUG, "%s", "");
    m_hr = DiscoverFiles();
    if (FAILED(m_hr)) QUOR_LOG(Log::ERROR, "Failed to discover files");
}

HRESULT Discover::DiscoverFiles() {
    const std::string root = Common::LocalRootFolder::Get();
    QUOR_LOG(Log::DEBUG, "(\"%s\")", root.c_str());
    const Log::BoundedRepeats bounded;  // what each folder and file of the tree logs
    AutoUpdateProgress& progress = m_Parameters.m_AutoUpdateProgress;
    // Puts the working folder back on every return, including failures and E_ABORT.
    const WorkingFolderGuard guard;

    // Shows the item in progress and returns true once cancellation is requested.
    auto report = [&](const std::string& item) {
        AutoUpdateProgressHelper::SetStringDataToFilenameFromPath(progress, item);
        progress.Tick(0);
        return Common::IsCancelRequested(progress.GetCancelFlag());
    };

    // The empty path stands for the root itself; popping from the back makes the walk depth first.
    std::vector<std::string> stack{std::string()};
    while (!stack.empty()) {
        const std::string path = stack.back();
        stack.pop_back();
        // With root "/r", "" becomes "/r" and "a/b" becomes "/r/a/b"; an empty root leaves the
        // path relative.
        const std::string folder = root.empty() ? path : path.empty() ? root : root + "/" + path;
        // Parse takes no folder, so the folder is made current first.
        HRESULT hr = Common::LocalFileSystem::SetCurrentDirectory(folder);
        if (FAILED(hr)) {
            QUOR_LOG(Log::ERROR, "Failed to change to \"%s\" while discovering files.", folder.c_str());
            return hr;
        }
        ParsedDirectory parsed;
        hr = parsed.Parse();
        if (FAILED(hr)) {
            QUOR_LOG(Log::ERROR, "Failed to parse \"%s\" while discovering files.", folder.c_str());
            return hr;
        }
        for (const std::string& name : parsed.m_Directories) {
            stack.push_back(path.empty() ? name : path + "/" + name);
            // A cancel returns at once, leaving m_Directories holding only the folders finished so
            // far.
            if (report(name)) return E_ABORT;
        }
        DISCOVERED_DIRECTORY directory;
        directory.m_Path = path;
        for (const std::string& name : parsed.m_Files) {
            if (report(name)) return E_ABORT;
            if (IsIgnoredName(name)) {
                QUOR_LOG(Log::DEBUG, "Ignoring \"%s\"", name.c_str());
                continue;
            }
            DISCOVERED_FILE file;
            file.m_Name = name;
            directory.m_Files.insert(
                std::upper_bound(directory.m_Files.begin(), directory.m_Files.end(), file, LessByName), file);
        }
        // Every visited folder gets a record, even one with no files; visiting order differs from
        // this sorted order.
        m_Directories.insert(std::upper_bound(m_Directories.begin(), m_Directories.end(), directory, LessByPath),
                             std::move(directory));
    }
    return S_OK;
}

}  // namespace Quor::User::Repair
