#include "engine/OrderMove.h"

#include <gtest/gtest.h>

namespace kestrel::engine {

namespace {
// Yard: 1, 2, 3; Gate: 4, 5 (a group's DVRs need not be next to each other in DVR_ORDER).
const std::vector<OrderedDvr> order{{1, QStringLiteral("Yard")}, {4, QStringLiteral("Gate")},
                                    {2, QStringLiteral("yard")}, {5, QStringLiteral("Gate")},
                                    {3, QStringLiteral("Yard")}};
} // namespace

TEST(OrderMoveTest, ADvrMovesWithinItsGroupAndGroupsStayTogether)
{
    struct Case
    {
        int key;
        OrderMove move;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {1, OrderMove::Up, {1, 2, 3, 4, 5}},    // the first goes nowhere
        {1, OrderMove::Down, {2, 1, 3, 4, 5}},  // swapped with the second
        {3, OrderMove::Down, {1, 2, 3, 4, 5}},  // the last goes nowhere
        {3, OrderMove::First, {3, 1, 2, 4, 5}},
        {1, OrderMove::Last, {2, 3, 1, 4, 5}},
        {5, OrderMove::Up, {1, 2, 3, 5, 4}},
        {9, OrderMove::Up, {1, 2, 3, 4, 5}},    // unknown
    };
    for (const Case &c : cases)
        EXPECT_EQ(orderAfterDvrMove(order, c.key, c.move), c.expected) << c.key << " " << int(c.move);
}

TEST(OrderMoveTest, AGroupMovesWithAllItsDvrs)
{
    EXPECT_EQ(orderAfterGroupMove(order, QStringLiteral("GATE"), OrderMove::Up), (std::vector<int>{4, 5, 1, 2, 3}));
    EXPECT_EQ(orderAfterGroupMove(order, QStringLiteral("Yard"), OrderMove::Up), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(orderAfterGroupMove(order, QStringLiteral("Yard"), OrderMove::Last), (std::vector<int>{4, 5, 1, 2, 3}));
}

} // namespace kestrel::engine
