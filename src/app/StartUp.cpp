/*
 * Reads the start switches either from the program's own arguments or from text that a second
 * start hands over, and keeps one instance per user over a local socket named after the user id.
 * Register either becomes the server or writes HandOverText's lines to the running one. The server
 * gathers each connection's bytes until it disconnects and then emits HandedOver. ParseHandedOver
 * turns that text back into the same request.
 */
#include "StartUp.h"

#include "platform/Platform.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLocale>
#include <QTranslator>

namespace purgix {

namespace {

constexpr int kHandOverTimeoutMs = 2000;

// Lower-cases the switch and turns a leading "--" into "/", so "--FreeSpace" becomes "/freespace".
QString switchOf(const QString& argument) {
    QString text = argument.toLower();
    if (text.startsWith("--"))
        text = "/" + text.mid(2);
    return text;
}

// Switch, then its arguments: the drive is the first character of the trimmed second one.
TStartRequest requestOf(const QStringList& lines, bool trimPaths) {
    TStartRequest request;
    if (lines.isEmpty())
        return request;
    const QString action = switchOf(lines[0]);
    if (action == "/recycler") {
        request.kind = TStartRequest::Recycler;
        return request;
    }
    if (lines.size() < 2)
        return request;
    // "/recycler" needs no argument, but these switches need a second line or the result stays
    // None. Example: {"/drive", " d: "} gives Drive with 'D', while an unknown switch stays None.
    if (action == "/freespace" || action == "/drive") {
        const QString drive = lines[1].trimmed();
        if (drive.isEmpty())
            return request;
        request.kind = action == "/drive" ? TStartRequest::Drive : TStartRequest::FreeSpace;
        request.drive = drive[0].toUpper();
    } else if (action == "/file") {
        // Every line after the switch becomes a path. Paths from the own command line are trimmed;
        // handed-over ones are kept as sent.
        request.kind = TStartRequest::File;
        for (int i = 1; i < lines.size(); ++i)
            request.paths << (trimPaths ? lines[i].trimmed() : lines[i]);
    }
    return request;
}

} // namespace

TStartRequest ParseOwnCommandLine(const QStringList& Arguments) {
    return requestOf(Arguments, true);
}

TStartRequest ParseHandedOver(const QString& Text) {
    // The trim removes the trailing CR LF that HandOverText adds, so {"/drive","D"} travels as
    // "/drive\r\nD\r\n" and splits back into the same two lines. Characters past the limit are cut
    // off before the split.
    const QString text = Text.left(kMaxHandOverChars).trimmed();
    if (text.isEmpty())
        return {};
    return requestOf(text.split("\r\n"), false);
}

QString HandOverText(const QStringList& Arguments) {
    QString text;
    for (const QString& argument : Arguments)
        text += argument + "\r\n";
    return text;
}

bool InstallGermanTranslations() {
    const QLocale german(QLocale::German, QLocale::Germany);
    QLocale::setDefault(german);
    // The translator's parent is the application, so it lives as long as the application does. If
    // loading fails it is deleted and false is returned.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(german, "qtbase", "_",
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

bool IsAdministrator() {
    return platform().IsUserAnAdmin();
}

TAppInstance::TAppInstance(const QString& Name, QObject* Parent) : QObject(Parent), name_(Name) {}

TAppInstance::~TAppInstance() = default;

// Per person, also through sudo: as root everyone would share one name, and a second start by
// someone else would hand its arguments to the first person's window.
QString TAppInstance::DefaultName() {
    std::uint32_t userId = 0;
    std::string userName, home;
    if (!platform().GetUserIdentity(userId, userName, home))
        return "Veltrano2009Purgix";
    return QString("Veltrano2009Purgix-%1").arg(userId);
}

bool TAppInstance::Register(const QStringList& Arguments) {
    QLocalSocket other;
    other.connectToServer(name_);
    // If a server under this name answers within 2 s, the arguments go to it and this process is
    // not the instance.
    if (other.waitForConnected(kHandOverTimeoutMs)) {
        other.write(HandOverText(Arguments).toUtf8());
        other.waitForBytesWritten(kHandOverTimeoutMs);
        other.disconnectFromServer();
        return false;
    }
    // Nobody answers: a socket left by a crashed run is taken over.
    QLocalServer::removeServer(name_);
    server_ = new QLocalServer(this);
    // UserAccessOption limits access to the socket to the current user.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_))
        return false;
    connect(server_, &QLocalServer::newConnection, this, &TAppInstance::accept);
    return true;
}

void TAppInstance::accept() {
    // Drains every pending connection. Each one gets its own buffer, which both of its handlers
    // share.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        auto text = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, socket, [socket, text] {
            // More than the hand-over may carry is not kept.
            *text += socket->readAll();
            // This limit counts UTF-8 bytes and is four times the character limit that
            // ParseHandedOver cuts to later.
            if (text->size() > 4 * kMaxHandOverChars)
                socket->abort();
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, text] {
            *text += socket->readAll();
            emit HandedOver(QString::fromUtf8(*text));
            // The socket is deleted later because this code runs inside one of its own signals.
            socket->deleteLater();
        });
    }
}

} // namespace purgix
