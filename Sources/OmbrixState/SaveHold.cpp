#include "OmbrixState/SaveHold.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include <QFileInfo>

#include "OmbrixState/LocalFiles.h"

using namespace localfiles;

namespace {

// Held by the save that looks at the file and replaces it.
class LockFileHold final : public FileHold {
  public:
    LockFileHold(int fd, QByteArray path) : fd_(fd), path_(std::move(path)) {}
    ~LockFileHold() override {
        // The name goes while the lock is still held: a save that waited on it finds the name
        // gone, and the next one takes a new file.
        ::unlink(path_.constData());
        ::close(fd_);
    }
    LockFileHold(const LockFileHold&) = delete;
    LockFileHold& operator=(const LockFileHold&) = delete;

  private:
    int fd_;
    QByteArray path_;
};

// Tells whoever watches the wait when it begins and, however it ends, that it has ended.
class WaitNotice {
  public:
    explicit WaitNotice(const HoldWait& wait) : wait_(wait) {}
    ~WaitNotice() {
        if (begun_) wait_.waiting(false);
    }
    WaitNotice(const WaitNotice&) = delete;
    WaitNotice& operator=(const WaitNotice&) = delete;

    void begin() {
        if (begun_ || !wait_.waiting) return;
        begun_ = true;
        wait_.waiting(true);
    }

  private:
    const HoldWait& wait_;
    bool begun_ = false;
};

}  // namespace

namespace SaveHold {

std::unique_ptr<FileHold> take(const QString& path, const HoldWait& wait) {
    const QFileInfo file(followedLink(path));
    const QByteArray lockPath = encoded(file.absolutePath() + QStringLiteral("/.") + file.fileName() +
                                        QStringLiteral(".ombrix-kilit"));
    const auto deadline = std::chrono::steady_clock::now() + wait.limit;
    WaitNotice notice(wait);
    for (;;) {
        // Open for writing where allowed: over NFS an exclusive lock needs it. Another user's lock
        // file (a shared database) is locked through a descriptor for reading.
        int opened =
            ::open(lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (opened < 0 && (errno == EACCES || errno == EPERM))
            opened = ::open(lockPath.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        // A folder or a file system that takes no lock file: the save goes on without, as it
        // always did.
        if (opened < 0) return nullptr;
        Descriptor fd(opened);
        struct stat held {};
        if (::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) return nullptr;
        // The other users of a shared database open it too, whatever the creator's umask.
        if (held.st_uid == ::geteuid()) ::fchmod(fd.get(), 0644);
        while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) return nullptr;
            // The program is ending: the look just made was the last.
            if (stopRequested(wait.stop)) throw HoldGivenUp();
            if (std::chrono::steady_clock::now() >= deadline) {
                throw FileError(FileError::Kind::writeFailed, displayName(path),
                                QStringLiteral("başka bir Ombrix bu dosyayı %1 saniyedir kaydediyor")
                                    .arg(static_cast<long long>(wait.limit.count())));
            }
            notice.begin();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        struct stat named {};
        if (::lstat(lockPath.constData(), &named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino)
            return std::make_unique<LockFileHold>(fd.release(), lockPath);
        // The save waited for let go and took the name along: the lock is the next file now.
    }
}

}  // namespace SaveHold
