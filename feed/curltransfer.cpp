/*
 * Runs one http or https download at a time on the Qt event loop through curl's multi interface:
 * curl names the sockets and the timeout it waits for, notifiers and one timer bring those events
 * to drive, and collect picks up the finished request. A clock started in start covers the whole
 * transfer; each redirect is a new request, a hop, made by startHop and judged by finishHop.
 * Outcomes leave through finish, which clears the state before it calls the callback, while cancel
 * clears it and calls nobody. The members are shared without a lock, so one thread must do all of
 * this.
 */
#include "feed/curltransfer.h"

#include "feed/readfetched.h"

#include "common/weburl.h"

#include <QSocketNotifier>

#include <curl/curl.h>

#include <mutex>

namespace pelkora {
namespace {

void initCurlOnce()
{
    // Global set-up belongs to the whole process, so it runs once however many transfers are made,
    // even from several threads.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QString notInTime()
{
    return QStringLiteral("download not finished within the wait");
}

} // namespace

// The notifiers curl asked for on one socket. Deleted later: curl may drop a
// socket from inside that socket's own notification.
struct CurlTransfer::Watch {
    QSocketNotifier *read = nullptr;
    QSocketNotifier *write = nullptr;
    ~Watch()
    {
        for (QSocketNotifier *n : { read, write }) {
            if (n) {
                // Disabled at once, because deletion waits for the event loop and the notifier
                // could still fire for a socket curl has let go.
                n->setEnabled(false);
                n->deleteLater();
            }
        }
    }
};

struct CurlCallbacks {
    static int socket(CURL *, curl_socket_t s, int what, void *self, void *)
    {
        static_cast<CurlTransfer *>(self)->watchSocket(static_cast<qintptr>(s), what);
        return 0;
    }
    static int timer(CURLM *, long timeoutMs, void *self)
    {
        auto *t = static_cast<CurlTransfer *>(self);
        // A negative timeout is curl's way of saying it needs no timer; 0 fires on the next pass
        // of the event loop, not inside this callback.
        if (timeoutMs < 0)
            t->timer_.stop();
        else
            t->timer_.start(static_cast<int>(timeoutMs));
        return 0;
    }
    static std::size_t body(char *data, std::size_t size, std::size_t count, void *self)
    {
        auto *t = static_cast<CurlTransfer *>(self);
        const std::size_t n = size * count;
        // Checked before the piece is stored: with a limit of 1000 and 900 bytes held, a piece of
        // 200 is refused whole, while one of 100 still fits.
        if (static_cast<std::size_t>(t->body_.size()) + n > t->limits_.maxBody) {
            t->failure_ = QStringLiteral("body larger than %1 bytes").arg(t->limits_.maxBody);
            return 0; // ends the transfer
        }
        t->body_.append(data, static_cast<qsizetype>(n));
        return n;
    }
    static std::size_t header(char *, std::size_t size, std::size_t count, void *self)
    {
        auto *t = static_cast<CurlTransfer *>(self);
        const std::size_t n = size * count;
        // Counts all header lines of a hop together, not each one alone; startHop sets the sum
        // back to 0.
        t->headerBytes_ += n;
        if (t->headerBytes_ > t->limits_.maxHeader) {
            t->failure_ = QStringLiteral("header larger than %1 bytes").arg(t->limits_.maxHeader);
            return 0;
        }
        return n;
    }
};

CurlTransfer::CurlTransfer(QObject *parent) : Transfer(parent)
{
    initCurlOnce();
    multi_ = curl_multi_init();
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlCallbacks::socket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlCallbacks::timer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    // Single shot, since curl asks again through its timer callback whenever it wants another
    // timeout.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { drive(CURL_SOCKET_TIMEOUT, 0); });
}

CurlTransfer::~CurlTransfer()
{
    // The order matters: the request leaves the multi handle before that is cleaned up, and the
    // header list goes last because curl uses it without copying it.
    cancel();
    watches_.clear();
    curl_multi_cleanup(multi_);
    curl_slist_free_all(static_cast<curl_slist *>(headers_));
}

bool CurlTransfer::start(const QUrl &url, const TransferLimits &limits, Done done)
{
    // A refusal here returns false and never calls done. Once past it the answer is true, even for
    // a bad address, whose failure reaches done before start returns.
    if (running() || !done)
        return false;
    limits_ = limits;
    done_ = std::move(done);
    redirects_ = 0;
    failure_.clear();
    clock_.start();
    if (!IsWebUrl(url)) {
        finish({ {}, QStringLiteral("not an http or https address") });
        return true;
    }
    startHop(url);
    return true;
}

bool CurlTransfer::startHop(const QUrl &url)
{
    // Redirects share one time limit: of 30000 ms in total, a first hop that took 12000 leaves
    // 18000 for the second.
    const auto left = limits_.total - std::chrono::milliseconds(clock_.elapsed());
    if (left.count() <= 0) {
        finish({ {}, notInTime() });
        return false;
    }
    hopUrl_ = url;
    // Whatever a redirect's own answer carried must not end up in the final body or count against
    // the next hop's limits.
    body_.clear();
    headerBytes_ = 0;
    errorText_[0] = 0;

    CURL *easy = curl_easy_init();
    easy_ = easy;
    const QByteArray address = url.toEncoded();
    curl_easy_setopt(easy, CURLOPT_URL, address.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L); // each hop is checked here
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    // Ends a request early when the server announces too large a size; a body of unannounced
    // length is caught by the body callback.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits_.maxBody));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A name lookup that never answers is left to end on its own thread:
    // cleaning up would otherwise wait for it, and so would the event loop.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    route_ = ProxyFor(url);
    // The route is decided here, so curl reads no proxy variable of its own.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    if (route_.direct()) {
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
    } else {
        // The name and password are taken out of the address and passed decoded on their own, so
        // special characters in them need no escaping.
        const QByteArray proxy = route_.proxy.adjusted(QUrl::RemoveUserInfo).toEncoded();
        curl_easy_setopt(easy, CURLOPT_PROXY, proxy.constData());
        const QByteArray user = route_.proxy.userName(QUrl::FullyDecoded).toUtf8();
        const QByteArray password = route_.proxy.password(QUrl::FullyDecoded).toUtf8();
        if (!user.isEmpty()) {
            curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, user.constData());
            curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, password.constData());
            curl_easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
        } else {
            // No name given: only what the system holds for the user (a
            // Kerberos ticket; on Windows the logged-on user's credentials).
            curl_easy_setopt(easy, CURLOPT_PROXYUSERPWD, ":");
#ifdef _WIN32
            curl_easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_NEGOTIATE | CURLAUTH_NTLM);
#else
            curl_easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_NEGOTIATE);
