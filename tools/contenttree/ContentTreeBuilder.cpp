/*
 * Writes a server download tree for a ContentDescription under serverRoot plus its download path.
 * Builder::Run first checks every name that becomes part of a path. For each project it then
 * writes the listings and, per release, the file contents and their compressed forms, a release
 * manifest, optional packed bins, and patch manifests with their patch files; solutions get
 * listings and a solution manifest. Paths written in a run are kept in m_Written, so content
 * shared by releases is written once and conflicting content for one path is caught. The first
 * error stops the walk, leaves what was already written and becomes the returned message.
 */
#include "tools/contenttree/ContentTreeBuilder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "common/Codec.h"
#include "common/ConvertVersion.h"
#include "common/LocalDirectoryStructure.h"
#include "common/NameOrder.h"
#include "common/RelativeName.h"
#include "common/ReleaseManifest.h"
#include "common/SolutionManifest.h"
#include "remote/MD5.h"
#include "remote/PackageManifest.h"
#include "remote/PatchManifest.h"
#include "remote/ProjectVersionListing.h"
#include "remote/patch/BinaryPatch.h"
#include "tools/contenttree/FilesByName.h"

namespace Quor::Tools::ContentTree {

namespace fs = std::filesystem;
using Common::ConvertVersion;
using Common::ReleaseManifest;

namespace {

// Formats an HRESULT as eight hex digits for error messages. The unsigned cast keeps failure
// codes, which are negative, from printing with a sign.
std::string Hex(HRESULT result) {
    char text[16];
    snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(result));
    return text;
}

// Reads the whole file in binary; it fails only when the file cannot be opened.
bool ReadBytes(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream out;
    out << in.rdbuf();
    bytes = out.str();
    return true;
}

class Builder {
public:
    // m_Base is a plain concatenation, so the download path must begin with '/', which Check
    // enforces before anything is written.
    Builder(const ContentDescription& description, const std::string& serverRoot)
        : m_Description(description), m_Base(serverRoot + description.downloadPath) {}

    bool Run(std::string& error) {
        // Each stage runs only while ok holds, so the first failure skips everything after it. A
        // product's listings are written before its releases, and all projects come before any
        // solution.
        bool ok = Check();
        for (const ProductSpec& project : m_Description.projects) {
            if (!ok) break;
            ok = Product(project, false);
            for (const ReleaseSpec& release : project.releases) {
                if (!ok) break;
                ok = ProjectRelease(project, release);
            }
        }
        for (const ProductSpec& solution : m_Description.solutions) {
            if (!ok) break;
            ok = Product(solution, true);
            for (const ReleaseSpec& release : solution.releases) {
                if (!ok) break;
                ok = SolutionRelease(solution, release);
            }
        }
        if (!ok) error = m_Error;
        return ok;
    }

private:
    bool Fail(const std::string& why) {
        m_Error = why;
        return false;
    }

    // Names become folders and file names of the tree: refuse any that could leave it.
    bool Check() {
        // The download path must begin with '/', and the rest must pass the same relative-name
        // check as file names.
        if (m_Description.downloadPath.empty() || m_Description.downloadPath[0] != '/' ||
            !Common::IsValidRelativeName(m_Description.downloadPath.substr(1)))
            return Fail("download path \"" + m_Description.downloadPath + "\" is no absolute server path");
        for (const auto* products : {&m_Description.projects, &m_Description.solutions})
            for (const ProductSpec& product : *products) {
                if (!Common::LocalDirectoryStructure::IsValidName(product.name))
                    return Fail("invalid name \"" + product.name + "\"");
                // Regions from the region listings and from every release are checked together,
                // because both become parts of file names (releaselisting_REGION and REGION_OK).
                std::vector<std::string> regions = product.regionListings;
                for (const ReleaseSpec& release : product.releases) {
                    regions.insert(regions.end(), release.regions.begin(), release.regions.end());
                    for (const FileSpec& file : release.files)
                        if (!Common::IsValidRelativeName(file.name) ||
                            file.name.size() > ReleaseManifest::MAX_ENTRY_NAME_LENGTH)
                            return Fail(product.name + ": invalid file name \"" + file.name + "\"");
                    for (const auto& configuration : release.configurations)
                        if (!Common::LocalDirectoryStructure::IsValidName(configuration.first))
                            return Fail(product.name + ": invalid configuration \"" + configuration.first + "\"");
                }
                for (const std::string& region : regions)
                    if (!Common::LocalDirectoryStructure::IsValidName(region))
                        return Fail(product.name + ": invalid region \"" + region + "\"");
            }
        return true;
    }

