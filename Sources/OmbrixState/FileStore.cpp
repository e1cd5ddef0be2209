/*
 * Reads whole regular files and stamps them with size, nanosecond modification time and SHA-256;
 * it also creates folders, removes files, and hands writes to AtomicWrite and save holds to
 * SaveHold. Each read goes through openRegular, which refuses anything but a regular file before a
 * byte is read. It then goes through readWhole, which applies LocalFileStore::maxFileSize both to
 * fstat's size and while reading. Failures are thrown as FileError, whose Turkish text is composed
 * once in its constructor, with errno put into words by describeErrno. The system calls a write
 * needs are gathered in FileSystemCalls; the store keeps one set and passes it to each AtomicWrite
 * it builds.
 */
#include "OmbrixState/FileStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include "OmbrixState/AtomicWrite.h"
#include "OmbrixState/LocalFiles.h"
#include "OmbrixState/SaveHold.h"

namespace localfiles {

QString describeErrno(int error) {
    // Turns errno into the Turkish reason a FileError shows; related codes share one phrase, so
    // EACCES and EPERM both read as a missing permission, EMFILE and ENFILE as too many open
    // files.
    switch (error) {
        case ENOENT:
            return QStringLiteral("dosya ya da klasör bulunamadı");
        case EACCES:
        case EPERM:
            return QStringLiteral("erişim izni yok");
        case EROFS:
            return QStringLiteral("dosya sistemi salt okunur");
        case ENOSPC:
            return QStringLiteral("diskte yer kalmadı");
        case EDQUOT:
            return QStringLiteral("disk kotası doldu");
        case EFBIG:
            return QStringLiteral("dosya, izin verilen en büyük dosya boyutunu aşıyor");
        case EISDIR:
            return QStringLiteral("bu bir klasör");
        case ENOTDIR:
            return QStringLiteral("yolun bir parçası klasör değil");
        case ENAMETOOLONG:
            return QStringLiteral("dosya adı çok uzun");
        case EIO:
            return QStringLiteral("giriş/çıkış hatası (disk ya da bağlantı sorunu)");
        case EBUSY:
        case ETXTBSY:
            return QStringLiteral("dosya kullanımda");
        case EMFILE:
        case ENFILE:
            return QStringLiteral("çok fazla dosya açık");
        case ENOMEM:
            return QStringLiteral("bellek yetersiz");
        case ELOOP:
            return QStringLiteral("çok fazla sembolik bağlantı var");
        case EXDEV:
            return QStringLiteral("dosya başka bir dosya sistemine taşınamaz");
        case ESTALE:
            return QStringLiteral("ağ üzerindeki dosyaya artık ulaşılamıyor");
        case ETIMEDOUT:
            return QStringLiteral("işlem zaman aşımına uğradı");
        case EOPNOTSUPP:
            return QStringLiteral("dosya sistemi bu işlemi desteklemiyor");
        case EINVAL:
            return QStringLiteral("dosya sistemi bu işlemi kabul etmedi");
        case EMLINK:
            return QStringLiteral("klasörde çok fazla bağlantı var");
        default: {
            // Never a bare number: the symbolic name at least tells a helper where to look.
            const char* name = ::strerrorname_np(error);
            return name ? QStringLiteral("beklenmeyen bir sistem hatası (%1)").arg(QString::fromLatin1(name))
                        : QStringLiteral("beklenmeyen bir sistem hatası");
        }
    }
}

// The last path component, for messages; a path ending in a slash has none, so the whole path is
// shown instead.
QString displayName(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

QByteArray encoded(const QString& path) {
    // The system would take only what comes before a NUL: another file, the database itself maybe.
    // No file has such a path, and none is reached through it.
    if (path.contains(QChar(0))) return QByteArray();
    return QFile::encodeName(path);
}

// Resolves a symbolic link to the file it leads to. canonicalFilePath() is empty when the target
// is missing, so a dangling link comes back as the link's own path; anything that is not a link is
// returned as given.
QString followedLink(const QString& path) {
    if (QFileInfo(path).isSymLink()) {
        const QString resolved = QFileInfo(path).canonicalFilePath();
        if (!resolved.isEmpty()) return resolved;
    }
    return path;
}

}  // namespace localfiles

using namespace localfiles;

namespace {

// Sizes for messages, in Turkish number format with one decimal place and units of 1024, so
// 1073741824 bytes shows as one gigabyte.
QString sizeText(std::int64_t bytes) {
    return QLocale(QLocale::Turkish).formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

// Modification time becomes one count of nanoseconds: tv_sec 2 and tv_nsec 5 give 2000000005. Size
// comes straight from st_size.
FileStamp stampOf(const struct stat& info, const QByteArray& digest) {
    FileStamp stamp;
    stamp.size = info.st_size;
    stamp.modifiedNs = std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
    stamp.digest = digest;
    return stamp;
}

// Reads an open regular file whole; `stat` is what fstat said of it.
Bytes readWhole(int fd, const struct stat& info, const QString& name) {
    // Refused on fstat's size first, so a file over 1 GiB is never read at all; exactly 1 GiB
    // passes this check and the one in the loop.
    if (info.st_size > LocalFileStore::maxFileSize)
        throw FileError(FileError::Kind::tooLarge, name, sizeText(info.st_size));
    Bytes bytes;
    try {
        // Reserving the stated size avoids regrowth while reading; an allocation this large can
        // fail, and the catches below turn that into tooLarge rather than letting bad_alloc
        // escape.
        bytes.reserve(static_cast<std::size_t>(info.st_size));
        std::uint8_t buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0) {
                // A read interrupted by a signal is retried, not reported.
                if (errno == EINTR) continue;
                throw FileError(FileError::Kind::readFailed, name, describeErrno(errno));
            }
            // End of file. The loop reads until here rather than trusting st_size, so a file that
            // shrank after fstat yields only what is still there.
            if (n == 0) break;
            // A file that keeps growing while it is read is refused at the same bound.
            if (bytes.size() + static_cast<std::size_t>(n) >
                static_cast<std::size_t>(LocalFileStore::maxFileSize))
                throw FileError(FileError::Kind::tooLarge, name, sizeText(LocalFileStore::maxFileSize));
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
    } catch (const std::bad_alloc&) {
        // Memory refused for the content is reported as the file being too large, with the reason
        // that it does not fit in memory; length_error from reserve is treated the same.
        throw FileError(FileError::Kind::tooLarge, name, QStringLiteral("belleğe sığmıyor"));
    } catch (const std::length_error&) {
        throw FileError(FileError::Kind::tooLarge, name, QStringLiteral("belleğe sığmıyor"));
    }
    return bytes;
}

// Opens a path for reading without following it into a named pipe's wait, and refuses
// anything but a regular file.
int openRegular(const QString& path, const QString& name, struct stat& info) {
    // Non-blocking open, so that a named pipe cannot hold the program before it is refused.
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw FileError(FileError::Kind::readFailed, name, describeErrno(errno));
    // The descriptor sits in a guard while fstat and the type check can throw; release() hands it
    // to the caller only once both have passed.
    Descriptor guard(fd);
    if (::fstat(fd, &info) != 0) throw FileError(FileError::Kind::readFailed, name, describeErrno(errno));
    // Folders, devices and named pipes stop here. O_NONBLOCK stays set on the descriptor, which
    // changes nothing for reads of a regular file.
    if (!S_ISREG(info.st_mode)) throw FileError(FileError::Kind::notARegularFile, name);
    return guard.release();
}

}  // namespace

// The message is composed here once and stored, so what() only returns the stored string. Equality
// compares kind, file name and reason, from which that text follows.
FileError::FileError(Kind kind, QString fileName, QString reason)
    : kind_(kind), fileName_(std::move(fileName)), reason_(std::move(reason)) {
    QString text;
    switch (kind_) {
        case Kind::readFailed:
            text = QStringLiteral("“%1” okunamadı: %2.").arg(fileName_, reason_);
            break;
        case Kind::notARegularFile:
            text = QStringLiteral(
                       "“%1” bir dosya değil (klasör, aygıt ya da adlandırılmış boru); lütfen bir "
                       "dosya seçin.")
                       .arg(fileName_);
            break;
        case Kind::tooLarge:
            text =
                QStringLiteral("“%1” açılmadı: dosya çok büyük (%2); bir veritabanı bu kadar büyük olamaz.")
                    .arg(fileName_, reason_);
            break;
        case Kind::writeFailed:
            text =
                QStringLiteral("“%1” kaydedilemedi: %2. Diskteki dosya değişmedi.").arg(fileName_, reason_);
            break;
        case Kind::createFailed:
            text = QStringLiteral("“%1” kaydedilemedi: %2. O yolda yeni bir dosya bırakılmadı.")
                       .arg(fileName_, reason_);
            break;
        case Kind::changedOnDisk:
            text = QStringLiteral(
                       "“%1” diskte başka bir program tarafından değiştirilmiş; üzerine "
                       "yazılmadı. Diskteki dosya değişmedi. Değişikliklerinizi “Farklı Kaydet…” ile "
                       "başka bir adla kaydedin.")
                       .arg(fileName_);
            break;
        case Kind::notDurable:
            text = QStringLiteral(
                       "“%1” yazıldı ama diske işlendiği doğrulanamadı: %2. Değişikliklerinizi "
                       "“Farklı Kaydet…” ile başka bir konuma da kaydedin.")
                       .arg(fileName_, reason_);
            break;
        case Kind::keptNowhere:
            // This kind's text carries only the reason and never the file name.
            text = QStringLiteral("Değişiklikler ayrı bir dosyaya da yazılamadı: %1.").arg(reason_);
            break;
    }
    description_ = text.toStdString();
}

// SHA-256 over the raw bytes, always 32 bytes long; decoders of stored digests reject any other
// length.
QByteArray FileStamp::digestOf(const Bytes& content) {
    return QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(content.data()), static_cast<qsizetype>(content.size())),
        QCryptographicHash::Sha256);
}

