// How the program comes up: the administrator test, the one instance per user with the hand-over
// of a second start's command line, and the switches that open a wizard pre-filled.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace purgix {

// What a command line asks the window to do.
struct TStartRequest {
    enum Kind { None, FreeSpace, Drive, File, Recycler };
    Kind kind = None;
    QChar drive;       // FreeSpace and Drive: the upper-case letter
    QStringList paths; // File
};

// The program's own arguments (after the program name). "--freespace" is read as
// "/freespace", and so on.
TStartRequest ParseOwnCommandLine(const QStringList& Arguments);
// The text a second start hands over: at most 10,000 characters, lines separated by CR LF.
TStartRequest ParseHandedOver(const QString& Text);
// The text a second start sends: every argument followed by CR LF.
QString HandOverText(const QStringList& Arguments);

inline constexpr int kMaxHandOverChars = 10000;

// The effective user is the administrator.
bool IsAdministrator();
inline constexpr const char* kNeedsAdministrator =
    "Veltrano 2009 - PURGIX benötigt Administratorrechte, um ausgeführt werden zu können. "
    "Bitte starten Sie das Programm als Administrator neu.";

// Qt's own texts (standard buttons, file and folder dialogs) in German, and German number and
// date formats for everything Qt formats. False when Qt's German translations are missing.
bool InstallGermanTranslations();

// One running instance per user: the first registers, a later one hands its arguments over
// and ends.
class TAppInstance : public QObject {
    Q_OBJECT
public:
    explicit TAppInstance(const QString& Name = DefaultName(), QObject* Parent = nullptr);
    ~TAppInstance() override;

    // True when this process is the running instance; false when another one took the
    // arguments (or the name is in use and cannot be taken over).
    bool Register(const QStringList& Arguments);
    static QString DefaultName();

signals:
    // A second start handed over its command line.
    void HandedOver(const QString& Text);

private:
    void accept();

    QString name_;
    QLocalServer* server_ = nullptr;
};

} // namespace purgix
