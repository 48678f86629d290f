#pragma once
// OrderByName: the one sort of the names a loader read from outside input (the entries of patch
// and package manifests, the projects and configurations of a solution manifest). It costs
// n log n whatever order the names come in, and finds names repeated without regard to case
// between neighbours, instead of a sorted insert per name that costs n^2 when they come reversed.
// Stateless; thread-safe. The cancel flag belongs to the caller and may be set from any thread.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/Types.h"

namespace Quor::Common {

// The positions 0 .. names.size() - 1 in the order of their names without regard to case
// (Vorn::std_stricmp), equal names by position. firstDuplicate: the smallest position whose name
// equals (without regard to case) that of an earlier one, names.size() when all are unique.
// E_ABORT, nothing logged and `order` empty, when the cancel flag (null: none) is set during the
// sort; S_OK otherwise.
HRESULT OrderByName(const std::vector<const char*>& names, const signed char* cancel,
                    std::vector<uint32_t>& order, size_t& firstDuplicate);

// The same for records, each named by name(record) (a const char* that lives as long as it).
template <typename Record, typename Name>
HRESULT OrderByName(const std::vector<Record>& records, Name name, const signed char* cancel,
                    std::vector<uint32_t>& order, size_t& firstDuplicate) {
    std::vector<const char*> names(records.size());
    for (size_t i = 0; i < records.size(); ++i) names[i] = name(records[i]);
    return OrderByName(names, cancel, order, firstDuplicate);
}

// Whether a name of the records repeats an earlier one without regard to case; false too when the
// cancel flag is set meanwhile (the loader's next look at the flag ends its load).
template <typename Record, typename Name>
bool HasRepeatedName(const std::vector<Record>& records, Name name, const signed char* cancel) {
    std::vector<uint32_t> order;
    size_t firstDuplicate = 0;
    return OrderByName(records, name, cancel, order, firstDuplicate) == S_OK && firstDuplicate < records.size();
}

// A loader that reads its records one by one ends its load at the first record that repeats a
// name, as a sorted insert of each would. Instead of looking at every record, it looks each time
// the count of records read doubles, from kFirstRepeatLook on (RepeatDue): that costs n log n in
// all, and a load that repeats a name early never holds more than twice the records before the
// repeat. It looks once more before it reports a fault of a later line, so that the repeat, which
// comes first in the file, is what the load reports.
constexpr size_t kFirstRepeatLook = 1024;
inline bool RepeatDue(size_t count) {
    return count >= kFirstRepeatLook && (count & (count - 1)) == 0;
}

// Moves the records at the positions of `order` that lie before `end` to the back of `into`, in
// that order.
template <typename Record>
void TakeInOrder(std::vector<Record>& records, const std::vector<uint32_t>& order, size_t end,
                 std::vector<Record>& into) {
    into.reserve(into.size() + std::min(end, records.size()));
    for (const uint32_t position : order)
        if (position < end) into.push_back(std::move(records[position]));
}

// Both: `records` (as read) go sorted by name into `sorted` (emptied first), up to the first that
// repeats an earlier name; firstDuplicate is that one's position in `records`, records.size()
// when there is none. E_ABORT, `sorted` untouched, when the cancel flag is set during the sort.
template <typename Record, typename Name>
HRESULT SortOnceByName(std::vector<Record>& records, Name name, const signed char* cancel,
                       std::vector<Record>& sorted, size_t& firstDuplicate) {
    std::vector<uint32_t> order;
    if (OrderByName(records, name, cancel, order, firstDuplicate) == E_ABORT) return E_ABORT;
    sorted.clear();
    TakeInOrder(records, order, firstDuplicate, sorted);
    return S_OK;
}

}  // namespace Quor::Common
