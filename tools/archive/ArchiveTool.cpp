/*
 * Implements the quor-archive command-line tool over an archive folder of index and data file
 * pairs. RunArchiveTool checks the shape of the arguments and hands them to list, verify, extract,
 * add or delete. List and Extract go through ReadPairs. Verify parses each index itself, checks
 * its data file and the folder's other names, and can also check each stored file's MD5 against a
 * release manifest. Add and delete queue their changes on one Manager and write them with a single
 * WriteArchiveFiles call; exit codes are 0 for success, 1 for a problem and 2 for a usage error.
 */
#include "tools/archive/ArchiveTool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "archive/ArchiveFile.h"
#include "archive/CopyStretch.h"
#include "archive/FileFormat.h"
#include "archive/FolderEntries.h"
#include "archive/FolderLock.h"
#include "archive/Manager.h"
#include "archive/PairCommit.h"
#include "common/Codec.h"
#include "common/ConvertVersion.h"
#include "common/EscapedText.h"
#include "common/FileSysHelper.h"
#include "common/RegularFile.h"
#include "common/ReleaseManifest.h"
#include "common/WholeChange.h"
#include "foundation/CStd/CStd.h"
#include "foundation/OsContext.h"
#include "foundation/UniqueFd.h"
#include "install/StoredFileDigest.h"
#include "remote/ReleaseManifestPaths.h"

namespace Quor::Tools {

namespace {

using FileSystem::Impl::ArchiveFile;
using FileSystem::Impl::IsArchiveFolder;
namespace FileFormat = FileSystem::Impl::FileFormat;

// Printed on err whenever the arguments fit none of the accepted shapes; the tool then returns 2.
const char* const kUsage =
    "usage: quor-archive list <folder>\n"
    "       quor-archive verify <folder> [--manifest <releasemanifest>]\n"
    "       quor-archive extract <folder> <path> <destination> [--zlib|--lzma [--manifest <releasemanifest>]]\n"
    "       quor-archive add <folder> <path> <file> [<path> <file>...]\n"
    "       quor-archive delete <folder> <path> [<path>...]\n";

// The size test comes first, so compare never gets a start position past the end of text.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Keeps only the names ending in a dot plus the index extension, in the order FolderEntries yields
// them; each one is the index of a pair.
std::vector<std::string> IndexNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const std::string& name : FileSystem::Impl::FolderEntries(folder))
        if (EndsWith(name, "." + FileFormat::skDirectoryFileNameExtension)) names.push_back(name);
    return names;
}

// Drops trailing slashes but keeps a lone "/": "arch//" becomes "arch". Later code builds folder +
// "/" + name, and EntryInFolder reads the version from the text after the last slash, which a
// trailing slash would leave empty.
std::string Trimmed(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// Every pair of the folder that reads; the others are reported on err.
std::vector<ArchiveFile> ReadPairs(const std::string& folder, std::ostream& err) {
    std::vector<ArchiveFile> pairs;
    // A pair that fails Read is reported and skipped, so List and Extract go on with the readable
    // pairs; Extract then reports a file held only in an unreadable pair as not stored.
    for (const std::string& name : IndexNames(folder)) {
        ArchiveFile pair(name, folder, 10);
        if (pair.Read(nullptr))
            pairs.push_back(std::move(pair));
        else
            err << name << ": cannot be read (see 'quor-archive verify')\n";
    }
    return pairs;
}

int List(const std::string& folder, std::ostream& out, std::ostream& err) {
    // A missing folder ends with 1 before any pair is read. Pairs that cannot be read are reported
    // on err but still leave the result 0.
    if (!Vorn::std_dir_exists(folder.c_str())) {
        err << folder << ": no such folder\n";
        return 1;
    }
    for (const ArchiveFile& pair : ReadPairs(folder, err)) {
        std::vector<std::pair<std::string, const FileFormat::FileListEntry_t*>> files;
        // Within each pair the lines are sorted by path. Each line holds the data file name,
        // offset, size and escaped path, separated by tabs.
        for (uint32_t i = 0; i < pair.GetCount(); ++i) files.emplace_back(pair.GetPath(i), pair.GetFileListEntry(i));
        std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [path, entry] : files)
            out << pair.GetFilename() << "." << FileFormat::skDataFileNameExtension << "\t" << entry->dataOffset << "\t"
                << entry->dataSize << "\t" << Common::EscapeText(path) << "\n";
    }
    return 0;
}