    std::string Releases(const ProductSpec& product, bool solution) const {
        // For a project named P this gives m_Base + "/projects/P/releases/", with a trailing slash
        // for the names appended after it.
        return m_Base + (solution ? "/solutions/" : "/projects/") + product.name + "/releases/";
    }

    bool MakeParent(const std::string& path) {
        std::error_code ec;
        fs::create_directories(fs::path(path).parent_path(), ec);
        if (ec) return Fail("cannot create the folder of \"" + path + "\": " + ec.message());
        return true;
    }

    bool Write(const std::string& path, const std::string& bytes) {
        if (!MakeParent(path)) return false;
        // trunc replaces any earlier file. The stream is tested after close, so a failed final
        // flush is also reported.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) return Fail("cannot write \"" + path + "\"");
        return true;
    }

    // A file that several releases name is written once; other bytes at the same path are an error.
    bool WriteOnce(const std::string& path, const std::string& bytes) {
        // A file left by an earlier run with the same bytes is kept. A file with other bytes is
        // overwritten, unless this run already wrote that path; that case is the conflict.
        std::string present;
        if (fs::exists(path) && ReadBytes(path, present)) {
            if (present == bytes) return true;
            if (m_Written.count(path)) return Fail("\"" + path + "\" is described with two different contents");
        }
        m_Written.insert(path);
        return Write(path, bytes);
    }

    bool Compress(const std::string& source, const std::string& destination, bool lzma) {
        if (!MakeParent(destination)) return false;
        const HRESULT result =
            Common::CompressFile(lzma ? Common::Codec::kLzma : Common::Codec::kZlib, source, destination, 0);
        if (FAILED(result)) return Fail("cannot compress \"" + source + "\" (" + Hex(result) + ")");
        return true;
    }

    // The file at path in `form` (0 plain, else ".compressed"/".z" zlib or ".lzma2"), from bytes.
    bool WriteForm(const std::string& path, const std::string& bytes, bool zlib, bool lzma) {
        if (!zlib && !lzma) return WriteOnce(path, bytes);
        // A compressed form is made once per path in a run. A second call for the same path
        // returns true at once, without comparing bytes.
        if (!m_Written.insert(path).second) return true;
        const std::string plain = path + ".plain";
        const bool ok = Write(plain, bytes) && Compress(plain, path, lzma);
        std::error_code ec;
        // The temporary .plain file is removed whether or not writing or compressing succeeded.
        fs::remove(plain, ec);
        return ok;
    }

    bool Listing(const std::string& path, std::vector<DWORD> versions) {
        // Versions are written newest first, one per line. An empty list still writes an empty
        // listing file.
        std::sort(versions.begin(), versions.end(), std::greater<DWORD>());
        std::string text;
        for (DWORD version : versions) text += ConvertVersion::ToString(version) + "\n";
        return Write(path, text);
    }

