/* vmtool: the few things the cluster guests need that busybox has not (built static by
 * image.sh, runs as /bin/vmtool in the guest).
 *   vmtool mount TYPE SOURCE TARGET OPTIONS   mount(2) with a text option string
 *   vmtool lock FILE SECONDS                  write-lock bytes 0-73 as the program does (an OFD
 *                                             lock), hold it, release it; prints "VS-LOCK locked"
 * and "VS-LOCK released" as it goes vmtool now                                CLOCK_REALTIME in
 * seconds, with milliseconds
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int setLock(int fd, short type) {
  struct flock region;
  memset(&region, 0, sizeof region);
  region.l_type = type;
  region.l_whence = SEEK_SET;
  region.l_start = 0;
  region.l_len = 74;
  return fcntl(fd, F_OFD_SETLK, &region);
}

int main(int argc, char** argv) {
  if (argc == 6 && strcmp(argv[1], "mount") == 0) {
    if (mount(argv[3], argv[4], argv[2], 0, argv[5]) == 0) return 0;
    printf("mount failed: %s\n", strerror(errno));
    return 1;
  }
  if (argc == 4 && strcmp(argv[1], "lock") == 0) {
    int fd = open(argv[2], O_RDWR);
    if (fd < 0 || setLock(fd, F_WRLCK) != 0) {
      printf("VS-LOCK failed: %s\n", strerror(errno));
      return 1;
    }
    printf("VS-LOCK locked\n");
    fflush(stdout);
    double seconds = atof(argv[3]);
    struct timespec hold = {(time_t)seconds, (long)((seconds - (double)(time_t)seconds) * 1e9)};
    nanosleep(&hold, NULL);
    int rc = setLock(fd, F_UNLCK);
    printf("VS-LOCK released %s\n", rc == 0 ? "ok" : strerror(errno));
    fflush(stdout);
    close(fd);
    return rc == 0 ? 0 : 1;
  }
  if (argc == 2 && strcmp(argv[1], "now") == 0) {
    printf("%.3f\n", now());
    return 0;
  }
  fprintf(stderr, "usage: vmtool mount TYPE SOURCE TARGET OPTIONS | lock FILE SECONDS | now\n");
  return 2;
}
