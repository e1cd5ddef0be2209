#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QByteArray>
#include <QString>

#include "OmbrixCore/Foundation/Bytes.h"
#include "OmbrixCore/Foundation/StopRequest.h"

// A failure to read or write a file, with the Turkish text shown to the user.
class FileError : public std::exception {
  public:
    enum class Kind {
        readFailed,
        notARegularFile,
        tooLarge,
        writeFailed,
        // A file that was not there could not be written; nothing was left at the path.
        createFailed,
        // Another program changed the file since it was opened or last saved; nothing was written.
        changedOnDisk,
        // The new content is in place but the folder could not be synced, and the previous file
        // could not be put back.
        notDurable,
        // Changes that their file refused could be written to a file of their own in no place;
        // the reason names each place with its own.
        keptNowhere,
    };

    // `reason` is the Turkish cause ("dosya bulunamadı", ...); empty for the kinds without one.
    FileError(Kind kind, QString fileName, QString reason = {});

    Kind kind() const noexcept { return kind_; }
    const QString& fileName() const noexcept { return fileName_; }
    const QString& reason() const noexcept { return reason_; }

    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const FileError& a, const FileError& b) {
        return a.kind_ == b.kind_ && a.fileName_ == b.fileName_ && a.reason_ == b.reason_;
    }

  private:
    Kind kind_;
    QString fileName_;
    QString reason_;
    std::string description_;
};

// What a file looked like at one moment: enough to tell that someone else changed it since.
struct FileStamp {
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    // SHA-256 of the content.
    QByteArray digest;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;

    // The digest a stamp carries for this content.
    static QByteArray digestOf(const Bytes& content);
};

// While it lives, every other Ombrix that wants to save the same file waits: a look at the file
// and its replacement made under it are one step for all of them.
class FileHold {
  public:
    virtual ~FileHold() = default;
};

// How a save waits for another Ombrix that holds the same file.
struct HoldWait {
    // Longer than writing and syncing a large database on a slow stick takes.
    static constexpr std::chrono::seconds defaultLimit{60};

    // At most this long: then the hold fails with FileError, saying how long it waited.
    std::chrono::seconds limit = defaultLimit;
    // Raised (from any thread): the hold waits no more. It looks once; a file held by another
    // then throws HoldGivenUp.
    const StopFlag* stop = nullptr;
    // Told on the waiting thread when the wait for another begins (true) and when it ends (false).
    std::function<void(bool waiting)> waiting;
};

// Thrown by a hold told to stop waiting while another Ombrix still held the file: nothing was
// looked at or written.
class HoldGivenUp : public std::exception {
  public:
    const char* what() const noexcept override { return "Başka bir Ombrix'in kaydetmesi beklenmedi."; }
};

// The file access of the application state: whole files in, whole files out.
class FileStore {
  public:
    virtual ~FileStore() = default;

    // Waits until no other Ombrix is saving the file at the path, and keeps them waiting until
    // the hold goes. None where the file system takes no lock: saving goes on without. Throws
    // FileError when another one holds it longer than the wait's limit, HoldGivenUp when told
    // to stop waiting.
    virtual std::unique_ptr<FileHold> holdForSaving(const QString& path, const HoldWait& wait) {
        (void)path;
        (void)wait;
        return nullptr;
    }

