// The kernel's routing messages (netlink) for the network, logind's
// PrepareForSleep for the machine waking up.
#include "resident/connectivitywatch.h"

#include <QDBusConnection>
#include <QSocketNotifier>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace pelkora {

struct ConnectivityWatch::Platform {
    int socket = -1;
    QSocketNotifier *notifier = nullptr;
    ~Platform()
    {
        if (socket >= 0)
            ::close(socket);
    }
};

namespace {

// Whether a batch of routing messages holds one that means "back": a link
// that is up and carries, a new address, or a new default route.
bool meansReturn(const char *data, ssize_t length)
{
    bool back = false;
    for (auto *h = reinterpret_cast<const nlmsghdr *>(data); NLMSG_OK(h, static_cast<unsigned>(length));
         h = NLMSG_NEXT(h, length)) {
        switch (h->nlmsg_type) {
        case RTM_NEWLINK: {
            const auto *info = static_cast<const ifinfomsg *>(NLMSG_DATA(h));
            back |= (info->ifi_flags & IFF_UP) && (info->ifi_flags & IFF_RUNNING);
            break;
        }
        case RTM_NEWADDR:
            back = true;
            break;
        case RTM_NEWROUTE: {
            const auto *route = static_cast<const rtmsg *>(NLMSG_DATA(h));
            back |= route->rtm_dst_len == 0 && route->rtm_table == RT_TABLE_MAIN;
            break;
        }
        default:
            break;
        }
    }
    return back;
}

} // namespace

ConnectivityWatch::ConnectivityWatch(QObject *parent) : QObject(parent), platform_(std::make_unique<Platform>())
{
    const int s = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    sockaddr_nl address {};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        platform_->socket = s;
        platform_->notifier = new QSocketNotifier(s, QSocketNotifier::Read, this);
        connect(platform_->notifier, &QSocketNotifier::activated, this, [this] {
            // Everything waiting is read; one signal for the lot.
            alignas(nlmsghdr) char buffer[16384];
            bool back = false;
            for (;;) {
                const ssize_t n = ::recv(platform_->socket, buffer, sizeof buffer, 0);
                if (n > 0) {
                    back |= meansReturn(buffer, n);
                    continue;
                }
                // ENOBUFS: messages were lost while we were away, which is
                // itself a change worth a look.
                back |= n < 0 && errno == ENOBUFS;
                if (n < 0 && (errno == EINTR || errno == ENOBUFS))
                    continue;
                break;
            }
            if (back)
                emit returned();
        });
    } else if (s >= 0) {
        ::close(s);
    }
    // The session's own bus is not asked: only logind, on the system bus,
    // may say that the machine woke (its name is checked by the match).
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"),
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
        QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
}

ConnectivityWatch::~ConnectivityWatch() = default;

void ConnectivityWatch::prepareForSleep(bool sleeping)
{
    if (!sleeping)
        emit returned();
}

} // namespace pelkora
