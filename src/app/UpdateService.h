// Asks the update server for a newer version, fetches it for the user and shows the server's
// information page once per change of that page.
#pragma once

#include <QByteArray>
#include <QMessageBox>
#include <QString>
#include <QUrl>

namespace purgix {

// What the server's control file announces; empty version: nothing readable.
struct TUpdateInfo {
    QString Version;
    QUrl Download;
    QByteArray Sha256; // lower-case hexadecimal
};
// Lines "version=", "url=" and "sha256="; a relative url is taken relative to Base.
TUpdateInfo ParseControlFile(const QByteArray& Text, const QUrl& Base);
// Negative, zero or positive as dotted version A is older, equal or newer than B.
int CompareVersions(const QString& A, const QString& B);

// What the service shows; the program routes it through its own dialogs, tests record it.
class TUpdateUi {
public:
    virtual ~TUpdateUi() = default;
    virtual void Tell(QMessageBox::Icon Icon, const QString& Text) = 0;
    // The notification dialog with the page, modal.
    virtual void ShowInfoPage(const QUrl& Address, const QByteArray& Html);
    // Hands the downloaded update to the user.
    virtual void OpenFolder(const QString& Folder);
    // The progress window; Percent < 0 hides it.
    virtual void Progress(int Percent);
};

enum TUpdateResult { ur_offline = 0, ur_current = 1, ur_available = 2 };

class TUpdateService {
public:
    // BaseAddress empty: the service never touches the network. InfoHash is the stored MD5
    // of the information page shown last, updated in place.
    TUpdateService(QString BaseAddress, QString& InfoHash, TUpdateUi& Ui,
                   QString Version = ProgramVersion());

    static QString ProgramVersion();

    // Whether the server answers its connectivity page; reuses this thread's answer for the
    // same address within 25 s unless forced.
    bool IsServerOnline(bool Force = false);
    // CheckOnly: only report; otherwise an available update is fetched for the user.
    TUpdateResult CheckForUpdates(bool CheckOnly);
    // True when the page was shown or the server was unreachable.
    bool ShowInfoPageOnce();
    // Downloads the update into DestFolder and checks its digest; the file's path, or empty
    // after telling the user why not.
    QString Fetch(const TUpdateInfo& Info, const QString& DestFolder);

    QUrl Address(const QString& Path) const;
    QUrl InfoAddress() const;

private:
    QString base_;
    QString& infoHash_;
    TUpdateUi& ui_;
    QString version_;
};

} // namespace purgix
