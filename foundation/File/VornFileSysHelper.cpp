/*
 * Splits file specifications into folder, name and extension, resolves relative paths against a
 * base folder, normalizes separators and case, and creates folder trees. Both parsers share
 * TakeFolder for the folder part. RelativeToAbsolutePath runs the newer parser on the path and on
 * the base, applies the path's leading "./" and "../" steps to the base folder, then appends the
 * rest. Nothing is kept between calls.
 */
#include "foundation/File/VornFileSysHelper.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "foundation/CStd/CStd.h"
#include "foundation/String_t.h"

namespace Vorn::File {

namespace {

// Position of the last "/", "\" or ":" in spec, or npos.
size_t LastSeparator(const std::string& spec) { return spec.find_last_of("/\\:"); }

// Puts spec's folder part in front of folder; returns where the file part starts.
size_t TakeFolder(const std::string& spec, std::string& folder) {
    const size_t separator = LastSeparator(spec);
    if (separator == std::string::npos) {
        folder.clear();
        return 0;
    }
    std::string part = spec.substr(0, separator + 1);
    // A drive colon gets a "/" after it, so "C:file.txt" gives the folder "C:/" and the file part
    // starts at 2.
    if (spec[separator] == ':') part += '/';
    folder.insert(0, part);
    return separator + 1;
}

}  // namespace

void FileSysHelper::ReplaceCharacter(char* text, char from, char to) {
    // A null text is ignored.
    if (!text) return;
    for (; *text; ++text)
        if (*text == from) *text = to;
}

void FileSysHelper::ParseFileSpecification(const char* spec, std::string& folder, std::string& name,
                                           std::string& extension) {
    const std::string text = spec ? spec : "";
    const size_t start = TakeFolder(text, folder);
    const std::string rest = text.substr(start);
    // Only the file part is searched, so dots in folder names never count; ".hidden" gives an
    // empty name and the extension "hidden".
    const size_t dot = rest.rfind('.');
    if (dot == std::string::npos) {
        name = rest;
        return;
    }
    name.insert(0, rest.substr(0, dot));
    extension = rest.substr(dot + 1);
}

void FileSysHelper::ParseFileSpecificationOld(const char* spec, std::string& folder, std::string& name,
                                              std::string& extension) {
    const std::string text = spec ? spec : "";
    const size_t start = TakeFolder(text, folder);
    // The dot is searched in the whole spec: for "a.b/c", start is 4 and dot is 1, so the name is
    // empty and the extension is "b/c".
    const size_t dot = text.rfind('.');
    if (dot == std::string::npos) {
        name = text.substr(start);
        extension.clear();
        return;
    }
    // A dot inside the folder part leaves no name and makes the extension run across the separator.
    name.insert(0, dot >= start ? text.substr(start, dot - start) : std::string());
    extension = text.substr(dot + 1);
}

void FileSysHelper::RelativeToAbsolutePath(const char* path, const char* base, std::string& result) {
    const std::string relative = path ? path : "";
    std::string folder, name, extension;
    ParseFileSpecification(relative.c_str(), folder, name, extension);
    // A colon anywhere in the folder marks the path as absolute, so the base is not used.
    if (folder.find(':') != std::string::npos) {
        result = relative;
        std::replace(result.begin(), result.end(), '\\', '/');
        return;
    }
    std::replace(folder.begin(), folder.end(), '\\', '/');

    std::string baseText = base ? base : "";
    // The trailing "/" makes the parser take the whole base as folder: "/a/b" becomes "/a/b/" with
    // an empty name.
    if (!baseText.empty() && baseText.back() != '/') baseText += '/';
    std::string baseFolder, baseName, baseExtension;
    ParseFileSpecification(baseText.c_str(), baseFolder, baseName, baseExtension);
    result = baseFolder;
    std::replace(result.begin(), result.end(), '\\', '/');

    if (!folder.empty() && folder[0] != '.' && folder.find('/') != std::string::npos) folder.insert(0, "./");
    size_t pos = 0;
    for (;;) {
        if (folder.compare(pos, 2, "./") == 0) {
            pos += 2;
        } else if (folder.compare(pos, 3, "../") == 0) {
            pos += 3;
            // Each "../" drops the last folder of result: for "/a/b/", rfind from index 3 finds
            // index 2, leaving "/a/". A result shorter than 2, or with no earlier "/", is kept.
            if (result.size() >= 2) {
                const size_t cut = result.rfind('/', result.size() - 2);
                if (cut != std::string::npos) result.erase(cut + 1);
            }
        } else {
            break;
        }
    }
    result += folder.substr(pos);
    // An empty result (empty base, no folder) stays empty, so "x.dat" against "" gives "x.dat".
    if (!result.empty() && result.back() != '/') result += '/';
    if (!name.empty()) result += name + "." + extension;
}

void FileSysHelper::FormatPath(std::string& path) {
    // The unsigned char cast keeps bytes above 127 valid input for tolower.
    for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::replace(path.begin(), path.end(), '\\', '/');
}

void FileSysHelper::CreatePathDirectories(std::string& path) {
    FormatPath(path);
    // Every prefix before a "/" is created in turn: "a/b/c.txt" creates "a" and then "a/b". A "/"
    // at index 0 is skipped because its prefix would be empty.
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        if (slash) std_mkdir_tree(path.substr(0, slash).c_str());
    const size_t last = path.rfind('/');
    const size_t fileStart = last == std::string::npos ? 0 : last + 1;
    // Only the last component is searched for a dot, so a dotted folder earlier in the path does
    // not make "z" in "x.y/z" a file.
    if (path.find('.', fileStart) == std::string::npos) std_mkdir_tree(path.c_str());
}

std::vector<std::string> FileSysHelper::DividePath(const std::string& path) { return String_t::Tokenize(path, "\\/"); }

void test() {}

}  // namespace Vorn::File
