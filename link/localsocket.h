#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

namespace pelkora::link {

// Where a local socket listens: a Linux abstract name, or a path (on Windows,
// a pipe name either way).
struct LocalAddress {
    QString name;
    bool abstract = false;
};

// A local stream socket: on Unix the system's own calls under a socket
// notifier, so the resident maps no network library while it waits; on
// Windows a named pipe. Writes are queued and go out from the event loop.
class LocalSocket : public QObject {
    Q_OBJECT
public:
    explicit LocalSocket(QObject *parent = nullptr);
    ~LocalSocket() override;

    // Connected at once or not at all (a local listener answers at once);
    // on failure, disconnected() follows from the event loop. Writes made
    // before go out once connected.
    void connectToServer(const LocalAddress &address);
    bool waitForConnected(int ms);
    bool isConnected() const;

    void write(const QByteArray &data);
    qint64 bytesToWrite() const;
    qint64 bytesAvailable() const;
    bool canReadLine() const;
    // A line with its newline, or its first maxSize bytes.
    QByteArray readLine(qint64 maxSize);
    QByteArray readAll();
    bool waitForBytesWritten(int ms);
    bool waitForReadyRead(int ms);

    // Closes once what is queued has gone out.
    void disconnectFromServer();
    // Closes now; what is queued is dropped.
    void abort();

    // The system's handle: a socket descriptor, or the pipe's HANDLE.
    qintptr descriptor() const;

signals:
    void readyRead();
    // Once, when a connected (or connecting) socket closes for any reason.
    void disconnected();

private:
    friend class LocalServer;
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Listens on a local address for the user who runs it.
class LocalServer : public QObject {
    Q_OBJECT
public:
    explicit LocalServer(QObject *parent = nullptr);
    ~LocalServer() override;

    // A path is made accessible to this user only.
    bool listen(const LocalAddress &address);
    bool isListening() const;
    void close();
    bool addressInUse() const;
    QString errorString() const;
    // The connection that came first, or nullptr; the caller owns it.
    LocalSocket *nextPendingConnection();
    // Removes what a dead listener left at a path.
    static bool removeServer(const QString &path);

signals:
    void newConnection();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace pelkora::link
