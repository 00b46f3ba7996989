#pragma once
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace pelkora {

// Escape closes the window as its close box does, whatever a page inside
// it does with the key.
inline void CloseOnEscape(QWidget *window)
{
    new QShortcut(QKeySequence(Qt::Key_Escape), window, window, &QWidget::close, Qt::WindowShortcut);
}

} // namespace pelkora