// Each entry forwards to the system call it is named after. create uses O_EXCL, so it fails rather
// than open a file already at the path; fsetxattr passes no flags, so it creates or replaces the
// attribute.
FileSystemCalls FileSystemCalls::system() {
    FileSystemCalls calls;
    calls.stat = [](const char* path, struct stat* info) { return ::stat(path, info); };
    calls.access = [](const char* path, int mode) { return ::access(path, mode); };
    calls.create = [](const char* path, mode_t mode) {
        return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    };
    calls.fchown = [](int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); };
    calls.fchmod = [](int fd, mode_t mode) { return ::fchmod(fd, mode); };
    calls.listxattr = [](const char* path, char* names, std::size_t size) {
        return ::listxattr(path, names, size);
    };
    calls.getxattr = [](const char* path, const char* name, void* value, std::size_t size) {
        return ::getxattr(path, name, value, size);
    };
    calls.fsetxattr = [](int fd, const char* name, const void* value, std::size_t size) {
        return ::fsetxattr(fd, name, value, size, 0);
    };
    calls.fremovexattr = [](int fd, const char* name) { return ::fremovexattr(fd, name); };
    calls.write = [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); };
    calls.fdatasync = [](int fd) { return ::fdatasync(fd); };
    calls.fsyncFolder = [](int fd) { return ::fsync(fd); };
    calls.rename = [](const char* from, const char* to) { return ::rename(from, to); };
    calls.renameNoReplace = [](const char* from, const char* to) {
        // With RENAME_NOREPLACE, renameat2 fails with EEXIST where the target exists. Only the
        // errors of a kernel or file system without that flag fall through to the fallbacks; any
        // other error is returned as it is.
        if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP) return -1;
        // A file system that cannot rename without replacing: a second name, which is never
        // given over another file, then the first one goes.
        if (::link(from, to) == 0) {
            ::unlink(from);
            return 0;
        }
        // link fails with EEXIST where the target exists, the same answer a no-replace rename
        // gives; other link errors go on to the last fallback.
        if (errno == EEXIST) return -1;
        // Nor has it links (FAT): the name is looked at right before the rename, the best left.
        struct stat there {};
        if (::lstat(to, &there) == 0) {
            errno = EEXIST;
            return -1;
        }
        return ::rename(from, to);
    };
    calls.link = [](const char* from, const char* to) { return ::link(from, to); };
    calls.mkdir = [](const char* path, mode_t mode) { return ::mkdir(path, mode); };
    return calls;
}

