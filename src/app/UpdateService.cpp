/*
 * Checks the update server with blocking HTTP requests, each run in its own event loop.
 * CheckForUpdates first asks IsServerOnline, whose answer for each address is kept per thread for
 * 25 s. It then reads the control file and compares its version with the program's. Unless only
 * checking, it has Fetch download the file, verify it by SHA-256 and save it. Finally
 * ShowInfoPageOnce shows the information page when the page's MD5 differs from the stored hash.
 */
#include "UpdateService.h"

#include "PurgixVersion.h"
#include "platform/Platform.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSaveFile>
#include <QUrlQuery>
#include <QVersionNumber>
#include <chrono>
#include <functional>

namespace purgix {

namespace {

constexpr const char* kOnlinePath = "/onlinecheck.html";
constexpr const char* kControlPath = "/updates/VELTR09_PURGIX/104.inf";
constexpr const char* kInfoPath = "/updates/VELTR09_PURGIX_INFO.php";
constexpr auto kOnlineMemoTime = std::chrono::milliseconds(25000);
constexpr int kOnlineAttempts = 4;
constexpr int kCheckTimeoutMs = 4000;
constexpr int kDownloadTimeoutMs = 30000;

// True for the name localhost in any case or for a literal loopback address. Other host names
// parse to a null address and give false.
bool isLoopback(const QUrl& Url) {
    const QString host = Url.host();
    return host.compare("localhost", Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

struct THttpAnswer {
    bool Received = false; // an HTTP answer came, whatever its status
    int Status = 0;
    QByteArray Body;
};

// Blocks until the reply finishes and follows redirects except from HTTPS to HTTP. A failing
// status such as 404 still sets Received and Status but leaves Body empty, because Body is read
// only when there is no network error.
THttpAnswer httpGet(const QUrl& Url, int TimeoutMs,
                    const std::function<void(qint64, qint64)>& Progress = {}) {
    QNetworkAccessManager manager;
    // A proxy of the environment must not see the traffic of a local server.
    if (isLoopback(Url))
        manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(Url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(TimeoutMs);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (Progress)
        QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, Progress);
    // If the reply has already finished, its finished signal will not come again, so the loop is
    // not started.
    if (!reply->isFinished())
        loop.exec();
    THttpAnswer answer;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    answer.Received = status.isValid();
    answer.Status = status.toInt();
    if (reply->error() == QNetworkReply::NoError)
        answer.Body = reply->readAll();
    delete reply;
    return answer;
}

struct TOnlineMemo {
    QString Address;
    std::chrono::steady_clock::time_point Time;
    bool Online = false;
};
thread_local TOnlineMemo onlineMemo;

} // namespace

// Example: "Version = 1.4.2" sets Version to "1.4.2". Lines starting with "#" and lines without
// "=" are skipped, and a repeated key keeps its last value. A url "files/p.exe" against
// ".../VELTR09_PURGIX/104.inf" resolves to ".../VELTR09_PURGIX/files/p.exe".
TUpdateInfo ParseControlFile(const QByteArray& Text, const QUrl& Base) {
    TUpdateInfo info;
    for (const QByteArray& raw : Text.split('\n')) {
        const QByteArray line = raw.trimmed();
        const qsizetype eq = line.indexOf('=');
        if (line.startsWith('#') || eq < 0)
            continue;
        const QByteArray key = line.left(eq).trimmed().toLower();
        const QByteArray value = line.mid(eq + 1).trimmed();
        if (key == "version")
            info.Version = QString::fromUtf8(value);
        else if (key == "url")
            info.Download = Base.resolved(QUrl(QString::fromUtf8(value)));
        else if (key == "sha256")
            info.Sha256 = value.toLower();
    }
    if (QVersionNumber::fromString(info.Version).isNull())
        info.Version.clear();
    return info;
}

int CompareVersions(const QString& A, const QString& B) {
    return QVersionNumber::compare(QVersionNumber::fromString(A), QVersionNumber::fromString(B));
}

TUpdateService::TUpdateService(QString BaseAddress, QString& InfoHash, TUpdateUi& Ui,
                               QString Version)
    : base_(BaseAddress.trimmed()), infoHash_(InfoHash), ui_(Ui), version_(std::move(Version)) {
    while (base_.endsWith('/'))
        base_.chop(1);
}

QString TUpdateService::ProgramVersion() {
    return QString::fromLatin1(kProgramVersionFourPart);
}

QUrl TUpdateService::Address(const QString& Path) const {
    return QUrl(base_ + Path);
}

QUrl TUpdateService::InfoAddress() const {
    QUrl url = Address(kInfoPath);
    QUrlQuery query;
    query.addQueryItem("versionflag", version_);
    query.addQueryItem("lang", "DE");
    url.setQuery(query);
    return url;
}

bool TUpdateService::IsServerOnline(bool Force) {
    if (base_.isEmpty())
        return false;
    const QUrl url = Address(kOnlinePath);
    const auto now = std::chrono::steady_clock::now();
    // The memo answers only for the same address within 25 s. Force skips the memo but still
    // stores the new result.
    if (!Force && onlineMemo.Address == url.toString() && now - onlineMemo.Time <= kOnlineMemoTime)
        return onlineMemo.Online;
    // Without a route every attempt would wait for its time-out.
    bool online = false;
    // Only a loopback server is tried without the platform's connection state. There are up to 4
    // attempts of at most 4 s each, and only a body that reads exactly "ONLINE" after trimming
    // counts.
    if (isLoopback(url) || platform().InternetGetConnectedState())
        for (int attempt = 0; attempt < kOnlineAttempts && !online; ++attempt)
            online = httpGet(url, kCheckTimeoutMs).Body.trimmed() == "ONLINE";
    onlineMemo = {url.toString(), std::chrono::steady_clock::now(), online};
    return online;
}

TUpdateResult TUpdateService::CheckForUpdates(bool CheckOnly) {
    if (!IsServerOnline())
        return ur_offline;
    const QUrl controlUrl = Address(kControlPath);
    const THttpAnswer control = httpGet(controlUrl, kCheckTimeoutMs);
    // Any status other than 200, including no answer at all, counts as offline.
    if (control.Status != 200)
        return ur_offline;
    const TUpdateInfo info = ParseControlFile(control.Body, controlUrl);
    // The result is available only when a readable version is newer than the program's; versions
    // compare by numeric segments, so "1.10" is newer than "1.9".
    const TUpdateResult result =
        !info.Version.isEmpty() && CompareVersions(info.Version, version_) > 0 ? ur_available
                                                                               : ur_current;
    if (!CheckOnly && result == ur_available)
        Fetch(info, QDir::tempPath());
    // Runs for both current and available results. Its own online check usually finds the memo
    // still fresh.
    ShowInfoPageOnce();
    return result;
}

QString TUpdateService::Fetch(const TUpdateInfo& Info, const QString& DestFolder) {
    ui_.Progress(0);
    const THttpAnswer answer =
        httpGet(Info.Download, kDownloadTimeoutMs, [&](qint64 Done, qint64 Total) {
            // The percentage uses 64-bit arithmetic. An unknown Total of 0 or -1 leaves the bar
            // unchanged.
            if (Total > 0)
                ui_.Progress(int(Done * 100 / Total));
        });
    ui_.Progress(-1);
    if (answer.Status != 200) {
        ui_.Tell(QMessageBox::Critical, "Das Update konnte nicht heruntergeladen werden.");
        return {};
    }
    const QByteArray digest =
        QCryptographicHash::hash(answer.Body, QCryptographicHash::Sha256).toHex();
    // A control file without sha256 never leads to a saved file. Both sides are lower-case hex:
    // toHex gives lower case, and ParseControlFile lowers the expected value.
    if (Info.Sha256.isEmpty() || digest != Info.Sha256) {
        ui_.Tell(QMessageBox::Critical,
                 "Das heruntergeladene Update ist beschädigt: seine Prüfsumme (SHA-256) stimmt "
                 "nicht mit der des Updateservers überein. Es wurde verworfen und nicht "
                 "gespeichert.");
        return {};
    }
    // The name is the last segment of the URL path, so ".../p.exe" gives "p.exe"; a path ending in
    // "/" gives the fallback name.
    QString name = QFileInfo(Info.Download.path()).fileName();
    if (name.isEmpty())
        name = "purgix-update";
    const QString path = QDir(DestFolder).filePath(name);
    // QSaveFile writes elsewhere and moves the file into place only on commit, so a failed write
    // leaves no partial file at path.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(answer.Body) != answer.Body.size() ||
        !file.commit()) {
        ui_.Tell(QMessageBox::Critical, "Das Update konnte nicht gespeichert werden:\r\n" +
                                            QDir::toNativeSeparators(path));
        return {};
    }
    ui_.Tell(QMessageBox::Information,
             "Das Update " + Info.Version + " wurde heruntergeladen und geprüft:\r\n" +
                 QDir::toNativeSeparators(path) +
                 "\r\nBitte beenden Sie das Programm und installieren Sie es von dort aus.");
    ui_.OpenFolder(DestFolder);
    return path;
}

bool TUpdateService::ShowInfoPageOnce() {
    if (!IsServerOnline())
        return true;
    const QUrl url = InfoAddress();
    const THttpAnswer page = httpGet(url, kCheckTimeoutMs);
    // A missing or unreadable page is nothing to show.
    if (page.Status != 200)
        return false;
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(page.Body, QCryptographicHash::Md5).toHex())
            .toUpper();
    // The digest is upper-case hex, the form it is stored in below. A matching digest means this
    // page was already shown.
    if (digest == infoHash_)
        return false;
    infoHash_ = digest;
    ui_.ShowInfoPage(url, page.Body);
    return true;
}

} // namespace purgix
