#pragma once
#ifdef PELKORA_TEXT_PAGES
#include "windows/textpageview.h"
#else
#include "common/browser.h"
#include "windows/rendererwatchdog.h"
#include "windows/viewprofile.h"

#include <QElapsedTimer>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

#include <optional>

namespace pelkora {

class ItemWebPage;

// An HTML view that shows item pages: their script runs, and the view always
// ends on the page it was given last, whatever that page's script does.
// - Only a person's click sends an address to the desktop's browser
//   (openInBrowser): a click on "Detay için tıklayınız." sends the item's own
//   link, a click on a link in the detail (or Enter on a focused one) sends
//   that link's href, and one click sends one address. Whatever else the
//   page's script asks for, timers after a click and clicks it makes itself
//   included, goes nowhere.
// - Only a person navigates: the view never leaves its page by itself;
//   refreshes, script-made navigations and forms the user did not submit are
//   dropped.
// - The page opens no dialog: alert, confirm, prompt and file choosers
//   return at once.
// - The desktop's selection holds only what the person selected: one a
//   page's script makes is taken back at once (SelectionGuard).
// - A renderer whose script stops answering is ended and the page shown again
//   by a fresh one: without script once that page is known to be the one
//   stuck, with script while it may have been the page before. A page whose
//   renderer dies is shown again, without script once it has crashed twice.
class PageView : public QWebEngineView, private WatchedPage {
    Q_OBJECT
public:
    PageView(ViewProfile *profile, QWidget *parent);
    ~PageView() override;
    // Shows an "about:" page: the text after the prefix, as HTML.
    void navigate(const QString &page);
    const QString &currentPage() const { return page_; }
    // Whether the page shown runs its script (off after a hang or crash).
    bool scriptRuns() const { return watchdog_.scriptRuns(); }
    // How long a page's script may go without answering; for tests.
    static void setHangTimeout(int ms);
    // How often the renderer has said which page it shows; for tests.
    int rendererAnswers() const { return watchdog_.answers(); }
    // Scrolls the page to there once it is loaded (now, if it is).
    void setScrollPosition(const QPoint &at);
    QPoint scrollPosition() const;

signals:
    // A web address a person chose in the page, for the desktop's browser.
    void openInBrowser(const QUrl &url);
    // The page was scrolled, once it stood where it was asked to.
    void scrolled(const QPoint &at);

public:
    // Called by the page with the engine's requests.
    bool acceptFromPage(const QUrl &url, int type, bool isMainFrame);
    void newWindowFromPage(const QUrl &url);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What the renderer watchdog asks of the page.
    void load(int serial, bool script) override;
    void askShownPage(std::function<void(int)> answer) override;
    bool endRenderer() override;
    void applyScroll();
    bool personJustActed() const;
    void fromClick(const QUrl &requested);

    ViewProfile *profile_;
    ItemWebPage *itemPage_ = nullptr;
    QString page_;
    // The view's one address: each page given replaces what it serves. The
    // engine keeps something for every address a view goes to that is not
    // the one it shows, for as long as the view lives, so a view that moved
    // to a new address per page grew with every alert.
    QUrl pageUrl_;
    // Which page given the renderer shows, as its isolated world says (the
    // address is the same for all of them), and whether it still answers.
    RendererWatchdog watchdog_ { *this };
    QElapsedTimer input_; // since the last left-button release or Enter in the view
    QString lastClick_; // the click that last sent an address
    bool loaded_ = false; // the page given last has finished loading
    std::optional<QPoint> pendingScroll_;
};

} // namespace pelkora
#endif
