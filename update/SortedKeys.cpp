/*
 * Keeps a caller's vector of strings sorted by plain std::string comparison, inserting without
 * duplicates and finding keys by binary search.
 */
#include "update/SortedKeys.h"

#include <algorithm>

namespace Quor::User::SortedKeys {

bool Less(const std::string& a, const std::string& b) {
    return a < b;
}

bool Insert(std::vector<std::string>& keys, const std::string& key) {
    const auto at = std::lower_bound(keys.begin(), keys.end(), key, Less);
    // lower_bound gives the first key not below key; not above it either means equal, so nothing
    // is inserted.
    if (at != keys.end() && !Less(key, *at)) return false;
    keys.insert(at, key);
    return true;
}

bool Contains(const std::vector<std::string>& keys, const std::string& key) {
    return std::binary_search(keys.begin(), keys.end(), key, Less);
}

}  // namespace Quor::User::SortedKeys
