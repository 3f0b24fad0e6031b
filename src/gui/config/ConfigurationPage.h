#pragma once

#include <QWidget>

namespace kestrel::gui::config {

/// A page of the configuration dialog. The dialog creates each page the first time it is shown
/// and asks it to refresh (rebuild its trees and lists) each later time.
class ConfigurationPage : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConfigurationPage)

public:
    using QWidget::QWidget;
    ~ConfigurationPage() override = default;

    virtual void refresh() = 0;
};

} // namespace kestrel::gui::config