// Reads the whole data file once; false on a read error or a short file.
bool DataReadable(const std::string& path, uint64_t bytes) {
    // Reads in 1 MiB chunks until Read returns 0 (end of file) or a negative value (error). Only n
    // == 0 counts as success. A file longer than bytes is accepted, because bytes is the end of
    // the last entry and not the file size.
    Vorn::UniqueFd fd = Common::OpenRegularFile(path);
    if (!fd.IsValid()) return false;
    std::vector<char> buffer(1 << 20);
    uint64_t total = 0;
    ssize_t n = 0;
    while ((n = Vorn::Os().files.Read(fd.Get(), buffer.data(), buffer.size())) > 0)
        total += static_cast<uint64_t>(n);
    return n == 0 && total >= bytes;
}

// A pair whose index and data file passed the structure checks.
struct SoundPair {
    // The index file's name within the folder, used as the prefix of reports.
    std::string name;
    // Full path of the pair's data file, which CheckStoredBytes hashes from.
    std::string data;
    FileFormat::ParsedIndex index;
};

// The release manifest's entry for a file stored in the folder: the archived entry of that name
// (and, when the folder is named after a release version, of that version); null when none.
const Common::ReleaseManifest::ENTRY* EntryInFolder(const Common::ReleaseManifest& manifest,
                                                    const std::string& folder, const std::string& path) {
    DWORD version = INVALID_RELEASE_VERSION;
    const size_t slash = folder.find_last_of('/');
    if (FAILED(Common::ConvertVersion::ToNumber(slash == std::string::npos ? folder : folder.substr(slash + 1), version)))
        version = INVALID_RELEASE_VERSION;
    return Common::FindReleaseManifestEntryInFolder(path, version, Common::ReleaseManifest::FLAG_ARCHIVED,
                                                    Common::ReleaseManifest::FLAG_MANAGED, &manifest);
}

// Compares the MD5 of every stored file with the release manifest's entry for it (EntryInFolder).
// Reports each mismatch and each file that cannot be hashed; returns the number of problems
// (checked: whether the manifest could be read at all).
int CheckStoredBytes(const std::string& folder, const std::string& manifestPath, const std::vector<SoundPair>& pairs,
                     std::ostream& out, bool& checked) {
    // A manifest that cannot be loaded counts as one problem and leaves checked false, so Verify's
    // last line says the bytes were not checked.
    Common::ReleaseManifest manifest;
    checked = SUCCEEDED(manifest.Load(manifestPath, nullptr));
    if (!checked) {
        out << manifestPath << ": PROBLEM: not a release manifest that can be read\n";
        return 1;
    }
    int problems = 0;
    size_t hashed = 0, unlisted = 0;
    for (const SoundPair& pair : pairs) {
        for (size_t i = 0; i < pair.index.entries.size(); ++i) {
            const std::string path = pair.index.PathOf(i);
            const Common::ReleaseManifest::ENTRY* entry = EntryInFolder(manifest, folder, path);
            // A file the manifest does not list as archived in this folder is counted as unlisted,
            // not as a problem.
            if (!entry) {
                ++unlisted;
                continue;
            }
            const FileFormat::FileListEntry_t& stored = pair.index.entries[i];
            MD5::DIGEST digest = {};
            if (FAILED(User::ComputeStoredFileMD5("quor-archive verify", pair.data, stored.dataOffset, stored.dataSize,
                                                  entry->flags, entry->size, digest))) {
                out << pair.name << ": PROBLEM: " << Common::EscapeText(path)
                    << ": the stored bytes cannot be read as the manifest describes them\n";
                ++problems;
            } else if (!std::equal(digest, digest + 16, entry->md5)) {
                out << pair.name << ": PROBLEM: " << Common::EscapeText(path) << ": MD5 differs from the manifest\n";
                ++problems;
            }
            // Counted after both branches, so hashed includes files whose hashing failed.
            ++hashed;
        }
    }
    out << "stored bytes: " << hashed << " files checked against the manifest's MD5, " << unlisted
        << " not listed there as archived files of this folder\n";
    return problems;
}

