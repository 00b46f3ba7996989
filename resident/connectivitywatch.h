#pragma once
#include <QObject>

#include <memory>

namespace pelkora {

// Tells when the machine may have come back to the network: an interface
// came up, an address or a default route arrived, or the machine woke from
// sleep. Said as it happens, however often; the controller decides what a
// check is worth (at most one early check a minute). One file per platform.
class ConnectivityWatch : public QObject {
    Q_OBJECT
public:
    explicit ConnectivityWatch(QObject *parent = nullptr);
    ~ConnectivityWatch() override;

signals:
    void returned();

private slots:
    void prepareForSleep(bool sleeping); // logind's signal

private:
    struct Platform;
    std::unique_ptr<Platform> platform_;
};

} // namespace pelkora
