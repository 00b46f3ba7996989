#pragma once
#include "common/icon.h"
#include "feed/fetchoutcome.h"
#include "feed/newsfeed.h"

#include <QString>

#include <functional>

namespace pelkora {

enum class Document { News, Status };

// A timer in the sense the controller speaks: interval 0 is stopped; a
// non-zero interval (re)starts it, first tick one full interval later.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void setInterval(int ms) = 0;
    virtual int interval() const = 0;
};

// How the controller reaches the feed server: one fetch at a time, the
// outcome delivered once the fetch's wait is over.
class FetchPort {
public:
    virtual ~FetchPort() = default;
    virtual bool fetch(Document which, std::function<void(const FetchOutcome &)> done) = 0;
    virtual void abandon() = 0;
};

// The windows and the tray, as the controller drives them. Rows are counted
// as the news list shows them: the header row 0, the newest item in row 1.
class ShellPort : public ListSink {
public:
    // News window
    virtual void setupList() = 0;
    virtual int currentRow() const = 0;
    virtual void setCurrentRow(int row) = 0;
    virtual void navigateDetail(const QString &page) = 0;
    virtual void startupFinished() = 0; // first showing, centred
    virtual void showNewsWindow() = 0;
    virtual void hideNewsWindow() = 0;
    virtual void closeNewsWindow() = 0; // its close request comes back as Form_Unload
    virtual void bringNewsWindowForward() = 0;
    virtual void setWindowIcon(Icon icon) = 0;
    // Tray: always shows the news window's icon of the last update.
    virtual void trayInstall() = 0;
    virtual void trayUpdate() = 0;
    virtual void trayDelete() = 0;
    // Alert popup: its closing comes back as Form2_Unload.
    virtual bool popupVisible() const = 0;
    virtual void showPopup(const QString &page) = 0;
    virtual void closePopup() = 0;
};

} // namespace pelkora