// Writes all reports, the problems included, on out. Each index passes through a chain of checks
// (regular file, readable, parses, data file matches, data readable). The first failing step
// reports, counts one problem and skips the pair, so that pair adds nothing to files and is not
// byte-checked.
int Verify(const std::string& folder, const std::string& manifestPath, std::ostream& out) {
    if (!Vorn::std_dir_exists(folder.c_str())) {
        out << folder << ": no such folder\n";
        return 1;
    }
    if (!IsArchiveFolder(folder)) {
        out << folder << ": not an archive folder\n";
        return 1;
    }
    int problems = 0;
    size_t files = 0;
    std::vector<SoundPair> sound;
    std::map<std::string, std::string> stored;  // lower-cased path -> pair that stores it
    const std::vector<std::string> indexes = IndexNames(folder);
    for (const std::string& name : indexes) {
        const std::string path = folder + "/" + name;
        std::shared_ptr<API::IBuffer> image;
        FileFormat::ParsedIndex index;
        std::string why;
        if (!Common::IsRegularFile(path)) {
            out << name << ": PROBLEM: not a regular file\n";
            ++problems;
            continue;
        }
        if (FAILED(Common::FileSysHelper::ReadFileIntoBuffer(path, image))) {
            out << name << ": PROBLEM: the index cannot be read\n";
            ++problems;
            continue;
        }
        if (FileFormat::ParseIndex(image, index, why) != FileFormat::ParseResult::kOk) {
            out << name << ": PROBLEM: damaged index (" << why << ")\n";
            ++problems;
            continue;
        }
        const std::string data = path + "." + FileFormat::skDataFileNameExtension;
        if (FileFormat::CheckDataFile(data, index, why) != FileFormat::DataCheck::kOk) {
            out << name << ": PROBLEM: " << why << "\n";
            ++problems;
            continue;
        }
        // An empty index has nothing to read. Otherwise the data file must cover entriesEnd, the
        // end of the last stored file.
        if (!index.entries.empty() && !DataReadable(data, index.entriesEnd)) {
            out << name << ": PROBLEM: the data file cannot be read whole\n";
            ++problems;
            continue;
        }
        for (size_t i = 0; i < index.entries.size(); ++i) {
            std::string key = index.PathOf(i);
            // Paths are compared without regard to ASCII case. The cast to unsigned char keeps
            // tolower defined for bytes above 127.
            std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
            // The first pair that stores a lower-cased path keeps it. A later pair with the same
            // path is reported, but it still counts as sound and is still byte-checked.
            auto [at, inserted] = stored.emplace(key, name);
            if (!inserted) {
                out << name << ": PROBLEM: " << index.PathOf(i) << " is stored in " << at->second << " too\n";
                ++problems;
            }
        }
        files += index.entries.size();
        out << name << ": ok, " << index.entries.size() << " files, " << index.entriesEnd << " bytes"
            << (index.sealed ? "" : ", written without a seal") << "\n";
        sound.push_back({name, data, std::move(index)});
    }
    // Classifies the folder's other names. A set-aside index counts once, because its data file
    // (the name ending in the data extension) is not reported again. A journal left behind, a
    // temporary name (also with ".dat" appended), and a data file whose name minus its last four
    // characters is not among the indexes are each one problem.
    for (const std::string& name : FileSystem::Impl::FolderEntries(folder)) {
        const std::string journal = FileSystem::Impl::PairCommit::JournalName("");
        const std::string setAside = "." + FileFormat::skDirectoryFileNameExtension + ".damaged";
        if (name.find(setAside) != std::string::npos) {
            if (!EndsWith(name, "." + FileFormat::skDataFileNameExtension)) {
                out << name << ": PROBLEM: a damaged index, set aside with its data file for repair\n";
                ++problems;
            }
        } else if (EndsWith(name, journal)) {
            out << name << ": PROBLEM: a rewrite was cut off after it was committed; 'add' or 'delete' (or the "
                << "installer) finishes it\n";
            ++problems;
        } else if (Common::IsTemporaryName(name) ||
                   (name.size() > 4 && EndsWith(name, ".dat") &&
                    Common::IsTemporaryName(name.substr(0, name.size() - 4)))) {
            out << name << ": PROBLEM: left over by a rewrite that did not finish\n";
            ++problems;
        } else if (EndsWith(name, "." + FileFormat::skDirectoryFileNameExtension + "." +
                                      FileFormat::skDataFileNameExtension) &&
                   !std::binary_search(indexes.begin(), indexes.end(), name.substr(0, name.size() - 4))) {
            out << name << ": PROBLEM: data file without an index\n";
            ++problems;
        }
    }
    // Without --manifest the bytes are never hashed, since the pairs hold no checksum of them.
    bool bytesChecked = false;
    if (!manifestPath.empty()) problems += CheckStoredBytes(folder, manifestPath, sound, out, bytesChecked);
    out << indexes.size() << " archives, " << files << " files, " << problems << " problems\n";
    out << (bytesChecked ? "checked: the structure of the pairs, and the stored bytes against the manifest\n"
                         : "checked: the structure of the pairs; the stored bytes were not checked (pairs hold no "
                           "checksum of them; --manifest checks them against a release manifest)\n");
    // Any problem, whether structural or in the bytes, makes the exit code 1.
    return problems == 0 ? 0 : 1;
}

