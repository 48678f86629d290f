#pragma once
// Whole files for the patch benchmark's pairs: written or read at once, and the first path a
// pattern finds. Failures are printed on stderr and returned as false (an empty path for a pattern
// that finds nothing). Reentrant.
#include <glob.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace PatchBench {

inline bool WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) fprintf(stderr, "cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

inline bool ReadAll(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    bytes = all.str();
    if (!in) fprintf(stderr, "cannot read %s\n", path.c_str());
    return static_cast<bool>(in);
}

// The first path (in glob's order) that the pattern finds, or "" when it finds none.
inline std::string FirstMatch(const std::string& pattern) {
    glob_t found{};
    std::string path;
    if (glob(pattern.c_str(), 0, nullptr, &found) == 0 && found.gl_pathc > 0) path = found.gl_pathv[0];
    globfree(&found);
    return path;
}

}  // namespace PatchBench
