/* The least a durable copy of ZEDEV.DAT as ZEDEV.NEW can cost on Linux, in
   the current directory: read the data file, write an unnamed file
   (O_TMPFILE), flush it, give it its name (linkat through /proc/self/fd),
   flush the directory. A typical run of the tool does this and checks the
   records besides; bench/run times the two side by side. The copy's name
   must be free, as bench/run leaves it. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

static int fail(const char* what) {
    perror(what);
    return 1;
}

int main(void) {
    int data = open("ZEDEV.DAT", O_RDONLY | O_CLOEXEC);
    if (data < 0) return fail("open ZEDEV.DAT");
    int copy = open(".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0644);
    if (copy < 0) return fail("open an unnamed file");

    static char buffer[64 * 1024];
    for (;;) {
        ssize_t got = read(data, buffer, sizeof buffer);
        if (got < 0) return fail("read ZEDEV.DAT");
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            ssize_t put = write(copy, buffer + done, (size_t)(got - done));
            if (put <= 0) return fail("write the copy");
            done += put;
        }
    }
    if (fsync(copy) != 0) return fail("fsync the copy");

    char path[32];
    snprintf(path, sizeof path, "/proc/self/fd/%d", copy);
    if (linkat(AT_FDCWD, path, AT_FDCWD, "ZEDEV.NEW", AT_SYMLINK_FOLLOW) != 0)
        return fail("link ZEDEV.NEW");
    int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return fail("open the directory");
    if (fsync(directory) != 0) return fail("fsync the directory");
    return 0;
}
