#pragma once

#include <QString>

#include <functional>

// Runs `work` with an ordinary user's file permissions and returns what it
// returned. As root (where permission bits do not apply) it runs in a child
// process switched to the "nobody" user; otherwise it runs here.
QString runUnprivileged(const std::function<QString()> &work);

// Runs `work` while no file may grow beyond `bytes` (as on a full disk).
QString runWithFileSizeLimit(qint64 bytes, const std::function<QString()> &work);

// Runs `work` in a child process that may map at most `bytes` more than it
// has mapped when it starts (RLIMIT_AS), and returns what it returned.
QString runWithAddressSpaceRoom(qint64 bytes, const std::function<QString()> &work);
