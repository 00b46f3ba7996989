// Windows' address-change notification for the network, and its
// suspend/resume notification for the machine waking up.
#include "resident/connectivitywatch.h"

#include <QMetaObject>
#include <QPointer>
#include <QWinEventNotifier>

#define NOMINMAX
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

namespace pelkora {
namespace {

// DEVICE_NOTIFY_SUBSCRIBE_PARAMETERS and DEVICE_NOTIFY_CALLBACK, as Windows
// defines them (powerbase.h, which MinGW does not have).
struct SuspendResumeSubscription {
    // Windows reads this struct through a bare pointer, so member order and calling convention
    // must stay as they are.
    ULONG(CALLBACK *callback)(PVOID context, ULONG type, PVOID setting);
    PVOID context;
};
constexpr DWORD NotifyByCallback = 2;

} // namespace

struct ConnectivityWatch::Platform {
    // The system keeps this address while a notification is pending, so it must not move; Platform
    // stays put on the heap.
    OVERLAPPED overlapped {};
    HANDLE change = nullptr;
    QWinEventNotifier *notifier = nullptr;
    HPOWERNOTIFY power = nullptr;
    SuspendResumeSubscription subscription {};
    QPointer<ConnectivityWatch> owner;

    bool arm() // one notification per call
    {
        const DWORD result = NotifyAddrChange(&change, &overlapped);
        // ERROR_IO_PENDING is the usual answer here: the request is placed and the event will be
        // signalled later.
        return result == ERROR_IO_PENDING || result == NO_ERROR;
    }
    ~Platform()
    {
        if (power)
            UnregisterSuspendResumeNotification(power);
        if (overlapped.hEvent) {
            // The pending request names the event, so it is cancelled before the event is closed.
            CancelIPChangeNotify(&overlapped);
            CloseHandle(overlapped.hEvent);
        }
    }
    // On a system thread: handed to the owner's.
    static ULONG CALLBACK powerChanged(PVOID context, ULONG type, PVOID)
    {
        auto *self = static_cast<Platform *>(context);
        // One wake may bring both types, and returned() is then emitted twice.
        if (type == PBT_APMRESUMEAUTOMATIC || type == PBT_APMRESUMESUSPEND)
            QMetaObject::invokeMethod(self->owner.data(), "prepareForSleep", Qt::QueuedConnection, Q_ARG(bool, false));
        return 0;
    }
};

ConnectivityWatch::ConnectivityWatch(QObject *parent) : QObject(parent), platform_(std::make_unique<Platform>())
{
    Platform &p = *platform_;
    p.owner = this;
    // Auto-reset (the first FALSE), so nobody has to reset the event between changes.
    p.overlapped.hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (p.overlapped.hEvent && p.arm()) {
        p.notifier = new QWinEventNotifier(p.overlapped.hEvent, this);
        connect(p.notifier, &QWinEventNotifier::activated, this, [this] {
            // Armed again before the signal goes out, so that a change during the receivers' work
            // is still reported.
            platform_->arm();
            emit returned();
        });
    }
    p.subscription.callback = &Platform::powerChanged;
    p.subscription.context = &p;
    // The flag makes Windows take the first argument as a callback subscription, not as a window
    // handle.
    p.power = RegisterSuspendResumeNotification(&p.subscription, NotifyByCallback);
}

ConnectivityWatch::~ConnectivityWatch() = default;

void ConnectivityWatch::prepareForSleep(bool sleeping)
{
    if (!sleeping)
        emit returned();
}

} // namespace pelkora
