/*
 * Keeps the Qt properties that derived classes declare in an ini file through QSettings, each one
 * as a string value under the group KeyPath. propertiesOf lists those properties and skips
 * QObject's own. textOf turns a value into its stored text, and valueOf turns text back into a
 * value for the property's type; an invalid variant from valueOf leaves the property as it was.
 * Load and Save do nothing while KeyPath is empty. SaveOnDestroy writes at most once per object.
 */
#include "GlobalSettings.h"

#include "methods/WipeAlgorithms.h"

#include <QMetaProperty>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>
#include <climits>
#include <vector>

namespace purgix {

namespace {

// A fixed, locale-independent form that reads back exactly. The day 0 of the date type the
// configuration was designed for stands for "never".
const QString kDateFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");
// textOf writes this for an invalid date, and valueOf reads it back as an invalid QDateTime, so
// "never" survives a save and load.
const QString kNoDate = QStringLiteral("1899-12-30T00:00:00.000");

// The properties of the derived classes (not QObject's), sorted by name without regard to case.
std::vector<QMetaProperty> propertiesOf(const QObject& object) {
    const QMetaObject* meta = object.metaObject();
    std::vector<QMetaProperty> list;
    // Counting starts after QObject's own properties, so objectName is neither saved nor loaded.
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i)
        list.push_back(meta->property(i));
    // The sort fixes the order in which Load and Save visit the properties.
    std::sort(list.begin(), list.end(), [](const QMetaProperty& a, const QMetaProperty& b) {
        return QString::compare(a.name(), b.name(), Qt::CaseInsensitive) < 0;
    });
    return list;
}

QString textOf(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        return date.isValid() ? date.toString(kDateFormat) : kNoDate;
    }
    default:
        // Int, qint64 and QString properties all take this path and are stored as plain toString
        // text.
        return value.toString();
    }
}

// The value Text stands for, or an invalid variant when it leaves the property unchanged.
QVariant valueOf(int type, const QString& text) {
    switch (type) {
    case QMetaType::QString:
        return text;
    case QMetaType::Int:
    case QMetaType::LongLong: {
        if (text.isEmpty())
            return {};
        bool ok = false;
        const qlonglong number = text.trimmed().toLongLong(&ok);
        if (type == QMetaType::Int)
            return ok && number >= INT_MIN && number <= INT_MAX ? int(number) : 0;
        return ok ? number : 0;
    }
    case QMetaType::QDateTime: {
        if (text == kNoDate)
            return QDateTime();
        const QDateTime date = QDateTime::fromString(text, kDateFormat);
        return date.isValid() ? QVariant(date) : QVariant();
    }
    default:
        return {};
    }
}

} // namespace

QString DefaultConfigFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/Harbelin/Veltrano2009Purgix.ini";
}

// created_ is set only in this constructor.
TGlobalSettings::TGlobalSettings() : FileName(DefaultConfigFile()), created_(true) {}

TGlobalSettings::~TGlobalSettings() {
    SaveOnDestroy();
}

// saved_ is set even when nothing was written, so the base destructor's call after the derived
// destructor's call does nothing.
void TGlobalSettings::SaveOnDestroy() {
    if (created_ && !saved_ && !KeyPath.isEmpty() && ForceSave)
        Save();
    saved_ = true;
}

QString TGlobalSettings::PropertyText(const char* Name) const {
    return textOf(property(Name));
}

// An unknown name, or text that valueOf rejects, leaves the object untouched.
void TGlobalSettings::SetPropertyText(const char* Name, const QString& Text) {
    const int index = metaObject()->indexOfProperty(Name);
    if (index < 0)
        return;
    const QVariant value = valueOf(metaObject()->property(index).typeId(), Text);
    if (value.isValid())
        setProperty(Name, value);
}

void TGlobalSettings::Load() {
    if (KeyPath.isEmpty())
        return;
    QSettings settings(FileName, QSettings::IniFormat);
    settings.beginGroup(KeyPath);
    for (const QMetaProperty& prop : propertiesOf(*this)) {
        const QVariant stored = settings.value(prop.name());
        // Only strings are ours; anything else under the key is left alone.
        if (stored.typeId() == QMetaType::QString)
            SetPropertyText(prop.name(), stored.toString());
    }
}

void TGlobalSettings::Save() {
    if (KeyPath.isEmpty())
        return;
    QSettings settings(FileName, QSettings::IniFormat);
    settings.beginGroup(KeyPath);
    for (const QMetaProperty& prop : propertiesOf(*this))
        settings.setValue(prop.name(), PropertyText(prop.name()));
    // sync writes the file at once instead of waiting for the QSettings object to go out of scope.
    settings.sync();
}

// A fresh configuration starts with the built-in method at kDefaultMethodPosition until Load
// replaces it.
TGlobalConfig::TGlobalConfig()
    : LastMethodGUID(QString::fromStdString(kBuiltinMethodGUIDs[kDefaultMethodPosition])) {}

TGlobalConfig::~TGlobalConfig() {
    SaveOnDestroy();
}

} // namespace purgix