#endif
        }
    }
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Pelkora");
    // curl writes into this member while the request lives, so the buffer must outlast the handle.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText_);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlCallbacks::body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlCallbacks::header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    // Plain bodies only, so the size limit holds for what is read.
    if (!headers_)
        headers_ = curl_slist_append(nullptr, "Accept-Encoding: identity");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, static_cast<curl_slist *>(headers_));
    // The request moves on from the event loop: adding the handle makes curl ask for its timer,
    // and that timeout enters drive.
    curl_multi_add_handle(multi_, easy);
    return true;
}

void CurlTransfer::watchSocket(qintptr socket, int what)
{
    if (what == CURL_POLL_REMOVE) {
        watches_.erase(socket);
        return;
    }
    auto &watch = watches_[socket];
    if (!watch)
        watch = std::make_unique<Watch>();
    // A notifier is made when first wanted and afterwards only switched: going from
    // CURL_POLL_INOUT to CURL_POLL_IN leaves the write notifier in place but disabled.
    auto ensure = [&](QSocketNotifier *&n, QSocketNotifier::Type type, int event, bool wanted) {
        if (wanted && !n) {
            n = new QSocketNotifier(socket, type, this);
            connect(n, &QSocketNotifier::activated, this, [this, socket, event] { drive(socket, event); });
        }
        if (n)
            n->setEnabled(wanted);
    };
    ensure(watch->read, QSocketNotifier::Read, CURL_CSELECT_IN, what == CURL_POLL_IN || what == CURL_POLL_INOUT);
    ensure(watch->write, QSocketNotifier::Write, CURL_CSELECT_OUT, what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
}

void CurlTransfer::drive(qintptr socket, int events)
{
    // A notification or timeout may still arrive after the request was dropped.
    if (!easy_)
        return;
    int running = 0;
    curl_multi_socket_action(multi_, static_cast<curl_socket_t>(socket), events, &running);
    collect();
}

void CurlTransfer::collect()
{
    int left = 0;
    while (CURLMsg *msg = curl_multi_info_read(multi_, &left)) {
        // The result is passed on by value, because the message dies when finishHop removes the
        // handle.
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) {
            finishHop(msg->data.result);
            return; // the handle and its messages are gone
        }
    }
}

