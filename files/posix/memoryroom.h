#pragma once

#include <QString>
#include <QtGlobal>

namespace PosixFile {

// Memory still free under the limits of this process's control groups, v2
// (memory.max) and v1 (memory.limit_in_bytes, and the limit of the groups
// above that memory.stat tells where they cannot be seen), every group up
// the tree; -1 where none holds. The files are read under `root`: "" for
// the system's own.
qint64 controlGroupRoom(const QString &root = QString());

} // namespace PosixFile
