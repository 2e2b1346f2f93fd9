/*
 * Tests TUpdateService against a local HTTP server. TestServer answers each path with a set status
 * and body and counts requests, while RecordingUi keeps whatever the service would show. Judging
 * by the requests counted, a check first fetches the online page and, only when that reports
 * online, fetches the control file. The control file gives a version, a download address and a
 * SHA-256 digest, and a check that is not check-only downloads the package into TMPDIR. The info
 * page is shown only when the uppercase MD5 of its body differs from the hash string the test
 * fixture hands to each service.
 */
#include "app/UpdateService.h"

#include "fixtures/Files.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <memory>

using namespace purgix;
using purgix::test::TempDir;

namespace {

// An HTTP server on the loopback that answers every path with a fixed status and body and
// counts the requests per path.
class TestServer {
public:
    struct Answer {
        int Status = 200;
        QByteArray Body;
    };

    // Each accepted socket is served whenever data arrives and deletes itself once disconnected.
    TestServer() {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++connections;
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket] { serve(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // With no port given, the system picks a free one, which Base later reads.
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
    }
    ~TestServer() { server_.close(); }

    // Every server gets a fresh base, so that remembered connectivity answers of earlier
    // tests never apply.
    QString Base() const {
        // The counter is shared by all servers in the process, so each server gets its own path
        // prefix such as "/run3". The prefix is built once, on first use.
        static int run = 0;
        if (base_.isEmpty())
            base_ = QString("http://127.0.0.1:%1/run%2").arg(server_.serverPort()).arg(++run);
        return base_;
    }
    // Answers and counts are keyed by the full path with the run prefix, e.g.
    // "/run3/onlinecheck.html".
    void Set(const QString& Path, Answer A) { answers_[QUrl(Base()).path() + Path] = A; }
    int Requests(const QString& Path) const { return requests_.value(QUrl(Base()).path() + Path); }
    QString LastTarget;
    int connections = 0;

private:
    // Input is collected until the blank line that ends the headers. The second word of the
    // request line is the target, e.g. "/run1/x.php?a=b". Requests are counted by path without the
    // query, and a path with no set answer gets 404. The connection is closed after one answer, so
    // every request needs a new connection.
    void serve(QTcpSocket* Socket) {
        QByteArray& pending = buffers_[Socket];
        pending += Socket->readAll();
        if (!pending.contains("\r\n\r\n"))
            return;
        const QByteArray target = pending.split(' ').value(1);
        LastTarget = QString::fromLatin1(target);
        const QString path = QUrl(LastTarget).path();
        ++requests_[path];
        const Answer answer = answers_.value(path, Answer{404, "not found"});
        Socket->write("HTTP/1.1 " + QByteArray::number(answer.Status) +
                      " X\r\nContent-Type: text/html\r\nContent-Length: " +
                      QByteArray::number(answer.Body.size()) + "\r\nConnection: close\r\n\r\n" +
                      answer.Body);
        Socket->disconnectFromHost();
        buffers_.remove(Socket);
    }

    QTcpServer server_;
    mutable QString base_;
    QMap<QString, Answer> answers_;
    QMap<QString, int> requests_;
    QMap<QTcpSocket*, QByteArray> buffers_;
};

// Records each call in place of showing it, and ignores progress.
class RecordingUi : public TUpdateUi {
public:
    void Tell(QMessageBox::Icon Icon, const QString& Text) override {
        icons.push_back(Icon);
        texts.push_back(Text);
    }
    void ShowInfoPage(const QUrl& Address, const QByteArray& Html) override {
        shownAddress = Address;
        shownPages.push_back(Html);
    }
    void OpenFolder(const QString& Folder) override { openedFolders.push_back(Folder); }
    void Progress(int) override {}

    std::vector<QMessageBox::Icon> icons;
    QStringList texts;
    QList<QByteArray> shownPages;
    QUrl shownAddress;
    QStringList openedFolders;
};

// These paths are relative to the server base.
const QString kOnline = "/onlinecheck.html";
const QString kControl = "/updates/VELTR09_PURGIX/104.inf";
const QString kInfo = "/updates/VELTR09_PURGIX_INFO.php";

// Produces lowercase hex, the form in which the control file announces its digest.
QByteArray sha256(const QByteArray& Data) {
    return QCryptographicHash::hash(Data, QCryptographicHash::Sha256).toHex();
}

class UpdateServiceTest : public testing::Test {
protected:
    void SetUp() override {
        // The padding and CRLF around ONLINE expect the service to trim the body.
        server.Set(kOnline, {200, "  ONLINE\r\n"});
        server.Set(kInfo, {200, "<html><title>Neu</title>Hallo</html>"});
    }
    // Each call builds a new service that shares the fixture's hash string and UI, with the
    // program version 1.2.0.0.
    TUpdateService Service() { return TUpdateService(server.Base(), hash, ui, "1.2.0.0"); }
    // The download address is relative, so it resolves next to the control file, at
    // /updates/VELTR09_PURGIX/setup-new.run.
    void Announce(const QString& Version, const QByteArray& Digest) {
        server.Set(kControl, {200, "# control\nversion=" + Version.toLatin1() +
                                       "\nurl=setup-new.run\nsha256=" + Digest + "\n"});
    }

