// The running copy's answers to a later start: the answer reaches the asker
// before anything of the copy's ending happens.
#include "resident/singleinstance.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace pelkora;

class OneCopyTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void answersComeBeforeTheCopyActs_data();
    void answersComeBeforeTheCopyActs();

private:
    QTemporaryDir runtime_;
};

void OneCopyTest::initTestCase()
{
    // A runtime directory of this test's own, as a session gives one.
    QVERIFY(runtime_.isValid());
    QVERIFY(QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
}

void OneCopyTest::answersComeBeforeTheCopyActs_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("quit");
    QTest::newRow("open") << QByteArray("pelkora/1 open\n") << false;
    QTest::newRow("quit") << QByteArray("pelkora/1 quit\n") << true;
}

// An installer's quit ends the copy only once the asker has read "ok" and
// gone: where a pipe's server closes first (Windows), what the asker has not
// read yet is dropped, and an installer told that no copy ran starts none.
void OneCopyTest::answersComeBeforeTheCopyActs()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, quit);
    SingleInstance running;
    QCOMPARE(running.claim(), SingleInstance::Claim::Running);
    QSignalSpy opened(&running, &SingleInstance::openRequested);
    QSignalSpy quitting(&running, &SingleInstance::quitRequested);
    const QString path = SingleInstance::PrivatePath();
    const link::LocalAddress address
        = path.isEmpty() ? link::LocalAddress { SingleInstance::SessionName(0), true } : link::LocalAddress { path };
    auto asker = std::make_unique<link::LocalSocket>();
    asker->connectToServer(address);
    QVERIFY(asker->waitForConnected(5000));
    asker->write(request);
    QTRY_VERIFY(asker->canReadLine());
    QCOMPARE(asker->readLine(64), QByteArray("ok\n"));
    if (!quit) {
        QTRY_COMPARE(opened.count(), 1);
        return;
    }
    // Answered, and still running while the asker is there.
    QCoreApplication::processEvents();
    QCOMPARE(quitting.count(), 0);
    QVERIFY(asker->isConnected());
    asker.reset();
    QTRY_COMPARE(quitting.count(), 1);
    QCOMPARE(opened.count(), 0);
}

QTEST_GUILESS_MAIN(OneCopyTest)
#include "test_onecopy.moc"
