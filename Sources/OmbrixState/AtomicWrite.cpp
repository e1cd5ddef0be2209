#include "OmbrixState/AtomicWrite.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <utility>

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include "OmbrixState/LocalFiles.h"

using namespace localfiles;

namespace {

QString userName(uid_t uid) {
    if (const passwd* entry = ::getpwuid(uid); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return QString::number(uid);
}

QString groupName(gid_t gid) {
    if (const group* entry = ::getgrgid(gid); entry && entry->gr_name)
        return QString::fromLocal8Bit(entry->gr_name);
    return QString::number(gid);
}

// A name in the same folder that nobody uses, for the new content or for a link to the old.
QString sideName(const QString& folder, const QString& name, const char* role) {
    const quint64 token = QRandomGenerator::global()->generate64();
    // The writer's process is part of the name: a later save removes what one that was cut off
    // left, and never what one still running is writing.
    return folder + QStringLiteral("/.") + name + QStringLiteral(".ombrix-") + QString::fromLatin1(role) +
           QStringLiteral("-") + QString::number(::getpid()) + QStringLiteral("-") +
           QString::number(token, 36);
}

// What a narrower mode took from whom.
QString narrowingNote(mode_t before, mode_t after) {
    QStringList parts;
    const auto lost = [&](int shift, const QString& whose) {
        const mode_t had = (before >> shift) & 07;
        const mode_t has = (after >> shift) & 07;
        if ((had & ~has) == 0) return;
        parts << (has == 0 ? QStringLiteral("%1 erişimi kaldırıldı")
                           : QStringLiteral("%1 erişimi daraltıldı"))
                     .arg(whose);
    };
    lost(3, QStringLiteral("grubun"));
    lost(0, QStringLiteral("diğerlerinin"));
    if ((before & ~after & (S_ISUID | S_ISGID)) != 0)
        parts << QStringLiteral("setuid/setgid bitleri kaldırıldı");
    if (parts.isEmpty()) parts << QStringLiteral("erişim daraltıldı");
    return parts.join(QStringLiteral(", ")) +
           QStringLiteral(", hiç kimseye eskisinden geniş erişim verilmedi");
}

}  // namespace

std::optional<QString> AtomicWrite::replace(const QString& path, const Bytes& bytes) {
    bool placed = false;
    return put(path, bytes, Placing::keepingAccess, placed);
}

bool AtomicWrite::createNew(const QString& path, const Bytes& bytes) {
    bool placed = false;
    put(path, bytes, Placing::onlyNew, placed);
    return placed;
}

bool AtomicWrite::createOverEmpty(const QString& path, const Bytes& bytes) {
    bool placed = false;
    put(path, bytes, Placing::overEmpty, placed);
    return placed;
}

std::optional<QString> AtomicWrite::put(const QString& path, const Bytes& bytes, Placing placing,
                                        bool& placed) {
    placed = false;
    const bool mayReplace = placing == Placing::keepingAccess;
    const QString name = displayName(path);
    bool existed = false;
    const auto fail = [&name, &existed](int error) {
        return FileError(existed ? FileError::Kind::writeFailed : FileError::Kind::createFailed, name,
                         describeErrno(error));
    };

    // A new file never goes where a link points: the link itself has the name.
    const QString target = mayReplace ? followedLink(path) : QFileInfo(path).absoluteFilePath();
    const QString folder = QFileInfo(target).absolutePath();
    const QString fileName = QFileInfo(target).fileName();

    // A file that holds nothing, which a new vault may take the place of.
    const auto holdsNothing = [](const struct stat& info) {
        return S_ISREG(info.st_mode) && info.st_size == 0;
    };
    struct stat old {};
    if (!mayReplace) {
        if (::lstat(encoded(target).constData(), &old) == 0) {
            if (placing == Placing::onlyNew || !holdsNothing(old)) return std::nullopt;
            existed = true;
        }
    } else if (calls_.stat(encoded(target).constData(), &old) == 0) {
        existed = true;
        if (!S_ISREG(old.st_mode))
            throw FileError(FileError::Kind::writeFailed, name,
                            QStringLiteral("bu konumdaki şey bir dosya değil"));
    } else if (errno != ENOENT) {
        throw FileError(FileError::Kind::writeFailed, name, describeErrno(errno));
    }
    if (existed) {
        // A file the user made read-only is not replaced behind their back; on a read-only
        // mount the file system is the reason, and it is named.
        if (calls_.access(encoded(target).constData(), W_OK) != 0) {
            const int error = errno;
            throw FileError(FileError::Kind::writeFailed, name,
                            error == EACCES || error == EPERM ? QStringLiteral("dosyaya yazma izni yok")
                                                              : describeErrno(error));
        }
        // In a folder with the sticky bit (/tmp, a shared folder) only the file's owner, or the
        // folder's, may put another file in its place. The kernel would refuse the rename at the
        // very end, after a second name of the file that nobody could remove had been made.
        struct stat folderInfo {};
        const uid_t me = ::geteuid();
        if (me != 0 && old.st_uid != me && ::stat(encoded(folder).constData(), &folderInfo) == 0 &&
            (folderInfo.st_mode & S_ISVTX) != 0 && folderInfo.st_uid != me) {
            throw FileError(
                FileError::Kind::writeFailed, name,
                QStringLiteral("dosya “%1” kullanıcısına ait ve “%2” klasöründe yapışkan bit var: "
                               "bu klasörde bir dosyanın yerine yenisini yalnızca dosyanın ya da "
                               "klasörün sahibi koyabilir")
                    .arg(userName(old.st_uid), QDir::toNativeSeparators(folder)));
        }
    }

    // The new content goes to a file of its own in the same folder, so that the rename below
    // replaces the old file in one step.
    QString temporary;
    Descriptor fd;
    for (int attempt = 0; fd.get() < 0; ++attempt) {
        temporary = sideName(folder, fileName, "yeni");
        // Owner-only from its first moment: a database holds secrets.
        const int opened = calls_.create(encoded(temporary).constData(), 0600);
        if (opened >= 0) {
            fd.reset(opened);
        } else if (errno != EEXIST || attempt > 8) {
            const int error = errno;
            // Saving makes a new file beside the old one: a folder that takes no new files is
            // the cause, even where the file itself is writable.
            if (error == EACCES || error == EPERM) {
                throw FileError(existed ? FileError::Kind::writeFailed : FileError::Kind::createFailed, name,
                                QStringLiteral("“%1” klasörüne yazma izni yok (kaydetmek için klasörde yeni "
                                               "bir dosya oluşturmak gerekir)")
                                    .arg(QDir::toNativeSeparators(folder)));
            }
            throw fail(error);
        }
    }
    // Everything from here on removes the new file again when it does not reach its place.
    struct Cleanup {
        QByteArray path;
        bool armed = true;
        ~Cleanup() {
            if (armed) ::unlink(path.constData());
        }
    } cleanup{encoded(temporary)};

    // An empty file's access says nothing of who may reach what now goes there: the new file stays
    // its writer's alone.
    std::optional<QString> note;
    if (existed && mayReplace) note = keepAccess(fd.get(), old, target, name);

    const std::uint8_t* next = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = calls_.write(fd.get(), next, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            throw fail(errno);
        }
        // A short write is followed by another; one that writes nothing would repeat forever.
        if (written == 0) throw fail(ENOSPC);
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    if (calls_.fdatasync(fd.get()) != 0) throw fail(errno);
    if (!fd.close()) throw fail(errno);

    const Descriptor folderFd(::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() < 0) throw fail(errno);

    // A second name for the old file, so that it can be put back should the folder not reach
    // the disk after the rename. Where the file system has no links, nothing can be put back.
    QByteArray previous;
    if (existed) {
        for (int attempt = 0; attempt < 8 && previous.isEmpty(); ++attempt) {
            const QByteArray candidate = encoded(sideName(folder, fileName, "eski"));
            if (calls_.link(encoded(target).constData(), candidate.constData()) == 0)
                previous = candidate;
            else if (errno != EEXIST)
                break;
        }
    }

    // A new file takes its name only where nothing has it by now: another program may have put a
    // file of the same name there since the look above. An empty file gives way only while it
    // still holds nothing.
    struct stat now {};
    if (placing == Placing::overEmpty && existed &&
        (::lstat(encoded(target).constData(), &now) != 0 || !holdsNothing(now))) {
        if (!previous.isEmpty()) ::unlink(previous.constData());
        return std::nullopt;
    }
    const auto place = mayReplace || existed ? calls_.rename : calls_.renameNoReplace;
    if (place(encoded(temporary).constData(), encoded(target).constData()) != 0) {
        const int error = errno;
        if (!previous.isEmpty()) ::unlink(previous.constData());
        if (!mayReplace && !existed && error == EEXIST) return std::nullopt;
        throw fail(error);
    }
    cleanup.armed = false;
    placed = true;

    if (calls_.fsyncFolder(folderFd.get()) != 0) {
        const int error = errno;
        if (!existed) {
            // A new file that may not survive a crash is taken away again: no file is no loss.
            ::unlink(encoded(target).constData());
            throw fail(error);
        }
        if (!previous.isEmpty() && ::rename(previous.constData(), encoded(target).constData()) == 0)
            throw fail(error);
        if (!previous.isEmpty()) ::unlink(previous.constData());
        throw FileError(FileError::Kind::notDurable, name, describeErrno(error));
    }
    if (!previous.isEmpty()) ::unlink(previous.constData());
    removeLeftovers(folder, fileName);
    return note;
}

// The replacement keeps who owns the file and who may reach it. What cannot be kept is given
// up towards less access, never more, and the returned note says what changed.
std::optional<QString> AtomicWrite::keepAccess(int fd, const struct stat& old, const QString& target,
                                               const QString& name) {
    struct stat made {};
    if (::fstat(fd, &made) != 0) throw FileError(FileError::Kind::writeFailed, name, describeErrno(errno));
    // A folder's default access list was given to the new file as it was made: the file takes
    // the old one's list below, or none, never the folder's.
    const bool inheritedListStays = calls_.fremovexattr(fd, "system.posix_acl_access") != 0 &&
                                    errno != ENODATA && errno != ENOTSUP && errno != EOPNOTSUPP &&
                                    errno != ENOSYS;
    uid_t owner = made.st_uid;
    gid_t group = made.st_gid;
    bool ownerless = false;
    if (owner != old.st_uid || group != old.st_gid) {
        if (calls_.fchown(fd, old.st_uid, old.st_gid) == 0) {
            owner = old.st_uid;
            group = old.st_gid;
        } else if (errno == ENOSYS || errno == EOPNOTSUPP || errno == ENOTSUP) {
            // The file system keeps no owners (FAT through a FUSE driver): nothing to keep.
            ownerless = true;
        } else if (group != old.st_gid && calls_.fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0) {
            // Not ours to give away; the group still is where we are in it.
            group = old.st_gid;
        }
    }
    const bool ownerChanged = !ownerless && owner != old.st_uid;
    const bool groupChanged = !ownerless && group != old.st_gid;

    const mode_t oldMode = old.st_mode & 07777;
    mode_t mode = oldMode;
    if (ownerChanged || groupChanged) mode &= ~mode_t{S_ISUID | S_ISGID};
    if (ownerChanged) {
        // The previous owner now falls among the group or the others: neither class may give
        // more than the owner had.
        const mode_t ownerBits = (oldMode >> 6) & 07;
        mode &= ~((07 & ~ownerBits) << 3) & ~(07 & ~ownerBits);
    }
    if (groupChanged) {
        // The group bits would now speak for another group; and members of the old group who are
        // not in the new one fall among the others, who may keep only what that group had.
        const mode_t groupBits = (oldMode >> 3) & 07;
        mode &= ~mode_t{070};
        mode &= ~(07 & ~groupBits);
    }
    // The access list speaks of the owner and the owning group: with another one it would speak
    // for the wrong people, so it stays behind. Nor can the mode stand in for it: its group bits
    // are only the list's mask (a group that may read nothing shows as readable when a named
    // person may read), and a person the list refused would fall among those the mode lets in.
    // What is left is the owner.
    const bool keepAccessList = !ownerChanged && !groupChanged;
    const bool accessListLost = !keepAccessList && hasAttribute(target, "system.posix_acl_access");
    if (accessListLost) mode &= 0700;

    // Where the mode cannot be set the new file keeps its own, owner-only one; on a file system
    // that has no modes (FAT) that changes nothing anyone could tell.
    mode_t given = mode;
    if (calls_.fchmod(fd, mode) != 0 && errno != ENOSYS && errno != EOPNOTSUPP && errno != ENOTSUP)
        given = 0600;
    // What the group, the others or the special bits lost (the owner keeps what it had).
    const bool narrowed = (oldMode & ~given & 07077) != 0;

    bool attributesLost = false;
    const bool listReplaced = keepAccessList && hasAttribute(target, "system.posix_acl_access");
    if (!copyAttributes(fd, target, keepAccessList) || (inheritedListStays && !listReplaced)) {
        attributesLost = true;
        calls_.fremovexattr(fd, "system.posix_acl_access");
        // The mode set above may give the group what only the missing list held back: the file
        // is never written wider than the owner's own.
        if (calls_.fchmod(fd, mode & 0700) != 0 && errno != ENOSYS && errno != EOPNOTSUPP && errno != ENOTSUP)
            throw FileError(FileError::Kind::writeFailed, name, describeErrno(errno));
    }

    if (!ownerChanged && !groupChanged && !narrowed && !attributesLost) return std::nullopt;
    QStringList changes;
    if (ownerChanged)
        changes << QStringLiteral("dosyanın sahibi korunamadı (yeni sahibi “%1”)").arg(userName(owner));
    if (groupChanged) changes << QStringLiteral("grubu korunamadı (yeni grubu “%1”)").arg(groupName(group));
    if (attributesLost)
        changes << QStringLiteral(
            "ek öznitelikleri (erişim listesi dahil) aktarılamadı; dosya artık yalnızca sahibine açık");
    else if (accessListLost)
        changes << QStringLiteral("erişim listesi aktarılamadı; dosya artık yalnızca sahibine açık");
    else if (narrowed)
        changes << narrowingNote(oldMode, given);
    return QStringLiteral("“%1” kaydedildi, ancak %2.").arg(name, changes.join(QStringLiteral("; ")));
}

// Copies every extended attribute of the old file to the new one; false when one could not be
// had or set. The access list only when asked.
bool AtomicWrite::copyAttributes(int fd, const QString& target, bool accessList) {
    const QByteArray path = encoded(target);
    QByteArray names;
    for (int attempt = 0;; ++attempt) {
        const ssize_t size = calls_.listxattr(path.constData(), nullptr, 0);
        if (size < 0) return errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS;
        if (size == 0) return true;
        names.resize(size);
        const ssize_t got = calls_.listxattr(path.constData(), names.data(), static_cast<std::size_t>(size));
        if (got >= 0) {
            names.resize(got);
            break;
        }
        if (errno != ERANGE || attempt > 4) return false;
    }
    bool all = true;
    for (const QByteArray& attribute : names.split('\0')) {
        if (attribute.isEmpty()) continue;
        if (!accessList && attribute == "system.posix_acl_access") continue;
        QByteArray value;
        ssize_t size = -1;
        for (int attempt = 0; attempt < 4; ++attempt) {
            size = calls_.getxattr(path.constData(), attribute.constData(), nullptr, 0);
            if (size < 0) break;
            value.resize(size);
            size = calls_.getxattr(path.constData(), attribute.constData(), value.data(),
                                   static_cast<std::size_t>(value.size()));
            if (size >= 0 || errno != ERANGE) break;
        }
        if (size < 0) {
            // Gone between the list and the read: nothing to carry over.
            if (errno == ENODATA) continue;
            all = false;
            continue;
        }
        value.resize(size);
        if (calls_.fsetxattr(fd, attribute.constData(), value.constData(), static_cast<std::size_t>(size)) ==
            0)
            continue;
        // A security label the system gave the new file already is kept as it is.
        if (attribute.startsWith("security.")) {
            QByteArray own(size + 1, '\0');
            const ssize_t ownSize = ::fgetxattr(fd, attribute.constData(), own.data(), own.size());
            if (ownSize == size && own.left(size) == value) continue;
        }
        all = false;
    }
    return all;
}

bool AtomicWrite::hasAttribute(const QString& target, const char* attribute) const {
    return calls_.getxattr(encoded(target).constData(), attribute, nullptr, 0) >= 0;
}

// Files a save of this name left when it was cut off (the program ended mid-save): the new
// content that never took the file's place, and second names of replaced versions. Those of a
// program still running (another window saving the same file right now) stay.
void AtomicWrite::removeLeftovers(const QString& folder, const QString& fileName) {
    const QDir dir(folder);
    const QString prefix = QStringLiteral(".") + fileName + QStringLiteral(".ombrix-");
    const QStringList found =
        dir.entryList({prefix + QStringLiteral("yeni-*"), prefix + QStringLiteral("eski-*")},
                      QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : found) {
        const QString rest = entry.mid(prefix.size() + 5);
        const int dash = rest.indexOf(u'-');
        bool numeric = false;
        const qint64 pid = dash > 0 ? rest.left(dash).toLongLong(&numeric) : 0;
        const QByteArray entryPath = encoded(dir.filePath(entry));
        if (numeric && pid > 0) {
            const bool own = pid == ::getpid();
            const bool running = !own && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
            if (running) continue;
        } else {
            // Named before the writer's process was part of the name: left alone while recent.
            struct stat info {};
            if (::lstat(entryPath.constData(), &info) != 0) continue;
            if (::time(nullptr) - info.st_mtim.tv_sec < 600) continue;
        }
        ::unlink(entryPath.constData());
    }
}
