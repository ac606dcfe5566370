/* A drive as slow as an SD card, for tests: a FUSE file system that passes
 * everything through to a folder and takes written data at a fixed rate.
 *
 *     slow_drive BACKING MOUNTPOINT BYTES_PER_SECOND
 *
 * Runs in the foreground until it is unmounted (or ended by SIGTERM, which
 * unmounts). The kernel's write-back cache is on, as for a real card: writes
 * land in the page cache and reach the drive when the kernel writes them
 * back, so an fsync, a sync_file_range or a syncfs waits in proportion to
 * the bytes not yet written (how much the cache may hold is the kernel's
 * setting for this drive: tests/support/SlowDrive.h). Every write the drive
 * takes waits its turn on one queue drained at BYTES_PER_SECOND. Reads and the other operations
 * are not slowed. Runs on the host as root (built with the host's compiler,
 * also for the ARM test programs, whose emulator has no /dev/fuse). */
#define FUSE_USE_VERSION 35
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

static char backing[PATH_MAX];
static double bytesPerSecond;
static pthread_mutex_t queueLock = PTHREAD_MUTEX_INITIALIZER;
static double queueEnd; /* monotonic seconds at which the drive has written all it was given */

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* Waits until the drive has taken bytes after everything queued before them. */
static void takeWrite(size_t bytes) {
    pthread_mutex_lock(&queueLock);
    double start = now();
    if (queueEnd > start) start = queueEnd;
    queueEnd = start + (double)bytes / bytesPerSecond;
    const double done = queueEnd;
    pthread_mutex_unlock(&queueLock);
    for (double left = done - now(); left > 0; left = done - now()) {
        struct timespec pause = {(time_t)left, (long)((left - (double)(time_t)left) * 1e9)};
        nanosleep(&pause, NULL);
    }
}

static void real(char* out, const char* path) { snprintf(out, PATH_MAX, "%s%s", backing, path); }

#define REAL(name, path) \
    char name[PATH_MAX]; \
    real(name, path)

static int fail(int result) { return result < 0 ? -errno : result; }

static void* slowInit(struct fuse_conn_info* conn, struct fuse_config* config) {
    if (conn->capable & FUSE_CAP_WRITEBACK_CACHE) conn->want |= FUSE_CAP_WRITEBACK_CACHE;
    config->use_ino = 1;
    config->nullpath_ok = 0;
    /* The kernel keeps sizes and times itself with the write-back cache. */
    config->attr_timeout = 1.0;
    config->entry_timeout = 1.0;
    config->negative_timeout = 0;
    return NULL;
}

static int slowGetattr(const char* path, struct stat* info, struct fuse_file_info* file) {
    if (file) return fail(fstat((int)file->fh, info));
    REAL(p, path);
    return fail(lstat(p, info));
}

static int slowReadlink(const char* path, char* buffer, size_t size) {
    REAL(p, path);
    ssize_t length = readlink(p, buffer, size - 1);
    if (length < 0) return -errno;
    buffer[length] = '\0';
    return 0;
}

static int slowMkdir(const char* path, mode_t mode) {
    REAL(p, path);
    return fail(mkdir(p, mode));
}

static int slowUnlink(const char* path) {
    REAL(p, path);
    return fail(unlink(p));
}

static int slowRmdir(const char* path) {
    REAL(p, path);
    return fail(rmdir(p));
}

static int slowSymlink(const char* target, const char* path) {
    REAL(p, path);
    return fail(symlink(target, p));
}

static int slowRename(const char* from, const char* to, unsigned int flags) {
    REAL(f, from);
    REAL(t, to);
    return fail(renameat2(AT_FDCWD, f, AT_FDCWD, t, flags));
}

static int slowLink(const char* from, const char* to) {
    REAL(f, from);
    REAL(t, to);
    return fail(link(f, t));
}

static int slowChmod(const char* path, mode_t mode, struct fuse_file_info* file) {
    if (file) return fail(fchmod((int)file->fh, mode));
    REAL(p, path);
    return fail(chmod(p, mode));
}

static int slowChown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* file) {
    if (file) return fail(fchown((int)file->fh, uid, gid));
    REAL(p, path);
    return fail(lchown(p, uid, gid));
}

static int slowTruncate(const char* path, off_t size, struct fuse_file_info* file) {
    if (file) return fail(ftruncate((int)file->fh, size));
    REAL(p, path);
    return fail(truncate(p, size));
}