    TestServer server;
    RecordingUi ui;
    QString hash;
};

TEST_F(UpdateServiceTest, ResultsFollowServerAndVersion) {
    struct Case {
        const char* online;
        const char* version;
        TUpdateResult result;
    } cases[] = {{"ONLINE", "1.3.0.0", ur_available}, {"ONLINE", "1.2.0.0", ur_current},
                 {"ONLINE", "1.1.9.9", ur_current},   {"ONLINE", "1.10", ur_available},
                 {"OFFLINE", "9.0.0.0", ur_offline},  {"ONLINE", "kaputt", ur_current}};
    for (const Case& c : cases) {
        // A server per case gives a new base, so no earlier connectivity answer is reused.
        TestServer own;
        own.Set(kOnline, {200, c.online});
        own.Set(kControl, {200, QByteArray("version=") + c.version + "\nurl=x\nsha256=00\n"});
        QString ownHash;
        RecordingUi ownUi;
        TUpdateService service(own.Base(), ownHash, ownUi, "1.2.0.0");
        EXPECT_EQ(service.CheckForUpdates(true), c.result) << c.online << " " << c.version;
        // Unreachable: the control file is not even asked for; offline: four attempts.
        EXPECT_EQ(own.Requests(kControl), c.result == ur_offline ? 0 : 1) << c.version;
        EXPECT_EQ(own.Requests(kOnline), c.result == ur_offline ? 4 : 1) << c.version;
    }
}

// SetUp announces no control file, so the 404 counts as no connection.
TEST_F(UpdateServiceTest, MissingControlFileIsNoConnection) {
    EXPECT_EQ(Service().CheckForUpdates(true), ur_offline);
}

TEST_F(UpdateServiceTest, ConnectivityIsAskedOnceWithin25Seconds) {
    Announce("1.2.0.0", "00");
    TUpdateService first = Service();
    EXPECT_EQ(first.CheckForUpdates(true), ur_current);
    // Another service object of the same thread shares the answer.
    EXPECT_EQ(Service().CheckForUpdates(true), ur_current);
    // Both checks together asked the online page only once. The explicit IsServerOnline(true)
    // below raises the count to two.
    EXPECT_EQ(server.Requests(kOnline), 1);
    EXPECT_TRUE(first.IsServerOnline(true));
    EXPECT_EQ(server.Requests(kOnline), 2);
}

TEST_F(UpdateServiceTest, InfoPageShownOncePerChange) {
    Announce("1.2.0.0", "00");
    EXPECT_EQ(Service().CheckForUpdates(true), ur_current);
    ASSERT_EQ(ui.shownPages.size(), 1);
    EXPECT_EQ(ui.shownPages[0], "<html><title>Neu</title>Hallo</html>");
    // The stored hash is the uppercase MD5 of the page shown, and the request carries the program
    // version and lang=DE.
    EXPECT_EQ(
        hash,
        QCryptographicHash::hash(ui.shownPages[0], QCryptographicHash::Md5).toHex().toUpper());
    EXPECT_EQ(server.LastTarget,
              QUrl(server.Base()).path() + kInfo + "?versionflag=1.2.0.0&lang=DE");

    // The next start with the stored digest shows nothing.
    EXPECT_FALSE(Service().ShowInfoPageOnce());
    EXPECT_EQ(ui.shownPages.size(), 1);

    // A changed body gives a new digest, so it is shown once more and then no longer.
    server.Set(kInfo, {200, "<html>Anders</html>"});
    EXPECT_TRUE(Service().ShowInfoPageOnce());
    EXPECT_FALSE(Service().ShowInfoPageOnce());
    ASSERT_EQ(ui.shownPages.size(), 2);
    EXPECT_EQ(ui.shownPages[1], "<html>Anders</html>");
}

TEST_F(UpdateServiceTest, InfoPageWithErrorStatusIsNeverShown) {
    hash = "BEFORE";
    for (int status : {404, 500}) {
        server.Set(kInfo, {status, "<html>Nicht gefunden</html>"});
        EXPECT_FALSE(Service().ShowInfoPageOnce()) << status;
        EXPECT_FALSE(Service().ShowInfoPageOnce()) << status;
    }
    EXPECT_TRUE(ui.shownPages.isEmpty());
    // A page with an error status neither shows nor changes the stored hash.
    EXPECT_EQ(hash, "BEFORE");
}

TEST_F(UpdateServiceTest, UnreachableServerShowsNoPage) {
    server.Set(kOnline, {200, "WARTUNG"});
    // Here an unreachable server makes ShowInfoPageOnce return true, with nothing shown and the
    // info page never requested.
    EXPECT_TRUE(Service().ShowInfoPageOnce());
    EXPECT_TRUE(ui.shownPages.isEmpty());
    EXPECT_EQ(server.Requests(kInfo), 0);
}

// TMPDIR points at a temporary folder so that the download lands where the tests look, and
// TearDown restores the old value.
class UpdateFetchTest : public UpdateServiceTest {
protected:
    void SetUp() override {
        UpdateServiceTest::SetUp();
        previousTmp_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", QByteArray::fromStdString(dir.path()));
        server.Set("/updates/VELTR09_PURGIX/setup-new.run", {200, payload});
    }
    void TearDown() override { qputenv("TMPDIR", previousTmp_); }
    QString Downloaded() const {
        return QDir(QString::fromStdString(dir.path())).filePath("setup-new.run");
    }

