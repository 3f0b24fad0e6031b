#pragma once

#include <QPixmap>
#include <QTreeView>

namespace kestrel::gui {

/// A report list whose background shows a picture from the program's resources, scaled to the
/// visible area; the rows are drawn over it.
class BackgroundImageList : public QTreeView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BackgroundImageList)

public:
    explicit BackgroundImageList(const QString &imagePath, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_imagePath;
    QSize m_natural; ///< the picture's own size (its aspect ratio)
    QPixmap m_scaled; ///< the picture at the viewport's last size
};

} // namespace kestrel::gui
