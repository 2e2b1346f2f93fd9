// Settings objects that keep every property of a derived class as one string value under one
// key, and the program's configuration built on them.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

namespace purgix {

class TGlobalSettings : public QObject {
    Q_OBJECT
public:
    TGlobalSettings();
    ~TGlobalSettings() override;

    // The key (a group path inside the file); empty: never load or save.
    QString KeyPath;
    // Written back when the object is destroyed.
    bool ForceSave = true;
    // The ini file the key lives in; by default the user's configuration folder.
    QString FileName;

    // Reads every property whose value exists under the key.
    void Load();
    // Writes every property as a string value named after it.
    void Save();

    // The string form of a property and its reading back, as stored.
    QString PropertyText(const char* Name) const;
    void SetPropertyText(const char* Name, const QString& Text);

protected:
    // Saves once if KeyPath is set and ForceSave holds. Every derived class calls it from its
    // destructor: by the time the base destructor runs, the derived properties are gone.
    void SaveOnDestroy();

private:
    bool created_ = false;
    bool saved_ = false;
};

// How a task's last run ended. A run that never reached its end (the program closed while it
// worked) counts as cancelled.
enum TLastRunResult { lr_done = 0, lr_errors = 1, lr_cancelled = 2 };

// What the program remembers between runs: the method chosen last and the last run of each task.
class TGlobalConfig : public TGlobalSettings {
    Q_OBJECT
    Q_PROPERTY(QString LastMethodGUID MEMBER LastMethodGUID)
    Q_PROPERTY(QDateTime LastDeletionFileDate MEMBER LastDeletionFileDate)
    Q_PROPERTY(int LastDeletionFileCount MEMBER LastDeletionFileCount)
    Q_PROPERTY(qint64 LastDeletionFileSize MEMBER LastDeletionFileSize)
    Q_PROPERTY(QDateTime LastPartitionDeleteDate MEMBER LastPartitionDeleteDate)
    Q_PROPERTY(QString LastPartitionName MEMBER LastPartitionName)
    Q_PROPERTY(qint64 LastPartitionSize MEMBER LastPartitionSize)
    Q_PROPERTY(QDateTime LastFreeSpaceDeleteDate MEMBER LastFreeSpaceDeleteDate)
    Q_PROPERTY(QString LastFreeSpacePartitionName MEMBER LastFreeSpacePartitionName)
    Q_PROPERTY(qint64 LastFreeSpaceSize MEMBER LastFreeSpaceSize)
    Q_PROPERTY(int LastDeletionFileResult MEMBER LastDeletionFileResult)
    Q_PROPERTY(int LastPartitionResult MEMBER LastPartitionResult)
    Q_PROPERTY(int LastFreeSpaceResult MEMBER LastFreeSpaceResult)
    Q_PROPERTY(QString WebsiteAddress MEMBER WebsiteAddress)
    Q_PROPERTY(QString UpdateServer MEMBER UpdateServer)
    Q_PROPERTY(QString IHash MEMBER IHash)
    Q_PROPERTY(QString VerifyMode MEMBER VerifyMode)
public:
    TGlobalConfig();
    ~TGlobalConfig() override;

    // An invalid date means the task never ran.
    QString LastMethodGUID;
    QDateTime LastDeletionFileDate;
    int LastDeletionFileCount = 0;
    qint64 LastDeletionFileSize = 0;
    QDateTime LastPartitionDeleteDate;
    QString LastPartitionName;
    qint64 LastPartitionSize = 0;
    QDateTime LastFreeSpaceDeleteDate;
    QString LastFreeSpacePartitionName;
    qint64 LastFreeSpaceSize = 0;
    // TLastRunResult of each task; files written before it existed read as done.
    int LastDeletionFileResult = lr_done;
    int LastPartitionResult = lr_done;
    int LastFreeSpaceResult = lr_done;
    // The product's page that the menu opens; none unless configured.
    QString WebsiteAddress;
    // The update server's base address; empty: no update check at all.
    QString UpdateServer;
    // MD5 of the information page shown last.
    QString IHash;
    // Which passes the jobs read back: default, off, last or all (shared by the three wizards).
    QString VerifyMode = "default";
};

// The key of the program's configuration and its default file.
inline constexpr const char* kConfigKeyPath = "Software/Harbelin/Veltrano2009Purgix";
QString DefaultConfigFile();

} // namespace purgix
