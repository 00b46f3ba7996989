#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

class QIODevice;

namespace pelkora::link {

// The resident process and its window process speak in frames: a 32-bit
// big-endian length, then a CBOR array (type, two numbers, a text and a list
// of texts). CBOR because Qt's reader checks every length against the bytes
// that are really there, so a lying peer costs no memory. The window process opens with Hello carrying the protocol version;
// a peer that speaks another version, or sends a frame that does not parse,
// is cut off.
inline constexpr qint32 ProtocolVersion = 2;
// A page may hold a 4 MiB detail, escaped; nothing sound comes near this.
inline constexpr quint32 MaxFrameBytes = 64u << 20;

enum class Msg : quint8 {
    // resident -> windows
    SetupList = 1,
    SetRowCount, // a = rows, header row included
    SetCell, // a = row, b = column, text
    SetCurrentRow, // a
    SetScroll, // a = the list's scroll position
    Navigate, // text = page for the news window's pane
    SetIcon, // a = 0 ICON1, 1 ICON2
    ShowNews, // shown, centred the first time
    HideNews,
    RaiseNews, // forward, only if shown
    CloseNews, // for good: the program is ending
    ShowPopup, // text = page
    ClosePopup,
    ShowAbout,
    End, // close everything and exit
    Describe, // answered with Description
    Ping, // answered with Pong: the window process still runs its event loop
    PlaceNews, // a = x, b = y: where the news window was moved to, for its next showing
    // windows -> resident
    Hello = 64, // a = protocol version
    CloseRequested, // the news window was asked to close
    RowClicked, // a = row, 0 for the header
    CurrentRowChanged, // a
    ScrollChanged, // a
    PopupClosed,
    AboutClosed,
    OpenUrl, // a = the window (see Window), text = address a person clicked in its page
    Exposed, // a = which window first showed on screen, see Window
    Description, // a = shown windows (bits of Window), b = current row, text = pane's page,
                 // list = scroll, then the cells row by row
    Pong,
    NewsMoved, // a = x, b = y of the shown news window's frame
};

enum class Window : qint32 { News = 1, Popup = 2, About = 4 };

struct Message {
    Msg type {};
    qint32 a = 0;
    qint32 b = 0;
    QString text;
    QStringList list;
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