    TempDir dir;
    // 100004 bytes, large enough to arrive in several reads.
    const QByteArray payload = QByteArray(100000, 'u') + "ende";

private:
    QByteArray previousTmp_;
};

TEST_F(UpdateFetchTest, CheckOnlyNeverDownloads) {
    Announce("2.0.0.0", sha256(payload));
    EXPECT_EQ(Service().CheckForUpdates(true), ur_available);
    EXPECT_EQ(server.Requests("/updates/VELTR09_PURGIX/setup-new.run"), 0);
    EXPECT_FALSE(QFile::exists(Downloaded()));
    EXPECT_TRUE(ui.texts.isEmpty());
}

TEST_F(UpdateFetchTest, VerifiedUpdateIsHandedToTheUser) {
    // An uppercase digest is still accepted, and the call with false also downloads, unlike the
    // check-only call above.
    Announce("2.0.0.0", sha256(payload).toUpper());
    EXPECT_EQ(Service().CheckForUpdates(false), ur_available);
    QFile file(Downloaded());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), payload);
    ASSERT_EQ(ui.texts.size(), 1);
    EXPECT_EQ(ui.icons[0], QMessageBox::Information);
    EXPECT_TRUE(ui.texts[0].contains(Downloaded())) << ui.texts[0].toStdString();
    EXPECT_EQ(ui.openedFolders, QStringList{QDir::cleanPath(QString::fromStdString(dir.path()))});
}

TEST_F(UpdateFetchTest, WrongOrMissingDigestIsRefused) {
    QByteArray wrong = sha256(payload);
    // Changing the first hex digit keeps the digest well formed but wrong. The empty digest in the
    // next loop tests a missing one.
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    for (const QByteArray& digest : {wrong, QByteArray()}) {
        RecordingUi fresh;
        TUpdateService service(server.Base(), hash, fresh, "1.2.0.0");
        Announce("2.0.0.0", digest);
        EXPECT_EQ(service.CheckForUpdates(false), ur_available);
        EXPECT_FALSE(QFile::exists(Downloaded()));
        ASSERT_EQ(fresh.texts.size(), 1);
        EXPECT_EQ(fresh.icons[0], QMessageBox::Critical);
        EXPECT_TRUE(fresh.texts[0].contains("Prüfsumme")) << fresh.texts[0].toStdString();
        EXPECT_TRUE(fresh.openedFolders.isEmpty());
    }
    // A refused download leaves no file behind.
    EXPECT_TRUE(QDir(QString::fromStdString(dir.path())).isEmpty());
}

TEST(UpdateServiceNoServer, NoBaseAddressMeansNoTraffic) {
    TestServer server;
    QString hash = "ALT";
    RecordingUi ui;
    // Both an empty and a blank base must report offline, fail the online check and stay quiet,
    // all in under 200 ms.
    for (const QString& base : {QString(), QString("   ")}) {
        TUpdateService service(base, hash, ui, "1.0.0.0");
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(service.CheckForUpdates(false), ur_offline);
        EXPECT_TRUE(service.ShowInfoPageOnce());
        EXPECT_FALSE(service.IsServerOnline(true));
        EXPECT_LT(timer.elapsed(), 200);
    }
    // Lets any pending connection signal arrive before the count is read.
    QApplication::processEvents();
    EXPECT_EQ(server.connections, 0);
    EXPECT_TRUE(ui.shownPages.isEmpty());
    EXPECT_TRUE(ui.texts.isEmpty());
    EXPECT_EQ(hash, "ALT");
}

TEST(ControlFile, ParsesAndResolves) {
    // The base is the control file's own address, so a relative url resolves in its folder.
    const QUrl base("http://127.0.0.1:8080/updates/VELTR09_PURGIX/104.inf");
    TUpdateInfo info = ParseControlFile(
        "# x\r\nVersion = 1.4.2.7\r\nurl=pkg/a.run\r\nsha256=ABCDEF\r\nunknown=1\r\n", base);
    EXPECT_EQ(info.Version, "1.4.2.7");
    EXPECT_EQ(info.Download.toString(), "http://127.0.0.1:8080/updates/VELTR09_PURGIX/pkg/a.run");
    // Keys ignore case and surrounding spaces, unknown keys are skipped and the digest is stored
    // in lowercase. A file without a version line gives an empty version.
    EXPECT_EQ(info.Sha256, "abcdef");
    EXPECT_TRUE(ParseControlFile("url=http://x/y\n", base).Version.isEmpty());
}

} // namespace