// True when path names a file of the archive folder itself (an index, a data file, ...).
bool IsFileOfFolder(const std::string& folder, const std::string& path) {
    // Compares device and inode, so another spelling, a hard link or a followed link to an index
    // or data file still matches. A destination that does not exist yet cannot match and gives
    // false.
    struct stat target, entry;
    if (Vorn::Os().files.Stat(path.c_str(), &target) != 0) return false;
    for (const std::string& name : FileSystem::Impl::FolderEntries(folder))
        if (Vorn::Os().files.Stat((folder + "/" + name).c_str(), &entry) == 0 &&
            entry.st_dev == target.st_dev && entry.st_ino == target.st_ino)
            return true;
    return false;
}

// A new file beside path ("<path>.XXXXXX"); removed again unless Keep is called.
class BesideFile {
public:
    // m_Path is the template that MkTemp fills in place, so Path() afterwards names the created
    // file. Mode 0644 is set explicitly on the new file.
    explicit BesideFile(const std::string& path) : m_Path(path + ".XXXXXX") {
        m_Fd = Vorn::UniqueFd(Vorn::Os().files.MkTemp(m_Path.data(), O_CLOEXEC));
        if (m_Fd.IsValid()) Vorn::Os().files.FChmod(m_Fd.Get(), 0644);
    }
    ~BesideFile() {
        // Removes the file only if it was created and never moved into place, so every early
        // return in Extract leaves no temporary behind.
        if (!m_Kept && m_Fd.IsValid()) Vorn::Os().files.Unlink(m_Path.c_str());
    }
    BesideFile(const BesideFile&) = delete;
    BesideFile& operator=(const BesideFile&) = delete;
    bool IsValid() const { return m_Fd.IsValid(); }
    int Fd() const { return m_Fd.Get(); }
    const std::string& Path() const { return m_Path; }
    // Puts the file in place of destination (a link there is replaced, never followed).
    bool MoveTo(const std::string& destination) {
        // The temporary sits in the destination's own folder, so the rename replaces the
        // destination in one step. m_Kept is set only on success, so a failed rename still lets
        // the destructor remove the file.
        if (Vorn::Os().files.Rename(m_Path.c_str(), destination.c_str()) != 0) return false;
        m_Kept = true;
        return true;
    }

private:
    std::string m_Path;
    Vorn::UniqueFd m_Fd;
    bool m_Kept = false;
};

