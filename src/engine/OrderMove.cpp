/*
 * Works out a new display order of DVR keys after one DVR moves within its group or a whole group
 * moves among the groups. Both entry points fold the flat order into per-group blocks, move one
 * key inside its block or one block among the blocks with the same step logic, and flatten the
 * blocks back into keys. Because of the folding, the DVRs of one group always come out side by
 * side, even when no move takes place.
 */
#include "engine/OrderMove.h"

#include <algorithm>

namespace kestrel::engine {

namespace {

using Block = std::vector<int>; ///< the keys of one group, in order

/// The order as the tree shows it: groups in the order of their first DVR, each with its DVRs.
std::vector<std::pair<QString, Block>> blocksOf(const std::vector<OrderedDvr> &order)
{
    // Groups match without regard to case and keep the spelling of their first DVR; e.g. keys 1
    // "A", 2 "B", 3 "a" give blocks A {1, 3} and B {2}, so a flattened order of 1, 3, 2.
    std::vector<std::pair<QString, Block>> blocks;
    for (const OrderedDvr &d : order) {
        auto it = std::find_if(blocks.begin(), blocks.end(), [&](const auto &b) {
            return b.first.compare(d.group, Qt::CaseInsensitive) == 0;
        });
        if (it == blocks.end())
            blocks.push_back({d.group, {d.key}});
        else
            it->second.push_back(d.key);
    }
    return blocks;
}

template<typename T>
void moveWithin(std::vector<T> &items, std::size_t at, OrderMove move)
{
    // `at` must index an element of `items`. First rotates the item to the front and Last to the
    // back, shifting the rest by one: for a, b, c, d with at 2, First gives c, a, b, d and Last a,
    // b, d, c. Up and Down swap with a neighbour and do nothing at the edge.
    const auto pos = items.begin() + static_cast<std::ptrdiff_t>(at);
    switch (move) {
    case OrderMove::First: std::rotate(items.begin(), pos, pos + 1); break;
    case OrderMove::Last: std::rotate(pos, pos + 1, items.end()); break;
    case OrderMove::Up:
        if (at > 0)
            std::iter_swap(pos, pos - 1);
        break;
    case OrderMove::Down:
        if (at + 1 < items.size())
            std::iter_swap(pos, pos + 1);
        break;
    }
}

std::vector<int> flatten(const std::vector<std::pair<QString, Block>> &blocks)
{
    std::vector<int> keys;
    for (const auto &b : blocks)
        keys.insert(keys.end(), b.second.begin(), b.second.end());
    return keys;
}

} // namespace

std::vector<int> orderAfterDvrMove(const std::vector<OrderedDvr> &order, int key, OrderMove move)
{
    auto blocks = blocksOf(order);
    for (auto &b : blocks) {
        const auto it = std::find(b.second.begin(), b.second.end(), key);
        if (it != b.second.end()) {
            moveWithin(b.second, static_cast<std::size_t>(it - b.second.begin()), move);
            break;
        }
    }
    return flatten(blocks);
}

std::vector<int> orderAfterGroupMove(const std::vector<OrderedDvr> &order, const QString &group, OrderMove move)
{
    auto blocks = blocksOf(order);
    const auto it = std::find_if(blocks.begin(), blocks.end(),
                                 [&](const auto &b) { return b.first.compare(group, Qt::CaseInsensitive) == 0; });
    if (it != blocks.end())
        moveWithin(blocks, static_cast<std::size_t>(it - blocks.begin()), move);
    return flatten(blocks);
}

} // namespace kestrel::engine
