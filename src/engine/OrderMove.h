#pragma once

#include <QString>

#include <vector>

namespace kestrel::engine {

/// A step in the display order of the tree.
enum class OrderMove { First, Up, Down, Last };

/// One DVR in the display order: its key and its group.
struct OrderedDvr
{
    int key = 0;
    QString group;
};

/// The display order after moving the DVR `key` within its group; the same order when the move
/// goes nowhere (the first DVR moved up) or the key is unknown. Groups are compared as the engine
/// compares text (without regard to case).
std::vector<int> orderAfterDvrMove(const std::vector<OrderedDvr> &order, int key, OrderMove move);
/// The display order after moving every DVR of `group` among the groups (groups in the order of
/// their first DVR).
std::vector<int> orderAfterGroupMove(const std::vector<OrderedDvr> &order, const QString &group, OrderMove move);

} // namespace kestrel::engine