// The most bytes the stored file of path may decode to: the size the release manifest at
// manifestPath lists for it, or, without a manifest, the most a release lists for any file. False
// (reported on err) when the manifest cannot be read or does not list the file for this folder.
bool DecodeBound(const std::string& folder, const std::string& path, const std::string& manifestPath,
                 uint64_t& bound, std::ostream& err) {
    // Without a manifest the bound is the largest plain size allowed for any file. With one, an
    // unlisted file fails here even when no decompression was asked for.
    bound = Common::kMostPlainBytes;
    if (manifestPath.empty()) return true;
    Common::ReleaseManifest manifest;
    if (FAILED(manifest.Load(manifestPath, nullptr))) {
        err << manifestPath << ": not a release manifest that can be read\n";
        return false;
    }
    const Common::ReleaseManifest::ENTRY* entry = EntryInFolder(manifest, folder, path);
    if (!entry) {
        err << Common::EscapeText(path) << ": not listed in " << manifestPath
            << " as an archived file of this folder\n";
        return false;
    }
    bound = entry->size;
    return true;
}

int Extract(const std::string& folder, const std::string& path, const std::string& destination,
            const std::string& option, const std::string& manifestPath, std::ostream& err) {
    // An unknown codec option is a usage error (2) and is checked before anything touches the
    // disk.
    if (!option.empty() && option != "--zlib" && option != "--lzma") {
        err << kUsage;
        return 2;
    }
    if (IsFileOfFolder(folder, destination)) {
        err << destination << ": a file of the archive folder itself; refused\n";
        return 1;
    }
    uint64_t bound = 0;
    if (!DecodeBound(folder, path, manifestPath, bound, err)) return 1;
    // The first readable pair whose Search finds the path supplies the bytes; the offset and size
    // are 32-bit.
    for (ArchiveFile& pair : ReadPairs(folder, err)) {
        uint32_t offset = 0, size = 0;
        if (!pair.Search(path, offset, size)) continue;
        const std::string data = folder + "/" + pair.GetFilename() + "." + FileFormat::skDataFileNameExtension;
        Vorn::UniqueFd in = Common::OpenRegularFile(data);
        if (!in.IsValid()) {
            err << data << ": " << Common::RegularFileErrorText(errno) << "\n";
            return 1;
        }
        // Written beside the destination and put in place only when whole: a failure leaves an
        // existing destination as it was.
        BesideFile result(destination);
        std::optional<BesideFile> stored;
        // With a codec, the raw stored bytes go to a second temporary beside the destination and
        // are decompressed into result. The raw temporary is removed by its destructor in every
        // case.
        if (!option.empty()) stored.emplace(destination);
        if (!result.IsValid() || (stored && !stored->IsValid())) {
            err << destination << ": " << std::strerror(errno) << "\n";
            return 1;
        }
        const int copyTo = stored ? stored->Fd() : result.Fd();
        // Copies size bytes starting at offset in the data file. Any result other than kOk is
        // reported with CopyResultText.
        const auto copied = FileSystem::Impl::CopyStretch(in.Get(), offset, size, copyTo, nullptr);
        if (copied != FileSystem::Impl::CopyResult::kOk) {
            err << path << ": " << FileSystem::Impl::CopyResultText(copied) << "\n";
            return 1;
        }
        if (stored) {
            const Common::Codec codec = option == "--zlib" ? Common::Codec::kZlib : Common::Codec::kLzma;
            // bound caps the decoded size. For example, with a manifest listing 4096 bytes, a
            // stream that decodes to more than that fails here.
            const HRESULT hr = Common::DecompressFile(codec, stored->Path(), result.Path(), bound);
            if (FAILED(hr)) {
                err << path << ": the stored bytes do not decompress with " << option.substr(2) << " to at most "
                    << bound << " bytes\n";
                return 1;
            }
        }
        // The destination is replaced only after the content is complete. Every earlier failure
        // leaves an existing destination untouched.
        if (!result.MoveTo(destination)) {
            err << destination << ": " << std::strerror(errno) << "\n";
            return 1;
        }
        return 0;
    }
    err << path << ": not stored in " << folder << "\n";
    return 1;
}

