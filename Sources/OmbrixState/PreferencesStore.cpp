#include "OmbrixState/PreferencesStore.h"

#include <sys/stat.h>

#include <algorithm>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLockFile>
#include <QStandardPaths>

namespace {

// The files the native settings read, the user's own first, as QSettings names them on Unix.
QStringList nativeFiles() {
    const QString user = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString system = QLibraryInfo::path(QLibraryInfo::SettingsPath);
    const QString inFolder = QStringLiteral("/Ombrix/Ombrix.conf");
    const QString beside = QStringLiteral("/Ombrix.conf");
    return {user + inFolder, user + beside, system + inFolder, system + beside};
}

// None there, or a plain file (through its links). Opening a named pipe waits for a writer for
// good; a device or a folder holds no settings, and a write would replace the device.
bool mayOpen(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return true;
    return S_ISREG(info.st_mode);
}

// Whether every file may be opened; the first that may not is said on standard error.
bool mayOpenAll(const QStringList& files) {
    const auto found = std::find_if_not(files.begin(), files.end(), mayOpen);
    if (found == files.end()) return true;
    qWarning().noquote() << QStringLiteral(
                                "[Ombrix] Ayarlar dosyası “%1” bir dosya değil (klasör, aygıt ya da "
                                "adlandırılmış boru): ayarlar bu oturum boyunca yalnızca bellekte tutulur.")
                                .arg(*found);
    return false;
}

}  // namespace

SettingsPreferencesStore::SettingsPreferencesStore() : files_(nativeFiles()) {
    if (mayOpenAll(files_))
        settings_ = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                QStringLiteral("Ombrix"), QStringLiteral("Ombrix"));
}

SettingsPreferencesStore::SettingsPreferencesStore(const QString& iniFile) : files_({iniFile}) {
    if (mayOpenAll(files_)) settings_ = std::make_unique<QSettings>(iniFile, QSettings::IniFormat);
}

QVariant SettingsPreferencesStore::value(const QString& key) const {
    return settings_ ? settings_->value(key) : memory_.value(key);
}

void SettingsPreferencesStore::setValue(const QString& key, const QVariant& value) {
    if (!filesUsable()) {
        memory_.insert(key, value);
        kept_ = false;
        return;
    }
    renewIfRefused();
    settings_->setValue(key, value);
    flush();
}

void SettingsPreferencesStore::remove(const QString& key) {
    if (!filesUsable()) {
        memory_.remove(key);
        kept_ = false;
        return;
    }
    renewIfRefused();
    settings_->remove(key);
    flush();
}

bool SettingsPreferencesStore::filesUsable() {
    if (!settings_) return false;
    if (mayOpenAll(files_)) return true;
    for (const QString& key : settings_->allKeys()) memory_.insert(key, settings_->value(key));
    // Every write was flushed at once: nothing is left for its end to write.
    settings_.reset();
    return false;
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
    if (filesUsable()) settings_->sync();
}

std::shared_ptr<void> SettingsPreferencesStore::holdForUpdate() {
    if (!filesUsable()) return nullptr;
    const QString file = settings_->fileName();
    // The folder QSettings would make for its first write.
    QDir().mkpath(QFileInfo(file).absolutePath());
    const QString lockFile = file + QStringLiteral(".ombrix-lock");
    // One that is no file would be waited for as the settings would.
    if (!mayOpen(lockFile)) return nullptr;
    auto lock = std::make_shared<QLockFile>(lockFile);
    // Another program's update is a read and a write of a small file; one that holds the lock far
    // longer is stuck, and the update goes on without it rather than hang this one. A lock whose
    // program is gone is taken over at once.
    if (!lock->tryLock(5000)) return nullptr;
    return lock;
}
