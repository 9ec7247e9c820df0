// Loaded with LD_PRELOAD: flock fails as on an NFS mount whose lock service
// cannot be reached, so that saves are tried where no lock works.
#include <cerrno>

extern "C" int flock(int, int)
{
    errno = ENOLCK;
    return -1;
}
