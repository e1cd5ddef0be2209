#pragma once

// What the local file store's units share (FileStore.cpp, AtomicWrite.cpp, SaveHold.cpp): the
// Turkish cause of a system error, names of paths, and a descriptor that closes itself.

#include <unistd.h>

#include <utility>

#include <QByteArray>
#include <QString>

namespace localfiles {

// The Turkish cause of a failed system call ("diskte yer kalmadı"), never a bare number.
QString describeErrno(int error);
// The file's name, or the path where it has none.
QString displayName(const QString& path);
QByteArray encoded(const QString& path);
// The file a path names: a link is followed, so that the file it leads to is the one replaced
// and the link stays.
QString followedLink(const QString& path);

class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int release() { return std::exchange(fd_, -1); }
    // Closes now and says whether the system reported an error (errno holds it).
    bool close() {
        const int fd = std::exchange(fd_, -1);
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

}  // namespace localfiles
