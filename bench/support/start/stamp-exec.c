/* stamp-exec PROGRAM [ARGS…]: puts the CLOCK_MONOTONIC time in KVCUT_START_NS and becomes
 * PROGRAM, so that every program of the start benchmark is timed from the same moment. PROGRAM
 * leads a process group of its own, so that the benchmark can end it with all its children (the
 * web view's processes) before the next program starts. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    fputs("usage: stamp-exec PROGRAM [ARGS...]\n", stderr);
    return 2;
  }
  setpgid(0, 0);
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  char stamp[32];
  snprintf(stamp, sizeof stamp, "%lld", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
  setenv("KVCUT_START_NS", stamp, 1);
  execvp(argv[1], argv + 1);
  perror(argv[1]);
  return 127;
}