// The calls are used by every AtomicWrite and by makeFolders; reads, stamps and removal go to the
// system directly.
LocalFileStore::LocalFileStore(FileSystemCalls calls) : calls_(std::move(calls)) {}

Bytes LocalFileStore::read(const QString& path) const {
    const QString name = displayName(path);
    struct stat info {};
    // openRegular fills info through fstat on the opened descriptor, so readWhole's size check
    // looks at the very file being read.
    const Descriptor fd(openRegular(path, name, info));
    return readWhole(fd.get(), info, name);
}

std::optional<FileStamp> LocalFileStore::stamp(const QString& path) const {
    const QString name = displayName(path);
    struct stat info {};
    // Only a missing path means no stamp. Any other stat failure goes on to openRegular, which
    // reports it as a FileError. The fstat inside openRegular then overwrites info, so the stamp
    // describes the opened file.
    if (::stat(encoded(path).constData(), &info) != 0 && errno == ENOENT) return std::nullopt;
    const Descriptor fd(openRegular(path, name, info));
    return stampOf(info, FileStamp::digestOf(readWhole(fd.get(), info, name)));
}

// Looks at the file as stamp() does but hashes the given content instead of reading the file
// again. The path must still open as a regular file, or FileError is thrown.
std::optional<FileStamp> LocalFileStore::stampFor(const QString& path, const Bytes& content) const {
    struct stat info {};
    if (::stat(encoded(path).constData(), &info) != 0 && errno == ENOENT) return std::nullopt;
    const Descriptor fd(openRegular(path, displayName(path), info));
    return stampOf(info, FileStamp::digestOf(content));
}

