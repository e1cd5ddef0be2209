#pragma once

#include <sys/stat.h>

#include <optional>

#include <QString>

#include "OmbrixCore/Foundation/Bytes.h"
#include "OmbrixState/FileStore.h"

// A file replaced or created in one step on the local file system. The new content goes to a new
// file in the same folder, which is written whole, synced and renamed over the old one, and then
// the folder is synced; every step is checked, and on any failure the old file stays as it was
// and the new one is removed. A new file is readable by its owner only; an existing file keeps
// its permissions, owner, group and extended attributes (its access list among them, and no
// other: a folder's default access list does not reach it). What cannot be kept never widens
// access: where the owner or the group cannot be kept, the classes that would now mean other
// people lose their bits; where the attributes cannot be copied, the file is its owner's only. A
// file system that keeps no owners (FAT) is written without them. In a folder with the sticky
// bit, another user's file is refused before anything is made: only its owner may put a new file
// in its place. A successful write removes the side files that an earlier write of the same file
// left when its program was cut off.
class AtomicWrite {
  public:
    explicit AtomicWrite(const FileSystemCalls& calls) : calls_(calls) {}

    // As FileStore::writeAtomically: throws FileError; returns, in Turkish, what could not be
    // kept of who may reach the file.
    std::optional<QString> replace(const QString& path, const Bytes& bytes);
    // As FileStore::writeNew: the same steps, but the new file takes its name only where nothing
    // has it at that moment; false, with nothing left behind, where something has.
    bool createNew(const QString& path, const Bytes& bytes);
    // As FileStore::writeNewOverEmpty.
    bool createOverEmpty(const QString& path, const Bytes& bytes);

  private:
    // Replaces keeping access, only creates, or creates where nothing or an empty file is; `placed`
    // tells whether it did.
    enum class Placing { keepingAccess, onlyNew, overEmpty };
    std::optional<QString> put(const QString& path, const Bytes& bytes, Placing placing, bool& placed);
    std::optional<QString> keepAccess(int fd, const struct stat& old, const QString& target,
                                      const QString& name);
    bool copyAttributes(int fd, const QString& target, bool accessList);
    bool hasAttribute(const QString& target, const char* attribute) const;
    void removeLeftovers(const QString& folder, const QString& fileName);

    const FileSystemCalls& calls_;
};
