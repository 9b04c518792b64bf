// Standard descriptors for a process that closed them. Files open at the
// lowest free descriptor: a process (a daemon, a cron job) that starts with
// 0, 1 or 2 closed would get data.mdb or lock.mdb there, and whatever it
// printed next would be written into the store. So before the store opens a
// file, and at the start of our tools, every closed one of the three is
// opened on /dev/null, where stray writes and reads do no harm.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "kvs_admin.h"

extern "C" int kvs_admin_fill_standard_fds(void)
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // Not close-on-exec: a program this process starts gets them too.
        const int opened = open("/dev/null", O_RDWR);
        if (opened < 0) return errno != 0 ? errno : EBADF;
        // The lowest free descriptor is fd, unless another thread took it
        // meanwhile; then fd is open now, and this one is not needed.
        if (opened != fd) close(opened);
    }
    return 0;
}
