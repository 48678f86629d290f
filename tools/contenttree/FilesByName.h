#pragma once
// FilesByName: the files of one release in the order of their names without regard to case, made
// with one sort (common/NameOrder.h), so that a release of n files costs n log n to list in
// manifest order or to look names up in, whatever order the description gives them in.
//
// Holds a reference to the files: they must outlive the object and not change while it is used.
// Plain value otherwise; no lock.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/contenttree/ContentDescription.h"

namespace Quor::Tools::ContentTree {

class FilesByName {
public:
    explicit FilesByName(const std::vector<FileSpec>& files);

    // The positions of the files in name order (equal names by position).
    const std::vector<uint32_t>& Order() const { return m_Order; }
    // The smallest position whose name repeats an earlier one's; the number of files when none does.
    size_t FirstRepeat() const { return m_FirstRepeat; }
    // The first file (in the description's order) named name without regard to case, or null.
    const FileSpec* Find(const std::string& name) const;

private:
    const std::vector<FileSpec>& m_Files;
    std::vector<uint32_t> m_Order;
    size_t m_FirstRepeat = 0;
};

}  // namespace Quor::Tools::ContentTree
