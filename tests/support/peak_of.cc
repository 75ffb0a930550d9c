// peak_of REPORT PROGRAM [ARG...]: runs PROGRAM, waits for it with wait4
// and writes "STATUS PEAK" to REPORT: its exit status (-1 when it did not
// exit) and the most memory it held (ru_maxrss, in KB). A test forks this
// small program rather than the tool itself: a child forked from the test's
// own process starts with the test's memory counted in its peak.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char **argv) {
  if (argc < 3) return 2;
  pid_t pid = fork();
  if (pid == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return 2;
  FILE *report = std::fopen(argv[1], "w");
  if (!report) return 2;
  std::fprintf(report, "%d %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss);
  return std::fclose(report) == 0 ? 0 : 2;
}