    bool Product(const ProductSpec& product, bool solution) {
        const std::string releases = Releases(product, solution);
        std::vector<DWORD> listed;
        // Releases marked unlisted are left out of the main releaselisting.
        for (const ReleaseSpec& release : product.releases)
            if (release.listed) listed.push_back(release.version);
        if (!Listing(releases + "releaselisting", listed)) return false;
        for (const std::string& region : product.regionListings) {
            std::vector<DWORD> offered;
            // A region listing names every release whose own regions include that region, whether
            // it is listed or not.
            for (const ReleaseSpec& release : product.releases)
                if (std::find(release.regions.begin(), release.regions.end(), region) != release.regions.end())
                    offered.push_back(release.version);
            if (!Listing(releases + "releaselisting_" + region, offered)) return false;
        }
        // Each release folder gets an empty REGION_OK marker for each of its regions.
        for (const ReleaseSpec& release : product.releases)
            for (const std::string& region : release.regions)
                if (!Write(releases + ConvertVersion::ToString(release.version) + "/" + region + "_OK", ""))
                    return false;
        if (!product.versionListing.empty()) {
            Common::ProjectVersionListing listing;
            // Every version of a line is added under that line's name; the first one the listing
            // refuses stops the product.
            for (const auto& line : product.versionListing)
                for (DWORD version : line.second)
                    if (FAILED(listing.Add(version, line.first)))
                        return Fail(product.name + ": version listing refuses \"" + line.first + "\"");
            const std::string path = releases + "projectversionlisting";
            if (!MakeParent(path)) return false;
            const HRESULT result = listing.Save(path);
            if (FAILED(result)) return Fail("cannot write \"" + path + "\" (" + Hex(result) + ")");
        }
        return true;
    }

    std::string FilesPath(const ProductSpec& project, const FileSpec& file) const {
        return Releases(project, false) + ConvertVersion::ToString(file.version) + "/files/" + file.name;
    }

    // Suffix of the form a first download pass fetches.
    static std::string ServedSuffix(DWORD flags) {
        // When both flags are set, the zlib form is the one counted and served.
        if (flags & ReleaseManifest::FLAG_ZLIB) return ".compressed";
        if (flags & ReleaseManifest::FLAG_LZMA) return ".lzma2";
        return "";
    }

    bool ProjectRelease(const ProductSpec& project, const ReleaseSpec& release) {
        const std::string folder = Releases(project, false) + ConvertVersion::ToString(release.version) + "/";
        // The manifest's entries are put in name order once, at the end: a release whose files come
        // in any order costs n log n. A name that repeats an earlier one ends the release where a
        // sorted insert of each name would have refused it.
        const FilesByName byName(release.files);
        ReleaseManifest manifest;
        manifest.m_ProjectName = project.name;
        manifest.m_ReleaseVersion = release.version;
        for (size_t i = 0; i < release.files.size(); ++i) {
            const FileSpec& file = release.files[i];
            const std::string plain = FilesPath(project, file);
            // The plain content is always written; compressed forms are placed beside it with
            // their suffixes.
            if (!WriteOnce(plain, file.bytes)) return false;
            const bool zlib = file.flags & ReleaseManifest::FLAG_ZLIB, lzma = file.flags & ReleaseManifest::FLAG_LZMA;
            if (zlib && !Compress(plain, plain + ".compressed", false)) return false;
            if (lzma && !Compress(plain, plain + ".lzma2", true)) return false;
            std::error_code ec;
            const std::string served = plain + ServedSuffix(file.flags);
            // This is the size of the served form, which is the plain file itself when neither
            // compression flag is set.
            const auto compressedSize = fs::file_size(served, ec);
            // Both sizes go into the manifest's 32-bit fields, so larger values are refused.
            if (ec || compressedSize > 0xFFFFFFFFull || file.bytes.size() > 0xFFFFFFFFull)
                return Fail("\"" + served + "\" is missing or too large");
            // FirstRepeat is the position of the first file whose name repeats an earlier one. By
            // this point, that file's content has already been written.
            if (i == byName.FirstRepeat())
                return Fail(project.name + " " + ConvertVersion::ToString(release.version) + ": \"" +
                            file.name + "\" is named twice");
            // The digest covers the plain content, whatever form is served.
            MD5 md5;
            md5.Update(file.bytes.data(), static_cast<UINT>(file.bytes.size()));
            md5.Final();
            manifest.AddUnsorted(file.name, file.version, md5.GetDigest(), file.flags,
                                 static_cast<DWORD>(file.bytes.size()), static_cast<DWORD>(compressedSize));
        }
        InNameOrder(manifest.m_Entries, byName);
        if (!MakeParent(folder + "releasemanifest")) return false;
        HRESULT result = manifest.Save(folder + "releasemanifest");
        if (FAILED(result)) return Fail("cannot write \"" + folder + "releasemanifest\" (" + Hex(result) + ")");

        // Bins are made only when the release set a bin size. The names are paths below m_Base
        // with the served suffix, so the bins hold what a download would fetch.
        if (release.binBytes > 0) {
            std::vector<std::string> names;
            for (const FileSpec& file : release.files)
                names.push_back(FilesPath(project, file).substr(m_Base.size()) + ServedSuffix(file.flags));
            if (!Bins(folder + "packages/files/", names, release.binBytes)) return false;
        }
        for (const PatchSpec& patch : release.patches)
            if (!Patches(project, release, byName, patch)) return false;
        return true;
    }

