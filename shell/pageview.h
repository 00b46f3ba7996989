#pragma once
#include <QString>
#include <QUrl>
#include <QWebEngineView>

class QWebEngineProfile;

namespace pelkora {

// Only web addresses leave the program, and only to the desktop's browser.
bool IsWebUrl(const QUrl &url);
void OpenInBrowser(const QUrl &url);

// A profile that keeps everything in memory and lets pages read no local file.
QWebEngineProfile *CreateViewProfile(QObject *parent);

// An HTML view that shows item pages: their script runs, and the address a
// script opens in a new window goes to the desktop's browser.
class PageView : public QWebEngineView {
    Q_OBJECT
public:
    PageView(QWebEngineProfile *profile, QWidget *parent);
    // Shows an "about:" page: the text after the prefix, as HTML.
    void navigate(const QString &page);
    const QString &currentPage() const { return page_; }

private:
    QString page_;
};

} // namespace pelkora
