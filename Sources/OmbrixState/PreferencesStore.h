#pragma once

#include <memory>

#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// Where the preferences live: a per-user key-value store. Values come back as the store keeps
// them, which for the INI files of QSettings means as text; the reader interprets them.
class PreferencesStore {
  public:
    virtual ~PreferencesStore() = default;

    // The stored value, or an invalid QVariant when the key is missing.
    virtual QVariant value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;
    // Takes in what other programs wrote to the store since it was last read.
    virtual void refresh() {}
    // Whether the last write or removal reached the store (its file could be written).
    virtual bool kept() const { return true; }
    // Keeps every other program from updating the store until the returned hold goes: a value
    // read and written back under it loses nothing they wrote meanwhile. None where the store is
    // not shared or takes no lock (its folder cannot be written): the update goes on without.
    virtual std::shared_ptr<void> holdForUpdate() { return nullptr; }
};

// The user's settings through QSettings: organization "Ombrix", application "Ombrix", native
// format (an INI file under the XDG configuration folder). Every write is flushed at once.
// Where a settings file is no file (a named pipe, whose opening would wait for good, a device, a
// folder), no file is read or written from then on: the values live in memory for this run and
// each write says it was not kept.
class SettingsPreferencesStore final : public PreferencesStore {
  public:
    SettingsPreferencesStore();
    // An INI file of its own, for tests and tools.
    explicit SettingsPreferencesStore(const QString& iniFile);

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    void refresh() override;
    bool kept() const override { return kept_; }
    // A lock file beside the settings file, which every Ombrix takes for its updates.
    std::shared_ptr<void> holdForUpdate() override;

  private:
    // Flushes, and notes whether the file took it.
    void flush();
    void renewIfRefused();
    // Whether the files may still be opened; once one may not, the values move to memory.
    bool filesUsable();

    // Every file QSettings reads: the one it writes first.
    QStringList files_;
    std::unique_ptr<QSettings> settings_;
    // The values once no file is used.
    QVariantMap memory_;
    bool kept_ = true;
};

// A store in memory that keeps the values' types; for tests.
class MemoryPreferencesStore final : public PreferencesStore {
  public:
    MemoryPreferencesStore() = default;
    explicit MemoryPreferencesStore(QVariantMap values) : values_(std::move(values)) {}

    QVariant value(const QString& key) const override { return values_.value(key); }
    void setValue(const QString& key, const QVariant& value) override {
        if (!refusesWrites) values_.insert(key, value);
    }
    void remove(const QString& key) override {
        if (!refusesWrites) values_.remove(key);
    }
    bool kept() const override { return !refusesWrites; }

    const QVariantMap& values() const { return values_; }
    // Every write and removal is lost, as where the settings' folder is read-only.
    bool refusesWrites = false;

  private:
    QVariantMap values_;
};
