#pragma once
// The page view of builds without an HTML engine (MinGW cannot build Qt
// WebEngine): the item's detail as rich text, with no script, no remote
// content and no local file read; pageview.h includes this in its place.
#include "common/browser.h"

#include <QObject>
#include <QString>
#include <QTextBrowser>
#include <QUrl>

namespace pelkora {

inline void RegisterPageScheme() { }

// Nothing to share between the views: there is no engine.
class ViewProfile : public QObject {
public:
    using QObject::QObject;
    void setFeedOrigin(const QUrl &) { } // nothing is loaded from anywhere
};

inline ViewProfile *CreateViewProfile(QObject *parent)
{
    return new ViewProfile(parent);
}

// Shows an item page's detail and, in place of the page's script, the
// "Detay için tıklayınız." text as a link of the view's own. A person's click
// (or Enter on a focused link) is all that sends an address out: that text
// sends the item's own link, a link in the detail its href. Images and other
// resources are never loaded.
class PageView : public QTextBrowser {
    Q_OBJECT
public:
    PageView(ViewProfile *profile, QWidget *parent);
    void navigate(const QString &page);
    const QString &currentPage() const { return page_; }
    bool scriptRuns() const { return false; }
    static void setHangTimeout(int) { }
    QVariant loadResource(int type, const QUrl &name) override;
    void setScrollPosition(const QPoint &at);
    QPoint scrollPosition() const;

signals:
    void openInBrowser(const QUrl &url);
    void scrolled(const QPoint &at);

private:
    void clicked(const QUrl &url);

    QString page_;
    bool restoring_ = false;
};

} // namespace pelkora
