#pragma once
// What the window program watches in its windows: when each is first on
// screen, and windows the HTML engine opens of its own.
#include "windows/pageview.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>

namespace pelkora {

// Tells once when a window is first on screen after each showing.
class ExposureWatch : public QObject {
public:
    ExposureWatch(QWidget *widget, std::function<void()> exposed)
        : QObject(widget), widget_(widget), exposed_(std::move(exposed))
    {
        widget->installEventFilter(this);
        watchWindow();
    }
    void rearm()
    {
        told_ = false;
        watchWindow();
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == widget_ && event->type() == QEvent::WinIdChange)
            watchWindow();
        else if (watched != widget_ && event->type() == QEvent::Expose && !told_
            && static_cast<QWindow *>(watched)->isExposed()) {
            told_ = true;
            exposed_();
        }
        return false;
    }

private:
    void watchWindow()
    {
        if (QWindow *w = widget_->windowHandle(); w && w != window_) {
            window_ = w;
            w->installEventFilter(this);
        }
    }
    QWidget *widget_;
    QPointer<QWindow> window_;
    std::function<void()> exposed_;
    bool told_ = false;
};

// No window that a page view makes shows: the HTML engine's pickers and
// dialogs (colour, date, the list of a select, anything a page's element or
// script asks for), all made as windows of the view, are refused before they
// are on screen, and a dialog is answered as cancelled. Tooltips stay (the
// engine writes a page's as plain text).
class ForeignWindowGuard : public QObject {
public:
    using QObject::QObject;
    static bool ofPageView(QWidget *w)
    {
        for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
            if (qobject_cast<PageView *>(p))
                return true;
        return false;
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        if (!w->isWindow() || w->inherits("QTipLabel") || !ofPageView(w))
            return false;
        // The show event comes before the window is mapped: it never is, and
        // it blocks no other window meanwhile.
        w->setWindowModality(Qt::NonModal);
        w->setAttribute(Qt::WA_DontShowOnScreen);
        QPointer<QWidget> later(w);
        QTimer::singleShot(0, this, [later] {
            if (!later)
                return;
            if (auto *dialog = qobject_cast<QDialog *>(later.data()))
                dialog->reject();
            else
                later->close();
        });
        return false;
    }
};

} // namespace pelkora
