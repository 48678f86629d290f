#pragma once
// The kernel of another build in a kernel root of the test kit, for a benchmark that runs ours and
// an older build's side by side: its Orvane bundle, crash reporter and patch tools are copied over
// the ones the root was laid out with. Header-only; reentrant.
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "tests/kit/orvane/OrvaneRoot.h"

namespace QuorBench {

// Replaces the kernel of root by the one built in `build` (a build folder); false, with a message
// on stderr, when a file cannot be taken.
inline bool UseOtherKernel(const QuorTest::OrvaneRoot& root, const std::string& build) {
    std::error_code ec;
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"Orvane.app/Contents/MacOS/Orvane",
                                                                       "Orvane.app/Contents/MacOS/Orvane"},
                                   {"Frameworks/Tamrix.framework/Versions/A/Tamrix",
                                    "Orvane.app/Contents/Frameworks/Tamrix.framework/Versions/A/Tamrix"},
                                   {"jpatch", "jpatch"},
                                   {"jdiff", "jdiff"}}) {
        std::filesystem::copy_file(build + "/" + from, root.system() + "/" + to,
                                   std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) {
            std::fprintf(stderr, "cannot take %s/%s: %s\n", build.c_str(), from.c_str(), ec.message().c_str());
            return false;
        }
    }
    return true;
}

}  // namespace QuorBench
