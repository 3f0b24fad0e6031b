#pragma once

#include <QDate>
#include <QMetaType>
#include <QStringList>

namespace kestrel::engine {

/// Which files of a DVR's list a mark command touches: every file, the files of one day, or the
/// files named.
struct MarkScope
{
    enum class Kind { All, Day, Names };
    Kind kind = Kind::All;
    QDate day;
    QStringList names;

    static MarkScope all() { return {}; }
    static MarkScope ofDay(QDate d) { return {Kind::Day, d, {}}; }
    static MarkScope ofNames(QStringList n) { return {Kind::Names, {}, std::move(n)}; }
};

} // namespace kestrel::engine

Q_DECLARE_METATYPE(kestrel::engine::MarkScope)
