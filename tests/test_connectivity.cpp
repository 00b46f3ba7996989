// What tells the resident program that the network or the machine is back:
// the kernel's routing messages in a private network namespace (a veth pair
// of its own), and logind's PrepareForSleep on a private system bus.
#include "resident/connectivitywatch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace pelkora;

namespace {

bool ip(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("ip"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

class ConnectivityTest : public QObject {
    Q_OBJECT
public slots:
    void marked() { ++marks_; } // not a test: public
private slots:
    void initTestCase();
    void cleanupTestCase();
    void networkChanges_data();
    void networkChanges();
    void wakingUp_data();
    void wakingUp();

private:
    QProcess bus_;
    QString busAddress_;
    int marks_ = 0;
};

void ConnectivityTest::initTestCase()
{
    // A bus of the test's own stands for the system bus: logind's name on it
    // is whoever the test lets take it.
    bus_.start(QStringLiteral("dbus-daemon"), { "--session", "--nofork", "--print-address=1" });
    QVERIFY(bus_.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(bus_.canReadLine(), 10000);
    busAddress_ = QString::fromLatin1(bus_.readLine().trimmed());
    QVERIFY(!busAddress_.isEmpty());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress_.toLatin1());
    QVERIFY2(ip({ "link", "add", "pk0", "type", "veth", "peer", "name", "pk1" }), "no veth pair (privatenet.sh)");
    // No IPv6 link-local address of its own, which would come seconds
    // after the link and count as a change of a later row.
    QVERIFY(ip({ "link", "set", "pk0", "addrgenmode", "none" }));
    QVERIFY(ip({ "link", "set", "pk1", "addrgenmode", "none" }));
    QVERIFY(ip({ "link", "set", "pk1", "up" })); // a veth end carries only with its peer up
}

void ConnectivityTest::cleanupTestCase()
{
    ip({ "link", "del", "pk0" });
    bus_.kill();
    bus_.waitForFinished();
}

void ConnectivityTest::networkChanges_data()
{
    QTest::addColumn<QStringList>("change");
    QTest::addColumn<bool>("back");
    // In this order: each row starts where the one before left the pair.
    QTest::newRow("the link comes up") << QStringList { "link", "set", "pk0", "up" } << true;
    QTest::newRow("an address") << QStringList { "addr", "add", "10.77.0.1/24", "dev", "pk0" } << true;
    QTest::newRow("a default route") << QStringList { "route", "add", "default", "via", "10.77.0.2" } << true;
    QTest::newRow("the route goes") << QStringList { "route", "del", "default" } << false;
    QTest::newRow("the address goes") << QStringList { "addr", "del", "10.77.0.1/24", "dev", "pk0" } << false;
    QTest::newRow("the link goes down") << QStringList { "link", "set", "pk0", "down" } << false;
}

// The kernel tells every listener of a change before the command that made
// it returns, so a watch that has heard nothing once its socket was read
// has been told nothing that counts. Only a link's carrier comes later.
void ConnectivityTest::networkChanges()
{
    QFETCH(QStringList, change);
    QFETCH(bool, back);
    ConnectivityWatch watch;
    QSignalSpy returned(&watch, &ConnectivityWatch::returned);
    QVERIFY(ip(change));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    if (back)
        QTRY_VERIFY_WITH_TIMEOUT(returned.count() > 0, 10000);
    else
        QCOMPARE(returned.count(), 0);
}

void ConnectivityTest::wakingUp_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<bool>("sleeping");
    QTest::addColumn<bool>("back");
    QTest::newRow("logind: woken") << "login1" << false << true;
    QTest::newRow("logind: going to sleep") << "login1" << true << false;
    QTest::newRow("another program, in logind's words") << "other" << false << false;
}

void ConnectivityTest::wakingUp()
{
    QFETCH(QString, sender);
    QFETCH(bool, sleeping);
    QFETCH(bool, back);
    QDBusConnection login1 = QDBusConnection::connectToBus(busAddress_, QStringLiteral("login1"));
    QDBusConnection other = QDBusConnection::connectToBus(busAddress_, QStringLiteral("other"));
    QVERIFY(login1.isConnected() && other.isConnected());
    QVERIFY(login1.registerService(QStringLiteral("org.freedesktop.login1")));
    ConnectivityWatch watch;
    QSignalSpy returned(&watch, &ConnectivityWatch::returned);
    auto say = [](QDBusConnection &from, bool asleep) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
        signal << asleep;
        return from.send(signal);
    };
    // The row's signal, then a marker on the same connection the watch
    // listens on: the bus hands the watch's connection its messages in the
    // order it routed them (the row's sender's own round trip first), and
    // the connection dispatches them in that order, so once the marker has
    // come, so has the row's signal.
    QDBusConnection from = sender == u"login1" ? login1 : other;
    QVERIFY(say(from, sleeping));
    const QDBusMessage ping = from.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    QCOMPARE(ping.type(), QDBusMessage::ReplyMessage);
    QVERIFY(QDBusConnection::systemBus().connect(
        QString(), QStringLiteral("/test"), QStringLiteral("test.Marker"), QStringLiteral("Mark"), this, SLOT(marked())));
    // The match for the marker reaches the bus on the connection's own
    // thread, maybe after a first marker was routed: sent again until one
    // comes (any marker comes after the row's signal).
    const int marks = marks_;
    QVERIFY(QTest::qWaitFor(
        [&] {
            other.send(QDBusMessage::createSignal(QStringLiteral("/test"), QStringLiteral("test.Marker"), QStringLiteral("Mark")));
            return QTest::qWaitFor([&] { return marks_ > marks; }, 500);
        },
        30000));
    QCOMPARE(returned.count(), back ? 1 : 0);
    QDBusConnection::systemBus().disconnect(
        QString(), QStringLiteral("/test"), QStringLiteral("test.Marker"), QStringLiteral("Mark"), this, SLOT(marked()));
    login1.unregisterService(QStringLiteral("org.freedesktop.login1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("login1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("other"));
}

QTEST_GUILESS_MAIN(ConnectivityTest)
#include "test_connectivity.moc"
