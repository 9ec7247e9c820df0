// Preloaded into a helper (LD_PRELOAD): flock() fails with ENOLCK, as on an
// NFS mount whose lock service cannot be reached. With VELNOTE_NO_LOCKS_ON
// naming a file, only locks on that file fail; the others are the kernel's.
#include <cerrno>
#include <cstdlib>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int flock(int fd, int operation)
{
    const char *only = std::getenv("VELNOTE_NO_LOCKS_ON");
    if (only && *only) {
        struct stat locked { };
        struct stat named { };
        if (::fstat(fd, &locked) != 0 || ::stat(only, &named) != 0 || locked.st_dev != named.st_dev
            || locked.st_ino != named.st_ino)
            return int(::syscall(SYS_flock, fd, operation));
    }
    errno = ENOLCK;
    return -1;
}
