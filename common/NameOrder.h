#pragma once
// OrderByName: the one sort of the names a loader read from outside input (the entries of patch
// and package manifests, the projects and configurations of a solution manifest). It costs
// n log n whatever order the names come in, and finds names repeated without regard to case
// between neighbours, instead of a sorted insert per name that costs n^2 when they come reversed.
// Stateless; thread-safe. The cancel flag belongs to the caller and may be set from any thread.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/Types.h"

namespace Quor::Common {

// The positions 0 .. names.size() - 1 in the order of their names without regard to case
// (Vorn::std_stricmp), equal names by position. firstDuplicate: the smallest position whose name
// equals (without regard to case) that of an earlier one, names.size() when all are unique.
// E_ABORT, nothing logged and `order` empty, when the cancel flag (null: none) is set during the
// sort; S_OK otherwise.
HRESULT OrderByName(const std::vector<const char*>& names, const signed char* cancel, std::vector<uint32_t>& order,
                    size_t& firstDuplicate);

}  // namespace Quor::Common
