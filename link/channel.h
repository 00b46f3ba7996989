#pragma once
#include "link/message.h"

#include <QObject>

namespace pelkora::link {

class LocalSocket;

// One end of the link: frames out, messages in. A peer that breaks the frame
// format is cut off.
class Channel : public QObject {
    Q_OBJECT
public:
    // Takes the socket, connected or connecting.
    explicit Channel(LocalSocket *socket, QObject *parent = nullptr);
    ~Channel() override;
    void send(const Message &m);
    // Writes what is queued, waiting at most the given time (for the last words before exit).
    void flush(int ms);
    void close();

signals:
    void received(const pelkora::link::Message &m);
    void closed();

private:
    void readAll();
    LocalSocket *socket_;
    FrameReader reader_;
    bool closed_ = false;
};

} // namespace pelkora::link
