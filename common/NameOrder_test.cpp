/*
 * Runs OrderByName on name lists, each with the order and first duplicate it should give, then
 * with a set cancel flag, which must give E_ABORT and an emptied order.
 */
#include "common/NameOrder.h"

#include <gtest/gtest.h>

namespace Quor::Common {
namespace {

TEST(NameOrder, NamesAreSortedWithoutCaseAndTheEarliestRepeatIsFound) {
    const struct {
        std::vector<const char*> names;
        std::vector<uint32_t> order;
        size_t firstDuplicate;
    } cases[] = {
        {{}, {}, 0},
        {{"c", "B", "a"}, {2, 1, 0}, 3},
        {{"b", "A", "a", "C"}, {1, 2, 0, 3}, 2},
        {{"x", "y", "Y", "X"}, {0, 3, 1, 2}, 2},
        {{"d/E", "D/e", "d/e"}, {0, 1, 2}, 1},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> order;
        // Overwritten on every S_OK: {"c","B","a"} repeats no name, so it must come back as 3.
        size_t firstDuplicate = 99;
        EXPECT_EQ(S_OK, OrderByName(c.names, nullptr, order, firstDuplicate));
        EXPECT_EQ(c.order, order) << ::testing::PrintToString(c.names);
        EXPECT_EQ(c.firstDuplicate, firstDuplicate) << ::testing::PrintToString(c.names);
    }
    const signed char cancel = 1;
    // Starts non-empty so the abort is seen to clear it.
    std::vector<uint32_t> order{7};
    size_t firstDuplicate = 0;
    EXPECT_EQ(E_ABORT, OrderByName({"b", "a"}, &cancel, order, firstDuplicate));
    EXPECT_TRUE(order.empty());
}

}  // namespace
}  // namespace Quor::Common
