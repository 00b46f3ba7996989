#pragma once
#include <QByteArray>
#include <QCborMap>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelkora::link {

// The resident process and its window process speak in frames: a 32-bit
// big-endian length, then a CBOR map holding the type under "t" and the
// payload's named fields. CBOR because Qt's reader checks every length
// against the bytes that are really there, so a lying peer costs no memory.
// The window process opens with Hello carrying the protocol version; a peer
// that speaks another version, or sends a frame that does not parse, is cut
// off. A field of the wrong type reads as missing.
inline constexpr qint32 ProtocolVersion = 5;
// A page may hold a 4 MiB detail, escaped; nothing sound comes near this.
inline constexpr quint32 MaxFrameBytes = 64u << 20;
// The news list's columns: title, section, date, and one left empty; every
// row the link carries has that many cells.
inline constexpr int NewsColumns = 4;
// The list's rows as the old grid counted them, which the controller and the
// link speak: its header was row 0, so the first item is row 1. Qt's table
// and the link's rows list count their first item as 0.
inline constexpr int GridRow(int tableRow) { return tableRow + 1; }
inline constexpr int TableRow(int gridRow) { return gridRow - 1; }

enum class Msg : quint8 {
    // resident -> windows
    State = 1, // a WindowState: the whole value at the start, the changed fields after that
    RaiseNews, // forward, only if shown
    End, // close everything and exit
    Describe, // answered with Description
    Ping, // answered with Pong: the window process still runs its event loop
    // windows -> resident
    Hello = 64, // "version"
    CloseRequested, // the news window was asked to close
    RowClicked, // "row", 0 for the header
    CurrentRowChanged, // "row"
    ScrollChanged, // "value"
    NewsMoved, // "x", "y": the shown news window's frame
    PopupClosed,
    AboutClosed,
    OpenUrl, // "window" (see Window), "url": an address a person clicked in its page
    Exposed, // "window": first on screen after it was shown
    Description, // a WindowsDescription
    Pong,
    PopupMoved, // "x", "y": the shown popup's frame, moved by the person
    AboutMoved, // "x", "y": the shown about box's frame
    PageScrolled, // "window" (News or Popup), "x", "y": its pane's scroll position
    ListScrolledSideways, // "value"
    ColumnResized, // "column", "width"
};

enum class Window : qint32 { News = 1, Popup = 2, About = 4 };

struct Message {
    Msg type {};
    QCborMap fields;

    Message() = default;
    Message(Msg t) : type(t) { }
    // The named field as a 32-bit number or as text; nothing when it is
    // missing or of another type.
    std::optional<qint32> number(const char *name) const;
    std::optional<QString> text(const char *name) const;
    Message &with(const char *name, qint64 value);
    Message &with(const char *name, const QString &value);
    // A place or scroll position, as the fields "x" and "y".
    std::optional<QPoint> point() const;
    Message &with(const QPoint &at);
};

// What the windows show, held as one value by the resident process. A
// change carries only the fields it sets; the window process applies the
// whole value when it starts and every change after it with one function, so
// what it shows does not depend on whether it had to start.
// Everything the person can set in a window is here too, so a new window
// process shows the windows as the person left them.
struct WindowState {
    // The feed server's origin: the one host the pages may load from.
    std::optional<QString> feedOrigin;
    // The tray icon's centre on the desktop, where the platform tells it:
    // the windows show on its monitor.
    std::optional<QPoint> trayAt;
    std::optional<bool> listSetUp;
    std::optional<QList<int>> columnWidths; // as the person dragged them
    std::optional<QList<QStringList>> rows; // below the header, four cells each (as JoinRows on the link)
    std::optional<int> currentRow; // 1 is the first row below the header, 0 none
    std::optional<int> listScrollY; // the list's scroll position; -1: the current row in view
    std::optional<int> listScrollX; // the list's horizontal scroll position
    std::optional<QString> page; // the news window's pane
    std::optional<QPoint> paneScroll; // where its pane is scrolled to; (0, 0) for a new page
    std::optional<int> icon; // IconNumber: 0 ICON1, 1 ICON2
    std::optional<QPoint> newsPosition; // where the user last moved the news window
    std::optional<bool> newsShown; // true also asks to bring it forward
    std::optional<QString> popupPage;
    std::optional<QPoint> popupScroll; // as paneScroll, for the popup's pane
    // Where the person moved the open popup and about box (their frames);
    // forgotten when they close, so the next opening is placed anew.
    std::optional<QPoint> popupPosition;
    std::optional<bool> popupShown;
    std::optional<QPoint> aboutPosition;
    std::optional<bool> aboutShown;