    // Entries made one per file of a release, in the release's order, put in name order.
    template <typename Entry>
    static void InNameOrder(std::vector<Entry>& entries, const FilesByName& byName) {
        std::vector<Entry> sorted;
        // TakeInOrder rebuilds the vector from byName's positions. This works only because entries
        // were added one per release file, in release order.
        Common::TakeInOrder(entries, byName.Order(), entries.size(), sorted);
        entries.swap(sorted);
    }

    // Puts the server files `names` (paths below the download path) into bins of about binBytes. The
    // package manifest takes its entries in name order, each at its end (n log n in all).
    bool Bins(const std::string& folder, const std::vector<std::string>& names, DWORD binBytes) {
        std::vector<uint32_t> order;
        size_t repeat = 0;
        // order receives the positions of names in name order. repeat receives the position of a
        // repeated name, which is compared with i below to stop there.
        Common::OrderByName(
            names, [](const std::string& name) { return name.c_str(); }, nullptr, order, repeat);
        std::vector<Common::PackageManifest::ENTRY> packed;
        std::string bin;
        int binNumber = 0;
        // flush writes the bin and advances binNumber only when the bin holds bytes, so no empty
        // bin file is written.
        auto flush = [&]() {
            if (bin.empty()) return true;
            return Write(folder + "bin" + std::to_string(binNumber++), bin);
        };
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string& name = names[i];
            std::string bytes;
            if (!ReadBytes(m_Base + name, bytes)) return Fail("cannot read \"" + m_Base + name + "\"");
            if (bin.size() + bytes.size() > 0xFFFFFFFFull) return Fail("\"" + name + "\" is too large for a bin");
            if (i == repeat) return Fail("\"" + name + "\" is packed twice");
            // Each entry records the bin and offset the file will take, before its bytes are
            // appended.
            packed.push_back({name, "bin" + std::to_string(binNumber), static_cast<DWORD>(bin.size()),
                              static_cast<DWORD>(bytes.size()), 0});
            bin += bytes;
            // A bin is closed once it reaches binBytes, so its last file can push it past the
            // limit. With binBytes 100 and files of 60, 60 and 10 bytes, bin0 holds 120 bytes and
            // bin1 holds 10.
            if (bin.size() >= binBytes) {
                if (!flush()) return false;
                bin.clear();
            }
        }
        if (!flush()) return false;
        Common::PackageManifest packages;
        // The entries were made in file order and are added to the package manifest in name order.
        for (const uint32_t position : order) {
            const Common::PackageManifest::ENTRY& e = packed[position];
            (void)packages.AddEntry(e.name, e.bin, e.offset, e.length, e.value);
        }
        if (!MakeParent(folder + "packagemanifest")) return false;
        const HRESULT result = packages.Save(folder + "packagemanifest");
        if (FAILED(result)) return Fail("cannot write \"" + folder + "packagemanifest\" (" + Hex(result) + ")");
        return true;
    }

