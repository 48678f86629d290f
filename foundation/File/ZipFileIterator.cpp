/*
 * Builds a file iterator for a pattern from the folders and files the zip provider lists under the
 * pattern's folder, then appends the disk's matches for the same pattern. With no archive loaded
 * it returns an empty pointer instead. RegisterZipFileIterator installs this function as the zip
 * iterator factory.
 */
#include "foundation/File/ZipFileIterator.h"

#include <cctype>
#include <string>
#include <vector>

#include "foundation/File/EntryListFileIterator.h"
#include "foundation/File/VornFileSysHelper.h"
#include "foundation/File/ZipFileProvider.h"

namespace Vorn::File {

namespace {

std::string Lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

FileIteratorPtr CreateZipArchiveFileIterator(const char* pattern, unsigned flags) {
    const ZipFileProvider& provider = ZipFileProviderSingleton::Instance();
    if (provider.ZipCount() == 0) return FileIteratorPtr();

    std::string folder, name, extension;
    FileSysHelper::ParseFileSpecification(pattern ? pattern : "", folder, name, extension);
    auto iterator = std::make_shared<EntryListFileIterator>();
    // "." and ".." are listed only for "*" and "*.*" patterns.
    if (name == "*" && (extension.empty() || extension == "*")) {
        iterator->Add(".", true);
        iterator->Add("..", true);
    }
    const std::string whole = extension.empty() ? name : name + "." + extension;
    const bool all = whole == "*" || whole == "*.*";
    name = Lowered(name);
    const size_t star = name.rfind('*');
    // wanted is the lowered name up to its last "*": "ab*" gives "ab", and "*" gives "", which
    // find matches in every name.
    const std::string wanted = star == std::string::npos ? name : name.substr(0, star);

    if (const auto* elements = provider.GetFilesFromPath(folder)) {
        for (const ZipFileProvider::Element& e : *elements) {
            if (flags & FILE_ITERATOR_FOLDERS_ONLY) {
                if (e.isDirectory) iterator->Add(e.name, true);
                continue;
            }
            // A non-"*.*" pattern matches a file only when its name is "*" and its extension is
            // equal with case: "*.txt" takes "x.txt" but not "x.TXT".
            if (!all && !e.isDirectory) {
                std::string eFolder, eName, eExtension;
                FileSysHelper::ParseFileSpecification(e.name.c_str(), eFolder, eName, eExtension);
                if (eExtension == extension && name == "*") iterator->Add(e.name, false);
                continue;
            }
            if (Lowered(e.name).find(wanted) != std::string::npos) iterator->Add(e.name, e.isDirectory);
        }
    }
    // Disk matches follow the archive entries.
    iterator->AppendAll(CreatePlatformFileIterator(pattern, flags));
    return iterator;
}

void RegisterZipFileIterator() { SetZipFileIteratorFactory(&CreateZipArchiveFileIterator); }

}  // namespace Vorn::File
