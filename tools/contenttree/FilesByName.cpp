/*
 * Sorts a release's file positions once by case-blind name through Common::OrderByName, which also
 * yields the first repeated position. Find then binary-searches that order with the same
 * case-blind comparison.
 */
#include "tools/contenttree/FilesByName.h"

#include <algorithm>

#include "common/NameOrder.h"
#include "foundation/CStd/CStdStrings.h"

namespace Quor::Tools::ContentTree {

FilesByName::FilesByName(const std::vector<FileSpec>& files) : m_Files(files) {
    const auto name = [](const FileSpec& file) { return file.name.c_str(); };
    Common::OrderByName(files, name, nullptr, m_Order, m_FirstRepeat);
}

const FileSpec* FilesByName::Find(const std::string& name) const {
    // Equal names stand by position: the lower bound is the first one the description gives.
    const auto at = std::lower_bound(
        m_Order.begin(), m_Order.end(), name, [this](uint32_t position, const std::string& key) {
            return Vorn::std_stricmp(m_Files[position].name.c_str(), key.c_str()) < 0;
        });
    // lower_bound only gives the first name not below the key, so a differing name there means no
    // file matches.
    if (at == m_Order.end() || Vorn::std_stricmp(m_Files[*at].name.c_str(), name.c_str()) != 0)
        return nullptr;
    return &m_Files[*at];
}

}  // namespace Quor::Tools::ContentTree