    // The bytes a source release leaves on disk for `file`: stored compressed for a deploy file
    // kept compressed, else the plain content.
    std::string InstalledForm(const ProductSpec& project, const FileSpec& file) const {
        // A file counts as deploy when it is neither managed nor archived.
        const bool deploy = (file.flags & (ReleaseManifest::FLAG_MANAGED | ReleaseManifest::FLAG_ARCHIVED)) == 0;
        if (deploy && (file.flags & ReleaseManifest::FLAG_STORED_COMPRESSED)) {
            std::string stored;
            // If the served compressed file cannot be read, the plain content is used.
            if (ReadBytes(FilesPath(project, file) + ServedSuffix(file.flags), stored)) return stored;
        }
        return file.bytes;
    }

    // byName: the release's files in name order (no name repeats).
    bool Patches(const ProductSpec& project, const ReleaseSpec& release, const FilesByName& byName,
                 const PatchSpec& patch) {
        const std::string what = project.name + " " + ConvertVersion::ToString(patch.source) + " -> " +
                                 ConvertVersion::ToString(release.version);
        const ReleaseSpec* source = project.FindRelease(patch.source);
        if (!source) return Fail(what + ": the source release is not described");
        // The form must be one of the two PatchManifest flags or 0.
        if (patch.form != 0 && patch.form != Common::PatchManifest::FLAG_ZLIB &&
            patch.form != Common::PatchManifest::FLAG_LZMA)
            return Fail(what + ": a patch is zlib or LZMA, not both");
        const bool zlib = patch.form == Common::PatchManifest::FLAG_ZLIB;
        const bool lzma = patch.form == Common::PatchManifest::FLAG_LZMA;

        // Names are looked up in the source release through an index made once per patch.
        const FilesByName sourceFiles(source->files);
        Common::PatchManifest manifest;
        manifest.m_ProjectName = project.name;
        manifest.m_SourceReleaseVersion = patch.source;
        manifest.m_DestinationReleaseVersion = release.version;
        std::vector<std::string> fetched;
        for (const FileSpec& file : release.files) {
            Common::PatchManifest::ENTRY entry;
            entry.name = file.name;
            entry.source = patch.source;
            entry.destination = release.version;
            entry.size = 0;
            const FileSpec* old = sourceFiles.Find(file.name);
            const std::string oldBytes = old ? InstalledForm(project, *old) : std::string();
            // When the source's installed form equals the new content, nothing is fetched: the
            // entry gets NO_DIFF and size 0. A file the source lacks is sent whole; any other
            // changed file gets a binary diff.
            if (old && oldBytes == file.bytes) {
                entry.flags = Common::PatchManifest::FLAG_NO_DIFF;
            } else {
                entry.flags = (old ? 0 : Common::PatchManifest::FLAG_WHOLE_FILE) | patch.form;
                // The remote path is derived from the entry's name, versions and flags, so the
                // flags must be set before this call.
                const std::string path = m_Base + Common::GetRemoteFilePath(project.name, entry);
                if (old) {
                    if (!Diff(project, *old, file, path, zlib, lzma, entry.flags)) return false;
                } else if (!WriteForm(path, file.bytes, zlib, lzma)) {
                    return false;
                }
                // Diff may have switched the entry to NO_DIFF when jdiff found no differences.
                // Such an entry keeps size 0 and is neither sized nor packed.
                if (!(entry.flags & Common::PatchManifest::FLAG_NO_DIFF)) {
                    std::error_code ec;
                    const auto size = fs::file_size(path, ec);
                    if (ec || size > 0x7FFFFFFFull) return Fail("\"" + path + "\" is missing or too large");
                    entry.size = static_cast<DWORD>(size);
                    fetched.push_back(Common::GetRemoteFilePath(project.name, entry));
                }
            }
            manifest.m_Entries.push_back(std::move(entry));
        }
        // Entries were pushed one per destination file in release order, which is what byName's
        // order indexes.
        InNameOrder(manifest.m_Entries, byName);
        const std::string folder = Releases(project, false) + ConvertVersion::ToString(release.version) + "/";
        const std::string path = folder + "patchmanifests/" + ConvertVersion::ToString(patch.source) + ".patchmanifest";
        if (!MakeParent(path)) return false;
        const HRESULT result = manifest.Save(path);
        if (FAILED(result)) return Fail("cannot write \"" + path + "\" (" + Hex(result) + ")");
        // Patch bins hold only the files this patch actually fetches, under a folder named after
        // the source version.
        if (patch.binBytes > 0 &&
            !Bins(folder + "packages/patches/" + ConvertVersion::ToString(patch.source) + "/", fetched, patch.binBytes))
            return false;
        return true;
    }

