#pragma once
// Test doubles for the controller's ports: they record what the controller
// asks of the windows, and let the test decide when a fetch ends and how.
#include "controller/controller.h"
#include "feed/readfetched.h"

#include <QStringList>

#include <deque>
#include <vector>

namespace pelkora::test {

// Stores the interval without ever firing; tests call the controller's timer handlers themselves.
struct FakeTimer : Timer {
    int value = 0;
    void setInterval(int ms) override { value = ms; }
    int interval() const override { return value; }
};

struct FakeFetch : FetchPort {
    struct Pending {
        Document which;
        std::function<void(const FetchOutcome &)> done;
    };
    std::deque<Pending> pending;
    std::vector<Document> started;
    int abandoned = 0;
    bool fetch(Document which, std::function<void(const FetchOutcome &)> done) override
    {
        if (!pending.empty())
            return false;
        started.push_back(which);
        pending.push_back({ which, std::move(done) });
        return true;
    }
    void abandon() override
    {
        ++abandoned;
        pending.clear();
    }
    // Ends the waiting fetch with this outcome, its body read as the
    // document asked for, as the fetch program reads it.
    void complete(const FetchOutcome &outcome)
    {
        Pending p = std::move(pending.front());
        pending.pop_front();
        p.done(ReadFetched(outcome, p.which == Document::News ? ReadAs::NewsDocument : ReadAs::StatusDocument));
    }
};

struct FakeShell : ShellPort {
    Controller *controller = nullptr;
    QStringList log; // order of the calls that matter
    int rowCount = 2;
    int current = 0;
    QString detail;
    int detailNavigations = 0;
    bool windowVisible = false;
    bool windowClosed = false;
    Icon windowIcon = Icon::ICON1;
    Icon trayIcon = Icon::ICON1;
    bool trayPresent = false;
    int trayUpdates = 0;
    bool popupOpen = false;
    QString popupPage;
    int popupOpens = 0;
    int forwards = 0;

    std::vector<QStringList> cells; // row r at r - 1: title, section, date

    void setRowCount(int rows) override
    {
        // The count includes the header row, which has no cells: 4 rows give 3 entries, for rows 1
        // to 3. Old texts are discarded.
        rowCount = rows;
        cells.assign(static_cast<std::size_t>(std::max(rows - 1, 0)), QStringList { {}, {}, {} });
    }
    void setCell(int row, int column, const QString &text) override
    {
        cells.at(static_cast<std::size_t>(row - 1))[column] = text;
    }
    void setupList() override { log << "setupList"; }
    // A current row beyond the list reads as 0, but the stored value stays: with current 3, 2 rows
    // give 0 and 4 rows give 3 again.
    int currentRow() const override { return current < rowCount ? current : 0; }
    void setCurrentRow(int row) override
    {
        if (row < rowCount)
            current = row;
    }
    void navigateDetail(const QString &page) override
    {
        detail = page;
        ++detailNavigations;
    }
    void startupFinished() override
    {
        log << "shown";
        windowVisible = true;
    }
    void showNewsWindow() override { windowVisible = true; }
    void hideNewsWindow() override { windowVisible = false; }
    void closeNewsWindow() override
    {
        log << "close";
        // The controller decides: if Form_Unload() returns false, the window stays as it was.
        if (controller->Form_Unload()) {
            windowClosed = true;
            windowVisible = false;
        }
    }
    void bringNewsWindowForward() override { ++forwards; }
    void setWindowIcon(Icon icon) override { windowIcon = icon; }
    void trayInstall() override
    {
        log << "trayInstall";
        trayPresent = true;
        // The tray takes the window's icon at this moment; later changes show only after
        // trayUpdate().
        trayIcon = windowIcon;
    }
    void trayUpdate() override
    {
        ++trayUpdates;
        if (trayPresent)
            trayIcon = windowIcon;
    }
    void trayDelete() override
    {
        log << "trayDelete";
        trayPresent = false;
    }
    bool popupVisible() const override { return popupOpen; }
    void showPopup(const QString &page) override
    {
        popupOpen = true;
        popupPage = page;
        ++popupOpens;
    }
    void closePopup() override
    {
        // Closing a closed popup does nothing, so Form2_Unload() runs once per closing. The flag
        // is cleared first, so the controller already sees the popup as gone.
        if (!popupOpen)
            return;
        popupOpen = false;
        controller->Form2_Unload();
    }
};

// Items are numbered from 1, each in its own tag: a count of 2 gives KonuSira1 and KonuSira2, and
// 0 gives only the count element.
inline QByteArray NewsXml(int count)
{
    QByteArray xml = "<Values><KonuSayisi>" + QByteArray::number(count) + "</KonuSayisi>";
    for (int n = 1; n <= count; ++n) {
        const QByteArray tag = "KonuSira" + QByteArray::number(n);
        xml += "<" + tag + "><KonuPath>http://h/" + QByteArray::number(n) + "</KonuPath><KonuBaslik>Haber "
            + QByteArray::number(n) + "</KonuBaslik><KonuDetay>Detay " + QByteArray::number(n) + "</KonuDetay></" + tag
            + ">";
    }
    return xml + "</Values>";
}

inline QByteArray StatusXml(qint64 counter)
{
    return "<Values><DataChangeStatus>" + QByteArray::number(counter) + "</DataChangeStatus></Values>";
}

// A controller with its doubles, started and past its startup fetch.
struct Rig {
    FakeShell shell;
    FakeTimer timer1, timer2;
    FakeFetch fetch;
    Controller controller;
    explicit Rig(Intervals intervals = {}) : controller(shell, timer1, timer2, fetch, intervals)
    {
        shell.controller = &controller;
    }

    void startUp(const FetchOutcome &news)
    {
        controller.Form_Load();
        fetch.complete(news);
    }
    void startUp(int items = 3) { startUp({ NewsXml(items), {} }); }
    // Ticks the poll timer until a status fetch starts (at most five ticks).
    bool tickToCheck()
    {
        for (int i = 0; i < 5 && fetch.pending.empty(); ++i)
            controller.Timer1_Timer();
        return !fetch.pending.empty() && fetch.pending.front().which == Document::Status;
    }
    // Whether the next status check comes on the fifth poll tick from now,
    // and none before it.
    bool checksOnFifthTick()
    {
        const std::size_t before = fetch.started.size();
        for (int i = 0; i < 4; ++i)
            controller.Timer1_Timer();
        if (fetch.started.size() != before)
            return false;
        controller.Timer1_Timer();
        return fetch.started.size() == before + 1 && fetch.started.back() == Document::Status;
    }
    // One whole check that finds the counter and, if asked, the news.
    void check(qint64 counter, int items = 3)
    {
        tickToCheck();
        fetch.complete({ StatusXml(counter), {} });
        if (!fetch.pending.empty())
            fetch.complete({ NewsXml(items), {} });
    }
};

} // namespace pelkora::test
