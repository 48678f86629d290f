/*
 * Builds test layouts of the kernel program: a QUOR root with its four top folders, a system
 * folder of copied built programs described by a version list, and that folder published on a
 * content server. LayOutKernelFolder copies the files and writes the list from KernelFolderFiles;
 * the OrvaneRoot constructor runs it and then writes system.cfg; PublishKernelFolder copies a
 * laid-out folder to the server. A failed copy fails the running test instead of stopping it.
 */
#include "tests/kit/orvane/OrvaneRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/kit/AppBundle.h"
#include "tests/kit/orvane/OrvaneRun.h"

namespace QuorTest {

namespace fs = std::filesystem;

namespace {

void CopyWithMode(const std::string& from, const std::string& to) {
    std::error_code ec;
    // This error is not reported by itself: copy_file resets ec when it succeeds, so a missing
    // parent folder shows up as the copy failing.
    fs::create_directories(fs::path(to).parent_path(), ec);
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) ADD_FAILURE() << "cannot copy " << from << " to " << to << ": " << ec.message();
}

}  // namespace

std::string BuiltOrvane() { return QUOR_KIT_ORVANE; }
std::string BuiltMondrel() { return QUOR_KIT_MONDREL; }

SystemFileList KernelFolderFiles(uint32_t version) {
    return {{"Orvane.app/Contents/MacOS/Orvane", version},
            {"Orvane.app/Contents/Frameworks/Tamrix.framework/Versions/A/Tamrix", version},
            {"libMondrel.so", version},
            {"jdiff", version},
            {"jpatch", version}};
}

void WriteVersionList(const std::string& path, const SystemFileList& files) {
    std::string text;
    // One line per file in the list's order, such as "jdiff,1".
    for (const SystemFile& file : files) text += file.path + "," + std::to_string(file.version) + "\n";
    WriteFile(path, text);
}

SystemFileList ReadVersionList(const std::string& path) {
    SystemFileList files;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t comma = line.find(',');
        // A line without a comma is skipped, and a file that cannot be opened gives an empty list.
        if (comma == std::string::npos) continue;
        files.push_back({line.substr(0, comma), static_cast<uint32_t>(std::stoul(line.substr(comma + 1)))});
    }
    return files;
}

SystemFileList LayOutKernelFolder(const std::string& system, uint32_t version) {
    const SystemFileList files = KernelFolderFiles(version);
    MakeDirs(system);
    InstallInBundle(system + "/Orvane.app", QUOR_KIT_ORVANE, "Orvane", QUOR_KIT_TAMRIX);
    CopyWithMode(QUOR_KIT_MONDREL, system + "/libMondrel.so");
    CopyWithMode(QUOR_KIT_ORVANE_JDIFF, system + "/jdiff");
    CopyWithMode(QUOR_KIT_ORVANE_JPATCH, system + "/jpatch");
    // The list is written last, after every copy, and names the five files from KernelFolderFiles.
    WriteVersionList(system + "/filelist.versioninfo", files);
    return files;
}

OrvaneRoot::OrvaneRoot(const std::string& downloadUrl, const std::string& downloadPath, const std::string& region,
                       uint32_t version) {
    for (const char* top : {"projects", "solutions", "system", "temp"}) MakeDirs(root() + "/" + top);
    m_files = LayOutKernelFolder(system(), version);
    // An empty URL is still replaced by an address, so system.cfg always names a server.
    WriteSystemConfig(downloadUrl.empty() ? "127.0.0.1:9" : downloadUrl, downloadPath, region);
}

OrvaneRoot::~OrvaneRoot() {
    // Children of the test are reaped by it; others (an update chain's later kernels) by init.
    KillProcessesBelow(base());
}

void OrvaneRoot::WriteSystemConfig(const std::string& downloadUrl, const std::string& downloadPath,
                                   const std::string& region) const {
    WriteFile(system() + "/system.cfg",
              "DownloadURL = " + downloadUrl + "\nDownloadPath = " + downloadPath + "\nRegion = " + region + "\n");
}

void PublishKernelFolder(const std::string& contentRoot, const std::string& downloadPath, const std::string& from,
                         const SystemFileList& files) {
    // downloadPath is put straight after contentRoot, so it must begin with "/": "/srv" and
    // "/quor" give "/srv/quor/system/".
    const std::string folder = contentRoot + downloadPath + "/system/";
    for (const SystemFile& file : files)
        if (fs::exists(from + "/" + file.path)) CopyWithMode(from + "/" + file.path, folder + file.path);
    // The list names every file, whether it was copied or not.
    WriteVersionList(folder + "filelist.versioninfo", files);
}

}  // namespace QuorTest
