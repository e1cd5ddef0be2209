#pragma once

#include <memory>

#include <QString>

#include "OmbrixState/FileStore.h"

// The hold of a save on the local file system: an exclusive advisory lock (flock) on a hidden
// file beside the database, ".NAME.ombrix-kilit", there only while someone holds it. A save that
// finds it held waits, looking every 20 ms, for as long as the wait allows: it stops at the limit
// with a FileError that says how long another Ombrix has been saving, and at once when told to
// stop, with HoldGivenUp. None where the folder takes no lock file: the save goes on without, as
// it always did.
namespace SaveHold {

std::unique_ptr<FileHold> take(const QString& path, const HoldWait& wait);

}  // namespace SaveHold