static int slowUtimens(const char* path, const struct timespec times[2], struct fuse_file_info* file) {
    if (file) return fail(futimens((int)file->fh, times));
    REAL(p, path);
    return fail(utimensat(AT_FDCWD, p, times, AT_SYMLINK_NOFOLLOW));
}

/* With the write-back cache the kernel reads around partial pages of files
 * opened for writing only, and appends itself. */
static int openFlags(int flags) {
    if ((flags & O_ACCMODE) == O_WRONLY) flags = (flags & ~O_ACCMODE) | O_RDWR;
    return flags & ~O_APPEND;
}

static int slowCreate(const char* path, mode_t mode, struct fuse_file_info* file) {
    REAL(p, path);
    int descriptor = open(p, openFlags(file->flags) | O_CREAT, mode);
    if (descriptor < 0) return -errno;
    file->fh = (uint64_t)descriptor;
    return 0;
}

static int slowOpen(const char* path, struct fuse_file_info* file) {
    REAL(p, path);
    int descriptor = open(p, openFlags(file->flags));
    if (descriptor < 0) return -errno;
    file->fh = (uint64_t)descriptor;
    return 0;
}

static int slowRead(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info* file) {
    (void)path;
    ssize_t got = pread((int)file->fh, buffer, size, offset);
    return got < 0 ? -errno : (int)got;
}

static int slowWrite(const char* path, const char* buffer, size_t size, off_t offset, struct fuse_file_info* file) {
    (void)path;
    takeWrite(size);
    ssize_t put = pwrite((int)file->fh, buffer, size, offset);
    return put < 0 ? -errno : (int)put;
}

static int slowStatfs(const char* path, struct statvfs* info) {
    REAL(p, path);
    return fail(statvfs(p, info));
}

static int slowRelease(const char* path, struct fuse_file_info* file) {
    (void)path;
    close((int)file->fh);
    return 0;
}

/* The kernel has written the file's cached data back (at the drive's rate)
 * before it asks; the backing folder itself need not reach a disk. */
static int slowFsync(const char* path, int dataOnly, struct fuse_file_info* file) {
    (void)path;
    (void)dataOnly;
    (void)file;
    return 0;
}

static int slowOpendir(const char* path, struct fuse_file_info* file) {
    REAL(p, path);
    DIR* folder = opendir(p);
    if (!folder) return -errno;
    file->fh = (uint64_t)(uintptr_t)folder;
    return 0;
}

static int slowReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* file,
                       enum fuse_readdir_flags flags) {
    (void)path;
    (void)offset;
    (void)flags;
    DIR* folder = (DIR*)(uintptr_t)file->fh;
    rewinddir(folder);
    for (struct dirent* entry; (entry = readdir(folder)) != NULL;)
        if (fill(buffer, entry->d_name, NULL, 0, 0)) break;
    return 0;
}

static int slowReleasedir(const char* path, struct fuse_file_info* file) {
    (void)path;
    closedir((DIR*)(uintptr_t)file->fh);
    return 0;
}

static int slowFsyncdir(const char* path, int dataOnly, struct fuse_file_info* file) {
    (void)path;
    (void)dataOnly;
    (void)file;
    return 0;
}

static const struct fuse_operations operations = {
    .init = slowInit,
    .getattr = slowGetattr,
    .readlink = slowReadlink,
    .mkdir = slowMkdir,
    .unlink = slowUnlink,
    .rmdir = slowRmdir,
    .symlink = slowSymlink,
    .rename = slowRename,
    .link = slowLink,
    .chmod = slowChmod,
    .chown = slowChown,
    .truncate = slowTruncate,
    .utimens = slowUtimens,
    .create = slowCreate,
    .open = slowOpen,
    .read = slowRead,
    .write = slowWrite,
    .statfs = slowStatfs,
    .release = slowRelease,
    .fsync = slowFsync,
    .opendir = slowOpendir,
    .readdir = slowReaddir,
    .releasedir = slowReleasedir,
    .fsyncdir = slowFsyncdir,
};

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: slow_drive BACKING MOUNTPOINT BYTES_PER_SECOND\n");
        return 2;
    }
    if (!realpath(argv[1], backing)) {
        perror(argv[1]);
        return 2;
    }
    bytesPerSecond = strtod(argv[3], NULL);
    if (!(bytesPerSecond > 0)) {
        fprintf(stderr, "slow_drive: the rate must be above 0\n");
        return 2;
    }
    char* fuseArguments[] = {argv[0], "-f", "-o", "fsname=slow_drive,subtype=slow_drive", argv[2], NULL};
    return fuse_main(5, fuseArguments, &operations, NULL);
}