std::unique_ptr<FileHold> LocalFileStore::holdForSaving(const QString& path, const HoldWait& wait) {
    return SaveHold::take(path, wait);
}

// Each write builds its own AtomicWrite around this store's calls, so a replaced set of calls
// reaches every write.
std::optional<QString> LocalFileStore::writeAtomically(const QString& path, const Bytes& bytes) {
    return AtomicWrite(calls_).replace(path, bytes);
}

bool LocalFileStore::writeNew(const QString& path, const Bytes& bytes) {
    return AtomicWrite(calls_).createNew(path, bytes);
}

bool LocalFileStore::writeNewOverEmpty(const QString& path, const Bytes& bytes) {
    return AtomicWrite(calls_).createOverEmpty(path, bytes);
}

// QFileInfo follows links, so a link to a regular file counts as a file here.
bool LocalFileStore::fileExists(const QString& path) const {
    return QFileInfo(path).isFile();
}

bool LocalFileStore::folderExists(const QString& path) const {
    return QFileInfo(path).isDir();
}

bool LocalFileStore::remove(const QString& path) {
    // Nothing at the path counts as success, since the file is gone either way; any other error
    // leaves it there and returns false.
    return ::unlink(encoded(path).constData()) == 0 || errno == ENOENT;
}

void LocalFileStore::makeFolders(const QString& path) {
    QString made;
    // Tries each prefix of the absolute path in turn: for /home/u/a/b that is /home, /home/u,
    // /home/u/a and /home/u/a/b, each made with mode 0700 less the umask.
    for (const QString& part : QFileInfo(path).absoluteFilePath().split(u'/', Qt::SkipEmptyParts)) {
        made += u'/' + part;
        if (calls_.mkdir(encoded(made).constData(), 0700) == 0) continue;
        // errno is saved before QFileInfo runs, because its calls may overwrite it.
        const int error = errno;
        // One that is there already is taken as it is, whatever the refusal says; a file in its
        // place is a part of the path that is no folder.
        if (QFileInfo(made).isDir()) continue;
        // With a regular file at /home/u/a, for example, mkdir says EEXIST and the isDir check
        // fails, so the error names a and gives the words for ENOTDIR.
        throw FileError(FileError::Kind::createFailed, displayName(made),
                        describeErrno(error == EEXIST ? ENOTDIR : error));
    }
}

bool LocalFileStore::isFreeForNewFile(const QString& path) const {
    const QFileInfo info(path);
    // A link counts as something there, even when it leads nowhere.
    if (!info.exists() && !info.isSymLink()) return true;
    // Anything else is free only as an empty regular file that is not a link; a dangling link
    // fails isFile() and so is never free.
    return info.isFile() && !info.isSymLink() && info.size() == 0;
}