void CurlTransfer::finishHop(int code)
{
    CURL *easy = easy_;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    const char *location = nullptr;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
    // The redirect address is text owned by the handle, so it is copied into a QUrl before
    // dropEasy; curl has already made it absolute.
    const QUrl next = location ? QUrl::fromEncoded(QByteArray(location)) : QUrl();
    long connectCode = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);

    // The first cause found wins: a limit noted by the callbacks, then the proxy, then curl's own
    // code, and only then the redirect or HTTP status. Without this order an oversized body would
    // be reported as a mere write error.
    QString failure = failure_;
    bool proxyFailed = false;
    if (failure.isEmpty() && !route_.direct()) {
        failure = proxyFailure(code, status, connectCode);
        proxyFailed = !failure.isEmpty();
    }
    if (code != CURLE_OK && failure.isEmpty()) {
        if (code == CURLE_OPERATION_TIMEDOUT)
            failure = notInTime();
        else if (code == CURLE_OUT_OF_MEMORY) // how curl refuses a header line over its 100 KiB
            failure = QStringLiteral("header line too long (or out of memory)");
        else if (code == CURLE_FILESIZE_EXCEEDED)
            failure = QStringLiteral("body larger than %1 bytes").arg(limits_.maxBody);
        else
            failure = QString::fromUtf8(errorText_[0] ? errorText_ : curl_easy_strerror(static_cast<CURLcode>(code)));
    }
    dropEasy();

    // A 3xx answer without a redirect address, such as 304, falls through to the plain HTTP
    // failure below.
    if (failure.isEmpty() && status >= 300 && status <= 399 && location) {
        // Going from http to https is allowed; the way back would give up encryption halfway.
        const bool downgrade = hopUrl_.scheme() == QLatin1String("https") && next.scheme() == QLatin1String("http");
        if (!IsWebUrl(next) || downgrade)
            failure = QStringLiteral("redirect to %1 refused").arg(next.scheme() + u':');
        else if (redirects_ >= limits_.maxRedirects)
            failure = QStringLiteral("more than %1 redirects").arg(limits_.maxRedirects);
        else {
            ++redirects_;
            startHop(next);
            return;
        }
    } else if (failure.isEmpty() && (status < 200 || status > 299)) {
        failure = QStringLiteral("HTTP %1").arg(status);
    }
    // On failure the part of the body already received is not handed on.
    FetchOutcome outcome = failure.isEmpty() ? FetchOutcome { std::move(body_), {} } : FetchOutcome::Failed(failure);
    outcome.proxy = route_.direct() ? QString() : route_.described();
    outcome.proxyFailed = proxyFailed;
    finish(std::move(outcome));
}

// Why the proxy, not the server, ended the request; empty where it did not.
// Said without the user name or password.
QString CurlTransfer::proxyFailure(int code, long status, long connectCode) const
{
    const QString proxy = route_.described();
    const QString because = QString::fromUtf8(errorText_[0] ? errorText_ : curl_easy_strerror(static_cast<CURLcode>(code)));
    // A plain http request gets the proxy's 407 as its answer; an https one
    // as the answer to its CONNECT.
    if (connectCode == 407 || (status == 407 && hopUrl_.scheme() == QLatin1String("http")))
        return route_.proxy.userName().isEmpty()
            ? QStringLiteral("the proxy %1 asks for a user name and password (HTTP 407)").arg(proxy)
            : QStringLiteral("the proxy %1 refused the user name and password (HTTP 407)").arg(proxy);
    // Concerns https requests, which open a tunnel first: a 502 to the CONNECT is the proxy's
    // refusal, a 200 lets the request go on, and 0 means no CONNECT was answered.
    if (connectCode >= 300)
        return QStringLiteral("the proxy %1 refused the connection (HTTP %2)").arg(proxy).arg(connectCode);
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("the proxy %1 was not found: %2").arg(proxy, because);
    case CURLE_COULDNT_CONNECT: // with a proxy, the one connection made is to the proxy
        return QStringLiteral("the proxy %1 cannot be reached: %2").arg(proxy, because);
    case CURLE_PROXY:
        return QStringLiteral("the proxy %1 failed: %2").arg(proxy, because);
    // Other codes, a timeout among them, are not blamed on the proxy and get their text in
    // finishHop.
    default:
        return {};
    }
}

void CurlTransfer::dropEasy()
{
    if (!easy_)
        return;
    CURL *easy = easy_;
    // Cleared first, so that anything curl calls back during removal finds no current request, and
    // a second call does nothing. curl wants the handle removed from the multi handle before its
    // cleanup.
    easy_ = nullptr;
    curl_multi_remove_handle(multi_, easy);
    curl_easy_cleanup(easy);
}

void CurlTransfer::finish(FetchOutcome result)
{
    dropEasy();
    body_.clear();
    timer_.stop();
    // Taken out of the member beforehand, so a new start made inside the callback can store its
    // own without overwriting the one being run.
    Done done = std::move(done_);
    done_ = nullptr;
    if (done)
        done(ReadFetched(std::move(result), limits_.read)); // may start the next transfer: nothing of ours after this
}

void CurlTransfer::cancel()
{
    dropEasy();
    body_.clear();
    timer_.stop();
    // Dropped without a call: whoever cancels gets no outcome.
    done_ = nullptr;
}

} // namespace pelkora
