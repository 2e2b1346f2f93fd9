/*
 * Tests TGlobalConfig's load-and-save cycle against a real INI file: defaults on a first run,
 * exact round trips, rejected stored values, and a config with no key path. ConfigFile gives each
 * test its own temporary file. Its open() builds a config the way the application must, setting
 * FileName and KeyPath before Load. Its stored() and store() go through a separate QSettings, so
 * the file is read and written without the config. Saving happens when a config is destroyed, so
 * the tests close a scope before they look at the file.
 */
#include "app/GlobalSettings.h"

#include "QtPrinting.h"
#include "fixtures/Files.h"

#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

namespace purgix {
namespace {

struct ConfigFile {
    test::TempDir dir;
    // Declared after dir, so the directory exists when the path is built, because members are
    // initialised in declaration order.
    QString path = QString::fromStdString(dir.file("purgix.ini"));

    // Returned by pointer so the caller decides when the config is destroyed, and so when its
    // values are written.
    std::unique_ptr<TGlobalConfig> open() const {
        auto config = std::make_unique<TGlobalConfig>();
        config->FileName = path;
        config->KeyPath = kConfigKeyPath;
        config->Load();
        return config;
    }
    QVariant stored(const QString& name) const {
        // Each call opens its own QSettings over the file, so a value from store() is on disk once
        // the call returns, before any config loads it.
        QSettings settings(path, QSettings::IniFormat);
        return settings.value(QString(kConfigKeyPath) + "/" + name);
    }
    void store(const QString& name, const QVariant& value) const {
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(QString(kConfigKeyPath) + "/" + name, value);
    }
};

TEST(GlobalConfig, FirstRunWritesEveryDefaultOnceAtTheEnd) {
    ConfigFile file;
    {
        auto config = file.open();
        EXPECT_EQ(config->LastMethodGUID.toStdString(), "{BF885CA0-4B5B-4016-9165-2421B7013045}");
        EXPECT_FALSE(config->LastDeletionFileDate.isValid());
        EXPECT_FALSE(QFile::exists(file.path)); // nothing is written during the run
    }
    // Read only after the config's scope has closed, which is when the defaults reach the file.
    QSettings settings(file.path, QSettings::IniFormat);
    settings.beginGroup(kConfigKeyPath);
    // The ten of the last runs, how each ended, the website, two of the update check and the
    // read-back.
    EXPECT_EQ(settings.childKeys().size(), 17);
    EXPECT_EQ(settings.value("VerifyMode").toString(), "default");
    EXPECT_EQ(settings.value("UpdateServer").toString(), "");
    // A null date is written as this fixed text; the round-trip test below shows it loads back as
    // invalid.
    EXPECT_EQ(settings.value("LastPartitionDeleteDate").toString(), "1899-12-30T00:00:00.000");
    // Numbers are stored as text, so a count of zero reads back as "0".
    EXPECT_EQ(settings.value("LastDeletionFileCount").toString(), "0");
    EXPECT_EQ(settings.value("LastDeletionFileResult").toString(), "0");
}

TEST(GlobalConfig, ValuesRoundTripExactly) {
    ConfigFile file;
    // Milliseconds are included to show that the stored date keeps them.
    const QDateTime when(QDate(2026, 12, 12), QTime(15, 4, 5, 678));
    {
        auto config = file.open();
        config->LastMethodGUID = "{12345678-0000-0000-0000-000000000000}";
        config->LastDeletionFileDate = when;
        config->LastDeletionFileCount = 2001;
        config->LastPartitionSize = (qint64(5) << 30) + 17; // more than 4 GiB
        config->LastFreeSpacePartitionName = "C:\\, D:\\";  // a comma, backslashes
        config->LastFreeSpaceSize = -1;
        // Quotes, an equals sign, a backslash and a non-ASCII letter, all of which the INI text
        // has to carry unchanged.
        config->LastPartitionName = "Laufwerk T:\\ \"Daten\" = ä";
        config->UpdateServer = "http://127.0.0.1:8080/purgix";
        config->IHash = "0123456789ABCDEF0123456789ABCDEF";
        config->VerifyMode = "all";
    }
    auto config = file.open();
    EXPECT_EQ(config->LastMethodGUID, "{12345678-0000-0000-0000-000000000000}");
    EXPECT_EQ(config->LastDeletionFileDate, when);
    EXPECT_EQ(config->LastDeletionFileCount, 2001);
    // (5 << 30) + 17 is 5368709137, beyond 32 bits, so a value cut to 32 bits on the way would not
    // match.
    EXPECT_EQ(config->LastPartitionSize, (qint64(5) << 30) + 17);
    EXPECT_EQ(config->LastFreeSpacePartitionName, "C:\\, D:\\");
    EXPECT_EQ(config->LastFreeSpaceSize, -1);
    EXPECT_EQ(config->LastPartitionName, "Laufwerk T:\\ \"Daten\" = ä");
    // Never assigned above, so the default null date was saved, and it must load as invalid again.
    EXPECT_FALSE(config->LastPartitionDeleteDate.isValid());
    EXPECT_EQ(config->UpdateServer, "http://127.0.0.1:8080/purgix");
    EXPECT_EQ(config->IHash, "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(config->VerifyMode, "all");
}

// Each case writes one bad raw value, presets known values and checks the loaded text. Unparseable
// or too-large numbers become 0, while an empty number, a bad date or a non-string value leave the
// preset in place. "99999999999" is larger than 2147483647 and reads as 0. "2026-02-30" has the
// right form but names no real day, so the preset date stays.
TEST(GlobalConfig, BadValuesKeepTheirDefaultsOrReadAsZero) {
    struct Case {
        const char* name;
        QVariant stored;
        QString expected; // the property's text after loading
    };
    const Case cases[] = {
        {"LastDeletionFileCount", "abc", "0"},
        {"LastDeletionFileCount", "", "7"}, // empty: unchanged
        {"LastDeletionFileCount", "99999999999", "0"},
        {"LastPartitionSize", "12x", "0"},
        {"LastFreeSpaceDeleteDate", "12.12.2026 15:04", "2026-01-02T03:04:05.000"},
        {"LastFreeSpaceDeleteDate", "2026-02-30T00:00:00.000", "2026-01-02T03:04:05.000"},
        {"LastPartitionName", QStringList{"a", "b"}, "kept"}, // not a string: skipped
    };
    // A fresh file per case keeps one bad key from affecting the next case.
    for (const Case& c : cases) {
        ConfigFile file;
        file.store(c.name, c.stored);
        auto config = std::make_unique<TGlobalConfig>();
        config->ForceSave = false;
        config->FileName = file.path;
        config->KeyPath = kConfigKeyPath;
        // The presets are set before Load, so the expected text shows whether Load overwrote them
        // or left them.
        config->LastDeletionFileCount = 7;
        config->LastFreeSpaceDeleteDate = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
        config->LastPartitionName = "kept";
        config->Load();
        // PropertyText renders numbers and dates in the file's own format, so a single string
        // comparison covers both kinds.
        EXPECT_EQ(config->PropertyText(c.name), c.expected)
            << c.name << " " << c.stored.toString().toStdString();
    }
}

// With KeyPath unset, Load ignores the stored 5 and destruction leaves the file's 5 in place,
// although the count was changed to 9.
TEST(GlobalConfig, WithoutKeyNothingIsReadOrWritten) {
    ConfigFile file;
    file.store("LastDeletionFileCount", "5");
    {
        TGlobalConfig config;
        config.FileName = file.path;
        config.Load();
        EXPECT_EQ(config.LastDeletionFileCount, 0);
        config.LastDeletionFileCount = 9;
    }
    EXPECT_EQ(file.stored("LastDeletionFileCount").toString(), "5");
}

} // namespace
} // namespace purgix
