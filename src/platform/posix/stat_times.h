#pragma once

#include <sys/stat.h>

#include <ctime>

namespace rozori {

// A file's times to the nanosecond, under the name the system gives them:
// st_mtim and st_ctim as POSIX.1-2008 has them, st_mtimespec and
// st_ctimespec on Apple's systems, whole seconds on a system with neither.
// CMake tells which the system has (ROZORI_HAVE_STAT_MTIM,
// ROZORI_HAVE_STAT_MTIMESPEC).
struct FileTimes {
    timespec modified{};
    timespec changed{};
};

inline FileTimes timesOf(const struct stat& status) {
#if ROZORI_HAVE_STAT_MTIM
    return {status.st_mtim, status.st_ctim};
#elif ROZORI_HAVE_STAT_MTIMESPEC
    return {status.st_mtimespec, status.st_ctimespec};
#else
    FileTimes times;
    times.modified.tv_sec = status.st_mtime;
    times.changed.tv_sec = status.st_ctime;
    return times;
#endif
}

inline bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

inline bool sameTimes(const FileTimes& a, const FileTimes& b) {
    return sameTime(a.modified, b.modified) && sameTime(a.changed, b.changed);
}

}  // namespace rozori
