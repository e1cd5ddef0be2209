#pragma once

#include <cstdint>
#include <optional>

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

// A cheap key derivation (AES-KDF, 5000 rounds); the password needs a letter the US layout
// does not have. Its entries: "Not" (notes only) in the root group and, in "Genel", "Sunucu
// Girişi" with user name "yönetici".
namespace programFixture {
inline const char* const file = "kdbx/v40-aeskdf-chacha20-gzip-password.kdbx";
inline const char* const password = "aes-kdf ile dört";
inline const char* const databaseName = "Anahtar Dosyası Kasası (v40-aeskdf-chacha20-gzip-password)";
}  // namespace programFixture

// The built program run as a fresh user runs it: home and settings in a temporary folder, a copy
// of the fixture database chosen as the recent one (in the home folder, or in a folder of its own
// there), and the given preferences written before the start. A program still running when the
// session ends is killed.
class ProgramSession {
  public:
    explicit ProgramSession(const QVariantMap& preferences = {}, const QString& databaseFolder = {});
    ~ProgramSession();
    ProgramSession(const ProgramSession&) = delete;
    ProgramSession& operator=(const ProgramSession&) = delete;

    // The folder, the database copy and the settings are in place.
    bool isReady() const { return ready_; }
    // Starts the program with the arguments; false when it could not be started.
    bool start(const QStringList& arguments = {});
    // A variable of the program's environment, from its next start.
    void setEnvironment(const QString& name, const QString& value) { environment_.insert(name, value); }
    // The largest file the program may write (the shell's `ulimit -f`), from its next start.
    void setFileSizeLimit(std::uint64_t bytes) { fileSizeLimit_ = bytes; }
    // From the next start, the database's folder is a disk of its own, seen by the program alone
    // (a small tmpfs in a mount namespace of its own), holding the database and a filler file
    // ("dolgu") that leaves no room for any more. `onItsDisk` gives where the test finds a file of
    // that folder while the program runs.
    void putDatabaseOnAFullDisk() { fullDisk_ = true; }
    // From the next start, the settings' folder takes no writes (read-only, for the program
    // alone, in the same way): nothing the program records there is kept.
    void makeSettingsReadOnly() { settingsReadOnly_ = true; }
    QString onItsDisk(const QString& path) const;
    // Whether this machine lets a program have a disk of its own (a mount namespace, as root or
    // in a user namespace of its own).
    static bool fullDisksArePossible();
    bool isRunning() const { return program_.state() != QProcess::NotRunning; }
    // Waits for the program to end by itself, running the event loop meanwhile.
    bool waitForExit(int timeoutMs);

    qint64 pid() const { return program_.processId(); }
    const QProcess& process() const { return program_; }
    // The database file the program works on.
    QString databasePath() const { return database_; }
    // The user's home folder, the working folder of the program.
    QString homePath() const { return home_.path(); }

  private:
    QTemporaryDir home_;
    QString database_;
    QString config_;
    QProcess program_;
    QMap<QString, QString> environment_;
    std::optional<std::uint64_t> fileSizeLimit_;
    bool fullDisk_ = false;
    bool settingsReadOnly_ = false;
    bool ready_ = false;
};