    // Makes the patch from the old file's installed form to the new content at path.
    bool Diff(const ProductSpec& project, const FileSpec& old, const FileSpec& file, const std::string& path,
              bool zlib, bool lzma, DWORD& flags) {
        std::string original = FilesPath(project, old);
        // The diff starts from what the source installation holds: the served compressed file when
        // InstalledForm differs from the plain bytes, otherwise the plain file.
        if (InstalledForm(project, old) != old.bytes) original += ServedSuffix(old.flags);
        // For a compressed patch, jdiff writes a .plain file, which is compressed to path and then
        // removed.
        const std::string plain = (zlib || lzma) ? path + ".plain" : path;
        if (!MakeParent(plain)) return false;
        Common::BinaryPatch::CREATE_RESULT created = Common::BinaryPatch::CREATE_RESULT_DIFFERENCES_FOUND;
        const HRESULT result = Common::BinaryPatch::Create(original, FilesPath(project, file), plain, created);
        if (FAILED(result))
            return Fail("jdiff failed on \"" + original + "\" (is jdiff in {root}/system of the working folder?)");
        bool ok = true;
        // A no-difference result replaces the flags with NO_DIFF alone, dropping the form and
        // WHOLE_FILE bits. The output is then removed even when it was written at path itself.
        if (created == Common::BinaryPatch::CREATE_RESULT_NO_DIFFERENCES)
            flags = Common::PatchManifest::FLAG_NO_DIFF;
        else if (zlib || lzma)
            ok = Compress(plain, path, lzma);
        if (plain != path || created == Common::BinaryPatch::CREATE_RESULT_NO_DIFFERENCES) {
            std::error_code ec;
            fs::remove(plain, ec);
        }
        return ok;
    }

    bool SolutionRelease(const ProductSpec& solution, const ReleaseSpec& release) {
        Common::SolutionManifest manifest;
        manifest.m_Name = solution.name;
        manifest.m_Version = release.version;
        const std::string what = solution.name + " " + ConvertVersion::ToString(release.version);
        // Members and then configurations are added in description order; the first one the
        // manifest refuses stops the release.
        for (const auto& project : release.projects)
            if (FAILED(manifest.AddProject(project.name, project.version, project.priority, project.flags)))
                return Fail(what + ": project \"" + project.name + "\" is refused");
        for (const auto& configuration : release.configurations)
            if (FAILED(manifest.AddConfiguration(configuration.first, configuration.second, 0)))
                return Fail(what + ": configuration \"" + configuration.first + "\" is refused");
        const std::string path = Releases(solution, true) + ConvertVersion::ToString(release.version) +
                                 "/solutionmanifest";
        if (!MakeParent(path)) return false;
        const HRESULT result = manifest.Save(path);
        if (FAILED(result)) return Fail("cannot write \"" + path + "\" (" + Hex(result) + ")");
        return true;
    }

    const ContentDescription& m_Description;
    const std::string m_Base;
    std::set<std::string> m_Written;
    std::string m_Error;
};

}  // namespace

bool BuildContentTree(const ContentDescription& description, const std::string& serverRoot, std::string& error) {
    return Builder(description, serverRoot).Run(error);
}

std::string ReleaseFolder(const std::string& serverRoot, const ContentDescription& description,
                          const std::string& name, DWORD version, bool solution) {
    // Gives the same folder that Builder writes a release into, but without the trailing slash.
    return serverRoot + description.downloadPath + (solution ? "/solutions/" : "/projects/") + name + "/releases/" +
           ConvertVersion::ToString(version);
}

}  // namespace Quor::Tools::ContentTree
