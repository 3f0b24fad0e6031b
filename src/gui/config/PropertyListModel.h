#pragma once

#include "gui/config/PropertyStyle.h"

#include <QAbstractTableModel>
#include <QColor>

#include <vector>

namespace kestrel::gui::config {

/// One setting of a property list: its title, its value as stored and its style word.
struct PropertyRow
{
    QString title;
    QString value;
    std::uint32_t style = 0;
};

/// The rows of a property list: column 0 the titles, column 1 the values. The display role gives
/// what a cell shows (masked secrets, prefixed MACs), the edit role the stored value, StyleRole
/// the row's style word; the font, foreground and background roles carry the drawing rules so
/// that the delegate paints from the index alone. Only value cells of rows with an editor are
/// editable. Lives on the window thread.
class PropertyListModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PropertyListModel)

public:
    enum Column { TitleColumn = 0, ValueColumn = 1, ColumnCount };
    enum Role { StyleRole = Qt::UserRole + 1 };

    /// Background of bold rows (light yellow behind dark text stays readable on light and dark themes).
    static constexpr QRgb BoldBackground = qRgb(255, 247, 145);

    explicit PropertyListModel(QObject *parent = nullptr);

    /// Replaces every row.
    void setRows(std::vector<PropertyRow> rows);
    void clear() { setRows({}); }
    const PropertyRow &row(int r) const { return m_rows.at(static_cast<std::size_t>(r)); }
    QString value(int r) const { return row(r).value; }
    std::uint32_t styleOf(int r) const;
    void setValue(int r, const QString &value);
    void setStyle(int r, std::uint32_t word);
    void setHeaderTitles(const QString &title, const QString &value);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<PropertyRow> m_rows;
    QString m_headers[ColumnCount];
};

} // namespace kestrel::gui::config
