#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

// What another Ombrix holds while it looks at a database file and replaces it: the lock on the
// hidden file beside it. Until it lets go, a save of the same file waits before its own look.
class AnotherOmbrixSaving {
  public:
    explicit AnotherOmbrixSaving(const QString& database) {
        const QFileInfo file(database);
        path_ =
            file.absolutePath() + QStringLiteral("/.") + file.fileName() + QStringLiteral(".ombrix-kilit");
        fd_ = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
    }
    ~AnotherOmbrixSaving() { letGo(); }
    AnotherOmbrixSaving(const AnotherOmbrixSaving&) = delete;
    AnotherOmbrixSaving& operator=(const AnotherOmbrixSaving&) = delete;

    bool isHeld() const { return held_; }
    // The hidden file the hold is on.
    const QString& lockFile() const { return path_; }
    void letGo() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    QString path_;
    int fd_ = -1;
    bool held_ = false;
};