    // The whole content of a regular file. Throws FileError; anything other than a regular
    // file (a folder, a device, a named pipe) is refused before it is read.
    virtual Bytes read(const QString& path) const = 0;
    // Replaces or creates the file in one step: either the whole new content is there
    // afterwards, or the previous file is untouched. Throws FileError. Returns, in Turkish, what
    // could not be kept of who may reach the file (its owner, group or access list), when
    // something could not: the new file then gives less access, never more.
    virtual std::optional<QString> writeAtomically(const QString& path, const Bytes& bytes) = 0;
    // Puts a new file at the path in one step, as writeAtomically() does, only where nothing is
    // there at that moment, not even an empty file: false, with nothing written, where something
    // is (another program's file of the same name, made a moment ago). Throws FileError.
    virtual bool writeNew(const QString& path, const Bytes& bytes) {
        if (fileExists(path) || folderExists(path)) return false;
        writeAtomically(path, bytes);
        return true;
    }
    // The same for a new vault, which may also take the place of an empty file: that holds
    // nothing, and its access (most often what the umask gave it) says nothing of who may reach a
    // vault, which is its writer's alone as every new file. False, with nothing written, where
    // anything else is there.
    virtual bool writeNewOverEmpty(const QString& path, const Bytes& bytes) {
        if (!isFreeForNewFile(path)) return false;
        if (!fileExists(path)) return writeNew(path, bytes);
        writeAtomically(path, bytes);
        return true;
    }
    // Whether a regular file exists at the path.
    virtual bool fileExists(const QString& path) const = 0;
    // Whether a folder exists at the path (one on a disk that is out does not).
    virtual bool folderExists(const QString& path) const = 0;
    // Removes the file at the path; false when it is still there.
    virtual bool remove(const QString& path) = 0;
    // Makes the folder with those above it that are missing, each readable by the user alone, as
    // the XDG base directories are. Throws FileError, saying why one could not be made.
    virtual void makeFolders(const QString& path) = 0;
    // Whether a new file may be put at the path without losing anything: nothing is there, or
    // an empty regular file is.
    virtual bool isFreeForNewFile(const QString& path) const = 0;
    // The file as it is now; none when nothing is there or the store cannot tell. Throws
    // FileError when it is there but cannot be read.
    virtual std::optional<FileStamp> stamp(const QString& path) const {
        (void)path;
        return std::nullopt;
    }
    // The same, for a file whose content is known (just read or just written): it is looked
    // at, not read and hashed once more.
    virtual std::optional<FileStamp> stampFor(const QString& path, const Bytes& content) const {
        std::optional<FileStamp> now = stamp(path);
        if (now) now->digest = FileStamp::digestOf(content);
        return now;
    }
    // stampFor(), or none where the file cannot be looked at right after it was read or written:
    // the content is what counts, and a later save writes without a comparison.
    std::optional<FileStamp> stampIfReadable(const QString& path, const Bytes& content) const {
        try {
            return stampFor(path, content);
        } catch (const FileError&) {
            return std::nullopt;
        }
    }
};

// The system calls a write goes through. Tests replace them to make each step fail the way a
// full disk or a failing device does; everything else about the write stays the real one.
struct FileSystemCalls {
    // Of the file being replaced (following links), before anything is written.
    std::function<int(const char* path, struct stat* info)> stat;
    std::function<int(const char* path, int mode)> access;
    // Creates the file that takes the new content (O_CREAT | O_EXCL); the descriptor or -1.
    std::function<int(const char* path, mode_t mode)> create;
    std::function<int(int fd, uid_t owner, gid_t group)> fchown;
    std::function<int(int fd, mode_t mode)> fchmod;
    // The extended attributes of the file being replaced, and their copies on the new one.
    std::function<ssize_t(const char* path, char* names, std::size_t size)> listxattr;
    std::function<ssize_t(const char* path, const char* name, void* value, std::size_t size)> getxattr;
    std::function<int(int fd, const char* name, const void* value, std::size_t size)> fsetxattr;
    std::function<int(int fd, const char* name)> fremovexattr;
    std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
    std::function<int(int fd)> fdatasync;
    // Of the folder, after the rename.
    std::function<int(int fd)> fsyncFolder;
    std::function<int(const char* from, const char* to)> rename;
    // The same, but fails with EEXIST where something has the name already.
    std::function<int(const char* from, const char* to)> renameNoReplace;
    // A second name for the file being replaced, kept until the new one is durable.
    std::function<int(const char* from, const char* to)> link;
    // A folder that the file is to go into.
    std::function<int(const char* path, mode_t mode)> mkdir;

    // The system's own.
    static FileSystemCalls system();
};

// The local file system: whole files read and stamped here, written by AtomicWrite (a new file
// beside the old one, synced and renamed over it, keeping who may reach it) and held for a save
// by SaveHold (an advisory lock on a hidden file beside the database).
class LocalFileStore final : public FileStore {
  public:
    // Larger files are refused before their content is read: the engine inflates no payload
    // beyond this size either, and no real database comes near it.
    static constexpr std::int64_t maxFileSize = std::int64_t{1} << 30;

    explicit LocalFileStore(FileSystemCalls calls = FileSystemCalls::system());

    std::unique_ptr<FileHold> holdForSaving(const QString& path, const HoldWait& wait) override;
    Bytes read(const QString& path) const override;
    std::optional<QString> writeAtomically(const QString& path, const Bytes& bytes) override;
    bool writeNew(const QString& path, const Bytes& bytes) override;
    bool writeNewOverEmpty(const QString& path, const Bytes& bytes) override;
    bool fileExists(const QString& path) const override;
    bool folderExists(const QString& path) const override;
    bool remove(const QString& path) override;
    void makeFolders(const QString& path) override;
    bool isFreeForNewFile(const QString& path) const override;
    std::optional<FileStamp> stamp(const QString& path) const override;
    std::optional<FileStamp> stampFor(const QString& path, const Bytes& content) const override;

  private:
    FileSystemCalls calls_;
};
