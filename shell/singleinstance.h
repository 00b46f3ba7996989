#pragma once
#include <QLocalServer>
#include <QObject>
#include <QString>

namespace pelkora {

// One running copy per desktop session. The first copy listens on a local
// socket named for the user and the display; a later start hands the open
// command over to it and ends. On Linux the socket lives in the abstract
// namespace, so nothing is written and a copy that died leaves nothing that
// blocks the next start; on Windows it is a named pipe.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QObject *parent = nullptr);
    // The name for this session, from the user and the display.
    static QString SessionName();
    // True when a running copy took the open command: this one then ends.
    bool handOver();
    // Becomes the running copy; false when that fails (the program runs anyway).
    bool listen();
    // Stops being the running copy: after the exit command a new start runs anew.
    void close() { server_.close(); }

signals:
    void openRequested();

private:
    QLocalServer server_;
};

} // namespace pelkora
