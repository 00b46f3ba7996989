// The local sockets under the link and the one-copy socket: frames far larger
// than the system's buffers, the last words before a close, a listener that
// is not there, and what a listener leaves at a path.
#include "link/localsocket.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace pelkora::link;

namespace {

LocalAddress uniqueName()
{
    return { QStringLiteral("pelkora-test-%1").arg(QRandomGenerator::system()->generate64(), 0, 16), true };
}

QByteArray pattern(qsizetype size, char seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(seed + i % 251);
    return data;
}

// A listener and one connection to it, accepted.
struct Pair {
    LocalServer server;
    LocalSocket client;
    std::unique_ptr<LocalSocket> accepted;
    bool open(const LocalAddress &address)
    {
        if (!server.listen(address))
            return false;
        client.connectToServer(address);
        if (!QTest::qWaitFor([&] { return (accepted.reset(server.nextPendingConnection()), accepted != nullptr); }))
            return false;
        return client.isConnected() && accepted->isConnected();
    }
};

} // namespace

class LocalSocketTest : public QObject {
    Q_OBJECT
private slots:
    void framesLargerThanTheBuffersGoBothWaysWhole();
    void lastWordsArriveBeforeTheClose();
    void nobodyListeningIsACloseFromTheEventLoop();
    void pathIsThisUsersAndOnlyASocketIsRemoved();
};

void LocalSocketTest::framesLargerThanTheBuffersGoBothWaysWhole()
{
    Pair p;
    QVERIFY(p.open(uniqueName()));
    // Both ends write at once, so neither can empty its queue before the
    // other has read: what the event loop sends out later must come whole.
    const QByteArray up = pattern(6 << 20, 'a'), down = pattern(6 << 20, 'z');
    QByteArray gotUp, gotDown;
    connect(p.accepted.get(), &LocalSocket::readyRead, this, [&] { gotUp += p.accepted->readAll(); });
    connect(&p.client, &LocalSocket::readyRead, this, [&] { gotDown += p.client.readAll(); });
    p.client.write(up);
    p.accepted->write(down);
    QVERIFY(p.client.bytesToWrite() > 0); // more than the socket takes at once
    QTRY_COMPARE_WITH_TIMEOUT(gotUp.size(), up.size(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(gotDown.size(), down.size(), 20000);
    QVERIFY(gotUp == up);
    QVERIFY(gotDown == down);
    QCOMPARE(p.client.bytesToWrite(), 0);
}

void LocalSocketTest::lastWordsArriveBeforeTheClose()
{
    Pair p;
    QVERIFY(p.open(uniqueName()));
    QSignalSpy clientGone(&p.client, &LocalSocket::disconnected);
    QSignalSpy serverGone(p.accepted.get(), &LocalSocket::disconnected);
    const QByteArray words = pattern(1 << 20, 'k') + "ok\n";
    p.accepted->write(words);
    p.accepted->disconnectFromServer();
    QByteArray got;
    connect(&p.client, &LocalSocket::readyRead, this, [&] { got += p.client.readAll(); });
    QTRY_COMPARE_WITH_TIMEOUT(clientGone.count(), 1, 20000);
    QCOMPARE(got, words); // all of it, before the close was told
    QCOMPARE(serverGone.count(), 1);
    QVERIFY(!p.client.isConnected());
    // Told once: a second close, or writes to a closed socket, tell nothing.
    p.client.abort();
    p.client.write("late");
    QVERIFY(!p.client.waitForBytesWritten(100));
    QCoreApplication::processEvents();
    QCOMPARE(clientGone.count(), 1);

    // The waiting calls of the one-copy socket's client.
    Pair q;
    QVERIFY(q.open(uniqueName()));
    q.client.write("open\n");
    QVERIFY(q.client.waitForBytesWritten(5000));
    QVERIFY(q.accepted->waitForReadyRead(5000));
    QVERIFY(q.accepted->canReadLine());
    QCOMPARE(q.accepted->readLine(3), QByteArray("ope"));
    QCOMPARE(q.accepted->readLine(64), QByteArray("n\n"));
    QVERIFY(!q.accepted->waitForReadyRead(50)); // nothing more came
}

void LocalSocketTest::nobodyListeningIsACloseFromTheEventLoop()
{
    LocalSocket socket;
    QSignalSpy gone(&socket, &LocalSocket::disconnected);
    socket.connectToServer(uniqueName());
    QVERIFY(!socket.isConnected());
    QVERIFY(!socket.waitForConnected(100));
    // Not from inside the call: its caller connects to the signal after it.
    QCOMPARE(gone.count(), 0);
    QTRY_COMPARE(gone.count(), 1);
    socket.write("x");
    QCOMPARE(socket.bytesToWrite(), 0);
}

void LocalSocketTest::pathIsThisUsersAndOnlyASocketIsRemoved()
{
#ifndef Q_OS_UNIX
    QSKIP("a named pipe has no path");
#else
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("sock");
    const mode_t old = ::umask(0);
    {
        LocalServer server;
        const bool listening = server.listen({ path });
        ::umask(old);
        QVERIFY(listening);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QVERIFY(S_ISSOCK(st.st_mode));
        QCOMPARE(int(st.st_mode & 077), 0);
        LocalServer second;
        QVERIFY(!second.listen({ path }));
        QVERIFY(second.addressInUse());
    }
    // What the listener left is removed; a file of someone else's is not.
    QVERIFY(LocalServer::removeServer(path));
    QVERIFY(!QFile::exists(path));
    QVERIFY(LocalServer::removeServer(path)); // nothing there: nothing to do
    const QString notes = dir.filePath("notes");
    QFile file(notes);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(!LocalServer::removeServer(notes));
    QVERIFY(QFile::exists(notes));
#endif
}

QTEST_GUILESS_MAIN(LocalSocketTest)
#include "test_localsocket.moc"
