/*
 * Reads a line-oriented text description of projects and solutions, their releases, listings,
 * patches and file contents into a ContentDescription. ReadContentDescription gives the path to a
 * Reader, whose Run feeds each non-blank, non-comment line to Line. Line dispatches on the first
 * word and keeps the current product and release as state, so order matters: a project or solution
 * line must come first, a release line opens a release, and file, patch, packages, member and
 * configuration lines fill the release opened last. File contents are built while reading, from
 * inline text, generated bytes, a file next to the description or a file of an earlier release.
 * The first failing line stops reading with "path:line: reason".
 */
#include "tools/contenttree/ContentDescription.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include "tools/contenttree/FilesByName.h"
#include "tools/manifest/Description.h"

namespace Quor::Tools::ContentTree {

// The file takes the release's own version. The returned reference stays valid only until the next
// push into files reallocates the vector.
FileSpec& ReleaseSpec::AddFile(const std::string& name, DWORD flags, const std::string& bytes) {
    files.push_back({name, version, flags, bytes});
    return files.back();
}

// The returned reference points into releases, so a later AddRelease on the same product may
// invalidate it.
ReleaseSpec& ProductSpec::AddRelease(DWORD version, const std::vector<std::string>& regions) {
    releases.emplace_back();
    releases.back().version = version;
    releases.back().regions = regions;
    return releases.back();
}

// Linear search that returns the first release with this version, or nullptr. Reader refuses a
// second release with the same version, so at most one can match in a description it read.
ReleaseSpec* ProductSpec::FindRelease(DWORD version) {
    for (ReleaseSpec& release : releases)
        if (release.version == version) return &release;
    return nullptr;
}

const ReleaseSpec* ProductSpec::FindRelease(DWORD version) const {
    // Shares the loop of the non-const overload and hands the result back as const.
    return const_cast<ProductSpec*>(this)->FindRelease(version);
}

ProductSpec& ContentDescription::AddProject(const std::string& name) {
    // The members after the name start empty. As with AddRelease, the reference lasts only until
    // the next add to the same vector.
    projects.push_back({name, {}, {}, {}});
    return projects.back();
}

ProductSpec& ContentDescription::AddSolution(const std::string& name) {
    solutions.push_back({name, {}, {}, {}});
    return solutions.back();
}

namespace {

// Splits on runs of whitespace as operator>> does, so leading, trailing and repeated blanks give
// no empty words.
std::vector<std::string> SplitBlanks(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// A backslash escapes the next character: n, t and s give newline, tab and space, and any other
// character stands for itself. For example, a\sb gives "a b", and two backslashes give one. A
// backslash at the very end is kept as is.
std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char c = text[++i];
            out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 's' ? ' ' : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Bytes that depend only on size and seed.
std::string RandomBytes(DWORD size, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    // Each 64-bit draw fills up to eight bytes, low byte first. For size 10, two draws are made
    // and only the two low bytes of the second are used.
    for (size_t i = 0; i < bytes.size(); i += 8) {
        uint64_t word = random();
        for (size_t k = i; k < i + 8 && k < bytes.size(); ++k, word >>= 8) bytes[k] = static_cast<char>(word);
    }
    return bytes;
}

// When no seed is given, random content is seeded from the file name. A file of a given name and
// size then gets the same bytes in every release and every run.
uint64_t NameSeed(const std::string& name) {
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

// Holds the parse state between lines: the product and release that later lines fill, whether that
// product is a solution, and the cached index used by "same" content.
class Reader {
public:
    Reader(const std::string& path, ContentDescription& description) : m_path(path), m_description(description) {
        // A relative '@' content path is resolved against this folder, not against the working
        // directory.
        m_folder = std::filesystem::path(path).parent_path().string();
    }

    bool Run(std::string& error) {
        std::ifstream in(m_path);
        if (!in) {
            error = m_path + ": cannot open";
            return false;
        }
        std::string line;
        // m_line counts every physical line, including blank and comment lines, so error numbers
        // match the file.
        for (m_line = 1; std::getline(in, line); ++m_line) {
            // Drops a trailing carriage return so that files with CRLF line ends parse the same
            // way.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const size_t first = line.find_first_not_of(" \t");
            // Only a '#' as the first non-blank character starts a comment; a '#' later in a line
            // is ordinary text.
            if (first == std::string::npos || line[first] == '#') continue;
            if (!Line(line.substr(first))) {
                error = m_path + ":" + std::to_string(m_line) + ": " + m_error;
                return false;
            }
        }
        return true;
    }

private:
    bool Fail(const std::string& why) {
        m_error = why;
        return false;
    }

    // This wrapper and Number leave a message in m_error for Run to prefix with the path and line
    // number.
    bool Version(const std::string& text, DWORD& version) {
        if (ParseVersion(text, version)) return true;
        return Fail("\"" + text + "\" is no version a.b.c.d");
    }

    bool Number(const std::string& text, DWORD& value) {
        if (ParseNumber(text, value)) return true;
        return Fail("\"" + text + "\" is no number");
    }

    bool Line(const std::string& text) {
        const std::vector<std::string> words = SplitBlanks(text);
        // words is never empty here, because Run skips blank lines.
        const std::string& keyword = words[0];
        // Each keyword is matched together with its word count. A line with the wrong count falls
        // through to the later checks and ends in one of their failures.
        if (keyword == "downloadpath" && words.size() == 2) {
            m_description.downloadPath = words[1];
            return true;
        }
        if ((keyword == "project" || keyword == "solution") && words.size() == 2) {
            // The pointer targets the element just added, even if adding reallocated the vector.
            // The open release is closed and the "same" index is dropped, because earlier products
            // and their releases may have moved.
            m_product = &(keyword == "project" ? m_description.AddProject(words[1]) : m_description.AddSolution(words[1]));
            m_release = nullptr;
            ForgetSameIndex();
            m_isSolution = keyword == "solution";
            return true;
        }
        if (!m_product) return Fail("\"" + keyword + "\" before the first project or solution");
        if (keyword == "listing" && words.size() == 2) {
            m_product->regionListings.push_back(words[1]);
            return true;
        }
        // After the name, each word is parsed into its own slot of versions; the first bad version
        // stops the line.
        if (keyword == "versionlisting" && words.size() >= 3) {
            std::vector<DWORD> versions(words.size() - 2);
            for (size_t i = 2; i < words.size(); ++i)
                if (!Version(words[i], versions[i - 2])) return false;
            m_product->versionListing.emplace_back(words[1], versions);
            return true;
        }
        if (keyword == "release" && words.size() >= 2) {
            DWORD version = 0;
            if (!Version(words[1], version)) return false;
            // A version may appear only once per product, so FindRelease and "same" never face two
            // candidates.
            if (m_product->FindRelease(version)) return Fail("release " + words[1] + " is described twice");
            m_release = &m_product->AddRelease(version);
            ForgetSameIndex();
            // The remaining words are region names, except "unlisted". That word keeps the release
            // out of the main release listing but keeps its regions.
            for (size_t i = 2; i < words.size(); ++i) {
                if (words[i] == "unlisted")
                    m_release->listed = false;
                else
                    m_release->regions.push_back(words[i]);
            }
            return true;
        }
        if (!m_release) return Fail("\"" + keyword + "\" outside a release");
        // In a solution, every release line goes to SolutionLine, so project keywords such as file
        // and patch are refused there.
        if (m_isSolution) return SolutionLine(words);
        if (keyword == "packages" && words.size() == 2) return Number(words[1], m_release->binBytes);
        if (keyword == "patch" && words.size() >= 2) return PatchLine(words);
        // Passes the original text after the four letters of "file", not the split words, so
        // blanks inside a file name survive.
        if (keyword == "file") return FileLine(text.substr(4));
        return Fail("unknown line \"" + keyword + "\" in a project release");
    }

    bool SolutionLine(const std::vector<std::string>& words) {
        // The form is member NAME VERSION PRIORITY [FLAGS]. Without the fifth word, flags keep the
        // value ReleaseSpec::Project starts with.
        if (words[0] == "member" && (words.size() == 4 || words.size() == 5)) {
            ReleaseSpec::Project project;
            project.name = words[1];
            if (!Version(words[2], project.version) || !Number(words[3], project.priority)) return false;
            if (words.size() == 5 && !Number(words[4], project.flags)) return false;
            m_release->projects.push_back(project);
            return true;
        }
        if (words[0] == "configuration" && words.size() >= 2) {
            // The words after the configuration name, possibly none, become its list.
            m_release->configurations.emplace_back(words[1],
                                                   std::vector<std::string>(words.begin() + 2, words.end()));
            return true;
        }
        return Fail("unknown line \"" + words[0] + "\" in a solution release");
    }

    bool PatchLine(const std::vector<std::string>& words) {
        PatchSpec patch;
        if (!Version(words[1], patch.source)) return false;
        for (size_t i = 2; i < words.size(); ++i) {
            // zlib and lzma set the same field, so the last one named wins.
            if (words[i] == "zlib") {
                patch.form = 0x01;
            } else if (words[i] == "lzma") {
                patch.form = 0x04;
            } else if (words[i] == "packages" && i + 1 < words.size()) {
                // The word after "packages" is consumed as the bin size.
                if (!Number(words[++i], patch.binBytes)) return false;
            } else {
                return Fail("unknown patch option \"" + words[i] + "\"");
            }
        }
        m_release->patches.push_back(patch);
        return true;
    }

    // "<name> <version|-> <flags> <content>": the name is everything before the last three fields.
    bool FileLine(const std::string& rest) {
        std::vector<std::string> words = SplitBlanks(rest);
        if (words.size() < 4) return Fail("expected: file name version flags content");
        const std::string content = words[words.size() - 1];
        const std::string flagsText = words[words.size() - 2];
        const std::string versionText = words[words.size() - 3];
        // Walks back from the last non-blank across three fields and the blanks before each. For "
        // a b.txt - 0 empty", end lands on the final t of "b.txt", so the name keeps its inner
        // blank.
        size_t end = rest.find_last_not_of(" \t");
        for (int field = 0; field < 3; ++field) {
            end = rest.find_last_of(" \t", end);
            end = rest.find_last_not_of(" \t", end);
        }
        const size_t begin = rest.find_first_not_of(" \t");
        FileSpec file;
        file.name = rest.substr(begin, end - begin + 1);
        file.version = m_release->version;
        // "-" keeps the current release's version. Any other version is the release that "same"
        // copies from.
        if (versionText != "-" && !Version(versionText, file.version)) return false;
        if (!Number(flagsText, file.flags)) return false;
        if (!Content(content, file)) return false;
        m_release->files.push_back(file);
        return true;
    }

    bool Content(const std::string& content, FileSpec& file) {
        // "empty" leaves the file's bytes untouched.
        if (content == "empty") return true;
        if (content.rfind("text:", 0) == 0) {
            file.bytes = Unescape(content.substr(5));
            return true;
        }
        if (content.rfind("random:", 0) == 0 || content.rfind("zeros:", 0) == 0) {
            // Once one prefix has matched, the first letter tells the two apart. zeros still
            // parses and checks an optional seed, but does not use it.
            const bool random = content[0] == 'r';
            std::string arguments = content.substr(random ? 7 : 6);
            std::string seedText;
            const size_t colon = arguments.find(':');
            if (colon != std::string::npos) {
                seedText = arguments.substr(colon + 1);
                arguments.resize(colon);
            }
            DWORD size = 0, seed = 0;
            if (!Number(arguments, size) || (!seedText.empty() && !Number(seedText, seed))) return false;
            // An explicit seed of 0 still counts as given; only a missing seed falls back to the
            // name hash.
            file.bytes = random ? RandomBytes(size, seedText.empty() ? NameSeed(file.name) : seed)
                                : std::string(size, '\0');
            return true;
        }
        // content is a non-empty word here, so content[0] exists.
        if (content[0] == '@') {
            std::filesystem::path source(content.substr(1));
            if (source.is_relative()) source = std::filesystem::path(m_folder) / source;
            std::ifstream in(source, std::ios::binary);
            if (!in) return Fail("cannot read \"" + source.string() + "\"");
            std::ostringstream bytes;
            bytes << in.rdbuf();
            file.bytes = bytes.str();
            return true;
        }
        // Copies bytes from the file of the same name in the release named by the file line's
        // version. The current release is excluded, so "same" with version "-" always fails.
        if (content == "same") {
            const ReleaseSpec* origin = m_product->FindRelease(file.version);
            if (origin && origin != m_release) {
                // The index is rebuilt only when the origin release changes, so consecutive "same"
                // lines against one release share it.
                if (m_sameRelease != origin) {
                    m_sameIndex = std::make_unique<FilesByName>(origin->files);
                    m_sameRelease = origin;
                }
                if (const FileSpec* other = m_sameIndex->Find(file.name)) {
                    file.bytes = other->bytes;
                    return true;
                }
            }
            return Fail("\"same\": release " + VersionText(file.version) + " described before has no \"" +
                        file.name + "\"");
        }
        return Fail("unknown content \"" + content + "\"");
    }

    // A release described before the current one gets no more files: "same" looks names up in it
    // through an index made once. Adding a release or a product may move the releases, and with
    // them the files the index refers to: the index is then made again.
    void ForgetSameIndex() {
        m_sameIndex.reset();
        m_sameRelease = nullptr;
    }

    std::string m_path;
    std::string m_folder;
    ContentDescription& m_description;
    ProductSpec* m_product = nullptr;
    ReleaseSpec* m_release = nullptr;
    bool m_isSolution = false;
    const ReleaseSpec* m_sameRelease = nullptr;
    std::unique_ptr<FilesByName> m_sameIndex;
    int m_line = 0;
    std::string m_error;
};

}  // namespace

bool ReadContentDescription(const std::string& path, ContentDescription& description, std::string& error) {
    // A fresh Reader is used on each call. Products read before an error stay in description.
    return Reader(path, description).Run(error);
}

}  // namespace Quor::Tools::ContentTree