    // Calls f(name, member) for each field, in the order a window applies them.
    template <typename F> static constexpr void forEachField(F &&f)
    {
        f("feedOrigin", &WindowState::feedOrigin);
        f("trayAt", &WindowState::trayAt);
        f("listSetUp", &WindowState::listSetUp);
        f("columnWidths", &WindowState::columnWidths);
        f("rows", &WindowState::rows);
        f("currentRow", &WindowState::currentRow);
        f("listScrollY", &WindowState::listScrollY);
        f("listScrollX", &WindowState::listScrollX);
        f("page", &WindowState::page);
        f("paneScroll", &WindowState::paneScroll);
        f("icon", &WindowState::icon);
        f("newsPosition", &WindowState::newsPosition);
        f("newsShown", &WindowState::newsShown);
        f("popupPage", &WindowState::popupPage);
        f("popupScroll", &WindowState::popupScroll);
        f("popupPosition", &WindowState::popupPosition);
        f("popupShown", &WindowState::popupShown);
        f("aboutPosition", &WindowState::aboutPosition);
        f("aboutShown", &WindowState::aboutShown);
    }

    static constexpr int fieldCount()
    {
        int n = 0;
        forEachField([&n](const char *, auto) { ++n; });
        return n;
    }

    // Takes every field the change sets.
    void merge(const WindowState &change);
    // A window closed (the popup or the about box): it is not shown, and
    // where the person put it (and the popup's pane scroll) is forgotten, so
    // its next opening is placed anew. Both processes keep this rule by
    // calling it, the resident for its value, the window process for its copy.
    void closed(Window window);
    bool empty() const;
    Message message() const;
    // Nothing when a field has the wrong type or a row not four cells.
    static std::optional<WindowState> read(const Message &m);
    bool operator==(const WindowState &) const = default;
};

// The list travels as one text: cells joined by UNIT SEPARATOR, rows by
// RECORD SEPARATOR. Neither can be in a cell: XML allows no such character,
// and JoinRows drops them. One string is far cheaper to encode and read than
// a container per row and a value per cell.
inline constexpr QChar CellSeparator = QChar(0x1F);
inline constexpr QChar RowSeparator = QChar(0x1E);
QString JoinRows(const QList<QStringList> &rows);
// Nothing unless every row has four cells.
std::optional<QList<QStringList>> SplitRows(const QString &joined);

// The window process's own account of what it shows (tests, diagnostics).
struct WindowsDescription {
    int windows = 0; // bits of Window
    int currentRow = 0;
    int scroll = 0;
    QString page;
    QString popupPage;
    QStringList cells; // row by row, the header not counted

    Message message() const;
    static std::optional<WindowsDescription> read(const Message &m);
};

QByteArray Encode(const Message &m);

// Collects frames from a stream of bytes, however they are cut.
class FrameReader {
public:
    // Adds bytes; false once the stream is broken (then it stays broken).
    bool feed(const QByteArray &bytes);
    // The next whole message, if one is in.
    std::optional<Message> next();
    bool broken() const { return broken_; }

private:
    QByteArray buffer_;
    qsizetype offset_ = 0;
    bool broken_ = false;
};

} // namespace pelkora::link
