#include "common/NameOrder.h"

#include <algorithm>

#include "foundation/CStd/CStdStrings.h"
#include "foundation/CancelFlag.h"

namespace Quor::Common {

HRESULT OrderByName(const std::vector<const char*>& names, const signed char* cancel,
                    std::vector<uint32_t>& order, size_t& firstDuplicate) {
    struct Key {
        const char* name;
        uint32_t position;
    };
    struct Cancelled {};
    std::vector<Key> keys(names.size());
    for (size_t i = 0; i < names.size(); ++i) keys[i] = {names[i], static_cast<uint32_t>(i)};
    try {
        std::sort(keys.begin(), keys.end(), [cancel](const Key& a, const Key& b) {
            // Only a cancel throws: std::sort then leaves the keys in some order, and they are dropped.
            if (Vorn::IsCancelSet(cancel)) throw Cancelled();
            const int byName = Vorn::std_stricmp(a.name, b.name);
            return byName != 0 ? byName < 0 : a.position < b.position;
        });
    } catch (const Cancelled&) {
        order.clear();
        return E_ABORT;
    }
    // Equal names stand side by side, the earliest first: each later one of a run is a duplicate.
    firstDuplicate = names.size();
    order.resize(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        order[i] = keys[i].position;
        if (i > 0 && keys[i].position < firstDuplicate &&
            Vorn::std_stricmp(keys[i - 1].name, keys[i].name) == 0)
            firstDuplicate = keys[i].position;
    }
    return S_OK;
}

}  // namespace Quor::Common
