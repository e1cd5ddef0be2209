#include "OmbrixState/PreferencesStore.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

SettingsPreferencesStore::SettingsPreferencesStore()
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            QStringLiteral("Ombrix"), QStringLiteral("Ombrix"))) {}

SettingsPreferencesStore::SettingsPreferencesStore(const QString& iniFile)
    : settings_(std::make_unique<QSettings>(iniFile, QSettings::IniFormat)) {}

QVariant SettingsPreferencesStore::value(const QString& key) const {
    return settings_->value(key);
}

void SettingsPreferencesStore::setValue(const QString& key, const QVariant& value) {
    renewIfRefused();
    settings_->setValue(key, value);
    flush();
}

void SettingsPreferencesStore::remove(const QString& key) {
    renewIfRefused();
    settings_->remove(key);
    flush();
}

void SettingsPreferencesStore::flush() {
    settings_->sync();
    kept_ = settings_->status() == QSettings::NoError;
}

void SettingsPreferencesStore::renewIfRefused() {
    // QSettings keeps its first error for good, and judges the file's access as it is made: a fresh
    // one, made now, tells whether the next write reaches the file. What the last one could not
    // write is still in memory, shared with it.
    if (!kept_) settings_ = std::make_unique<QSettings>(settings_->fileName(), settings_->format());
}

void SettingsPreferencesStore::refresh() {
    settings_->sync();
}

std::shared_ptr<void> SettingsPreferencesStore::holdForUpdate() {
    const QString file = settings_->fileName();
    // The folder QSettings would make for its first write.
    QDir().mkpath(QFileInfo(file).absolutePath());
    auto lock = std::make_shared<QLockFile>(file + QStringLiteral(".ombrix-lock"));
    // Another program's update is a read and a write of a small file; one that holds the lock far
    // longer is stuck, and the update goes on without it rather than hang this one. A lock whose
    // program is gone is taken over at once.
    if (!lock->tryLock(5000)) return nullptr;
    return lock;
}
