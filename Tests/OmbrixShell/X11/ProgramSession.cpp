#include "ProgramSession.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include "OmbrixState/PreferencesStore.h"
#include "Support/Fixtures.h"
#include "Support/X11/X11TestClient.h"

namespace {

// How a program whose disk could not be made ends, before it runs.
constexpr int noDiskOfItsOwn = 97;

// What a child writes to have a user namespace of its own in which it keeps its user and group.
struct UserMaps {
    QByteArray user;
    QByteArray group;
};

UserMaps ownUserMaps() {
    return {QByteArray::number(::getuid()) + ' ' + QByteArray::number(::getuid()) + " 1",
            QByteArray::number(::getgid()) + ' ' + QByteArray::number(::getgid()) + " 1"};
}

// The calls below run in a child between fork and exec: system calls only.
bool writeWhole(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool writeFile(const char* path, const QByteArray& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = writeWhole(fd, text.constData(), static_cast<std::size_t>(text.size()));
    return ::close(fd) == 0 && written;
}

// Mounts that this process, and what it runs, alone see. As root a mount namespace does; else a
// user namespace comes with it, mapping the user to itself.
bool ownMounts(const UserMaps& maps) {
    if (::unshare(CLONE_NEWNS) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        if (!writeFile("/proc/self/setgroups", QByteArrayLiteral("deny")) ||
            !writeFile("/proc/self/uid_map", maps.user) || !writeFile("/proc/self/gid_map", maps.group))
            return false;
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// The folder becomes a fresh tmpfs of 64 KiB.
bool mountOwnDisk(const char* folder) {
    return ::mount("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") == 0;
}

// The folder takes no writes, not even root's. `kept` are the flags of the mount it lies on, which
// a remount in a user namespace may not drop.
bool mountReadOnly(const char* folder, unsigned long kept) {
    return ::mount(folder, folder, nullptr, MS_BIND | MS_REC, nullptr) == 0 &&
           ::mount(nullptr, folder, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY | kept, nullptr) == 0;
}

// The mount flags of the file system that holds `path`, as a remount must repeat them.
unsigned long mountFlagsOf(const QString& path) {
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(path).constData(), &info) != 0) return 0;
    unsigned long flags = 0;
    if (info.f_flag & ST_NOSUID) flags |= MS_NOSUID;
    if (info.f_flag & ST_NODEV) flags |= MS_NODEV;
    if (info.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
    if (info.f_flag & ST_NOATIME) flags |= MS_NOATIME;
    if (info.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
    if (info.f_flag & ST_RELATIME) flags |= MS_RELATIME;
    return flags;
}

// The database's bytes in `database`, then a filler beside it until the disk has no room left.
bool fillOwnDisk(const char* database, const char* filler, const QByteArray& bytes) {
    int fd = ::open(database, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = writeWhole(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (::close(fd) != 0 || !written) return false;
    fd = ::open(filler, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    static const char block[512] = {};
    for (;;) {
        const ssize_t n = ::write(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == ENOSPC) break;
        if (n <= 0) {
            ::close(fd);
            return false;
        }
    }
    return ::close(fd) == 0;
}

}  // namespace

ProgramSession::ProgramSession(const QVariantMap& preferences, const QString& databaseFolder) {
    if (!home_.isValid()) return;
    const QDir folder(databaseFolder.isEmpty() ? home_.path() : home_.filePath(databaseFolder));
    if (!QDir().mkpath(folder.path())) return;
    database_ = folder.filePath(QStringLiteral("kasa.kdbx"));
    config_ = home_.filePath(QStringLiteral(".config"));
    if (!QFile::copy(QString::fromStdString(testsupport::fixturePath(programFixture::file).string()),
                     database_))
        return;
    {
        SettingsPreferencesStore store(config_ + QStringLiteral("/Ombrix/Ombrix.conf"));
        store.setValue(QStringLiteral("recentDatabaseBookmark"), database_.toUtf8());
        for (auto it = preferences.begin(); it != preferences.end(); ++it)
            store.setValue(it.key(), it.value());
    }
    ready_ = true;
}

ProgramSession::~ProgramSession() {
    if (isRunning()) {
        program_.kill();
        program_.waitForFinished(10000);
    }
}

bool ProgramSession::start(const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home_.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (auto it = environment_.begin(); it != environment_.end(); ++it)
        environment.insert(it.key(), it.value());
    program_.setProcessEnvironment(environment);
    program_.setProcessChannelMode(QProcess::ForwardedChannels);
    program_.setWorkingDirectory(home_.path());
    std::optional<rlimit> limit;
    if (fileSizeLimit_) limit = rlimit{*fileSizeLimit_, *fileSizeLimit_};
    QByteArray databaseBytes;
    if (fullDisk_) {
        QFile file(database_);
        if (!file.open(QIODevice::ReadOnly)) return false;
        databaseBytes = file.readAll();
        if (databaseBytes.isEmpty()) return false;
    }
    const bool fullDisk = fullDisk_;
    const QByteArray folder = QFile::encodeName(QFileInfo(database_).absolutePath());
    const QByteArray database = QFile::encodeName(database_);
    const QByteArray filler =
        QFile::encodeName(QFileInfo(database_).absoluteDir().filePath(QStringLiteral("dolgu")));
    const UserMaps maps = ownUserMaps();
    const bool settingsReadOnly = settingsReadOnly_;
    const QByteArray settings = QFile::encodeName(config_);
    const unsigned long settingsFlags = settingsReadOnly ? mountFlagsOf(config_) : 0;
    // In the child, before the program runs; the disposition of its signals is the test's.
    program_.setChildProcessModifier([=] {
        if (limit) ::setrlimit(RLIMIT_FSIZE, &*limit);
        if ((fullDisk || settingsReadOnly) && !ownMounts(maps)) ::_exit(noDiskOfItsOwn);
        if (fullDisk && (!mountOwnDisk(folder.constData()) ||
                         !fillOwnDisk(database.constData(), filler.constData(), databaseBytes)))
            ::_exit(noDiskOfItsOwn);
        if (settingsReadOnly && !mountReadOnly(settings.constData(), settingsFlags)) ::_exit(noDiskOfItsOwn);
    });
    program_.start(QStringLiteral(OMBRIX_PROGRAM), arguments);
    return program_.waitForStarted(30000);
}

QString ProgramSession::onItsDisk(const QString& path) const {
    if (!fullDisk_) return path;
    return QStringLiteral("/proc/%1/root%2")
        .arg(program_.processId())
        .arg(QFileInfo(path).absoluteFilePath());
}

bool ProgramSession::fullDisksArePossible() {
    static const bool possible = [] {
        QTemporaryDir folder;
        if (!folder.isValid()) return false;
        const QByteArray path = QFile::encodeName(folder.path());
        const UserMaps maps = ownUserMaps();
        const pid_t child = ::fork();
        if (child < 0) return false;
        if (child == 0) ::_exit(ownMounts(maps) && mountOwnDisk(path.constData()) ? 0 : 1);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return possible;
}

bool ProgramSession::waitForExit(int timeoutMs) {
    return spinUntil([&] { return program_.state() == QProcess::NotRunning; }, timeoutMs);
}