// items alternate stored path and source file for add, and are plain stored paths for delete. Add
// may run on a folder that is not yet an archive folder, which CheckRootDirectory is asked to
// create.
int Change(bool add, const std::string& folder, const std::vector<std::string>& items, std::ostream& err) {
    using FileSystem::Impl::Manager;
    // Tidying removes leftovers of our own rewrites: a delete never starts in a folder of
    // someone else's files.
    if (!add && !IsArchiveFolder(folder)) {
        err << folder << ": not an archive folder\n";
        return 1;
    }
    if (!Manager::CheckRootDirectory(folder)) {
        err << folder << ": cannot be created: " << std::strerror(errno) << "\n";
        return 1;
    }
    auto manager = std::make_shared<Manager>();
    if (!manager->SetRootDirectory(folder, "")) {
        err << folder << ": the archive folder cannot be opened\n";
        return 1;
    }
    // The first change waits for the folder's writer lock.
    auto busy = [&] {
        if (!manager->IsFolderBusy()) return false;
        err << folder << ": in use by another writer; try again later\n";
        return true;
    };
    int failures = 0;
    std::vector<std::string> found;
    // The step of 2 for add is safe because RunArchiveTool only passes an even, non-empty count.
    for (size_t i = 0; i < items.size(); i += add ? 2 : 1) {
        const std::string& path = items[i];
        if (add) {
            struct stat st;
            // A source that is missing or not a regular file counts as a failure, and the other
            // items still go on.
            if (Vorn::Os().files.Stat(items[i + 1].c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
                err << items[i + 1] << ": not a file\n";
                ++failures;
            } else if (!manager->Add(path, &items[i + 1], nullptr)) {
                if (busy()) return 1;
                err << path << ": refused (already stored, not a valid stored path, too large, or the folder takes no change now: see the log)\n";
                ++failures;
            }
        } else {
            // Looked up before any deletion is queued: a pair with queued changes answers no look-ups.
            std::string name;
            uint32_t offset = 0, size = 0;
            if (!manager->Find(path, name, offset, size)) {
                err << Common::EscapeText(path) << ": not stored\n";
                ++failures;
            } else {
                found.push_back(path);
            }
        }
    }
    // Deletions are queued only after every look-up has been done. A path that was not found is
    // already counted as a failure.
    for (const std::string& path : found) {
        if (!manager->Delete(path, nullptr)) {
            if (busy()) return 1;
            err << Common::EscapeText(path) << ": refused\n";
            ++failures;
        }
    }
    // What was accepted is written (the manager would write it when it goes anyway).
    if (!manager->WriteArchiveFiles(false, nullptr)) {
        err << folder << ": the archives could not be written\n";
        return 1;
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int RunArchiveTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // At least a command and a folder are needed. Every argument count or shape not matched below
    // ends with the usage text and 2.
    if (args.size() < 2) {
        err << kUsage;
        return 2;
    }
    const std::string& command = args[0];
    const std::string folder = Trimmed(args[1]);
    const std::vector<std::string> rest(args.begin() + 2, args.end());
    if (command == "list" && rest.empty()) return List(folder, out, err);
    if (command == "verify" && rest.empty()) return Verify(folder, "", out);
    if (command == "verify" && rest.size() == 2 && rest[0] == "--manifest" && !rest[1].empty())
        return Verify(folder, rest[1], out);
    if (command == "extract" && (rest.size() == 2 || rest.size() == 3))
        return Extract(folder, rest[0], rest[1], rest.size() == 3 ? rest[2] : std::string(), "", err);
    // The five-argument form needs the codec option at rest[2], with --manifest and a non-empty
    // path after it.
    if (command == "extract" && rest.size() == 5 && rest[3] == "--manifest" && !rest[4].empty())
        return Extract(folder, rest[0], rest[1], rest[2], rest[4], err);
    // add needs complete path and file pairs: an odd count falls through to the usage text.
    if (command == "add" && !rest.empty() && rest.size() % 2 == 0) return Change(true, folder, rest, err);
    if (command == "delete" && !rest.empty()) return Change(false, folder, rest, err);
    err << kUsage;
    return 2;
}

}  // namespace Quor::Tools
