// Times two shell commands interleaved, A B A B ..., so that a busy machine
// slows both alike, and reports each one's wall time, CPU time and peak RSS
// together with the ratio time(B) / time(A) taken pair by pair. With one
// command it times that command alone. Every command runs as `/bin/sh -c`;
// a --prep command runs untimed before each timed one (to give each run a
// fresh output directory, say). Their standard output goes to /dev/null.
//
//   pairtime [--rounds N] [--warmup N] [--min-rounds N] [--budget SECONDS]
//            [--prep CMD] [--any-status] CMD_A [CMD_B]
//
// The result is one line of key=value words on standard output:
//   rounds=10 a_med=0.061 a_min=... a_max=... a_user=... a_sys=... a_rss_kib=...
//   a_status=0 (and the same with b_), ratio_med=... ratio_min=... ratio_max=...
// Times are seconds (medians for user and sys), a_rss_kib the largest peak
// RSS over the rounds. --budget stops after the round that passes SECONDS of
// timed runs, once --min-rounds are done. A command that exits non-zero
// stops the run with status 1 unless --any-status is given.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Run {
  double wall = 0, user = 0, sys = 0;
  long rss_kib = 0;
  int status = 0;  // exit status, or 128 + signal
};

double now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double seconds(const timeval& tv) {
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
}

// Runs `cmd` with /bin/sh and waits for it; false when it could not be run.
bool run_shell(const std::string& cmd, Run& r) {
  // fork, not posix_spawn: a child that shares our memory until its exec
  // would count our RSS in its ru_maxrss.
  const double start = now();
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Standard output is the result line's: the commands write to /dev/null.
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd < 0 || dup2(null_fd, STDOUT_FILENO) < 0) _exit(127);
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  pid_t got;
  do got = wait4(pid, &status, 0, &ru);
  while (got < 0 && errno == EINTR);
  r.wall = now() - start;
  if (got != pid) return false;
  r.user = seconds(ru.ru_utime);
  r.sys = seconds(ru.ru_stime);
  r.rss_kib = ru.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int usage() {
  std::fprintf(stderr,
               "usage: pairtime [--rounds N] [--warmup N] [--min-rounds N] [--budget SECONDS]\n"
               "                [--prep CMD] [--any-status] CMD_A [CMD_B]\n");
  return 2;
}

struct Options {
  int rounds = 10, warmup = 1, min_rounds = 3;
  double budget = 0;  // 0: no budget
  std::string prep;
  bool any_status = false;
  std::vector<std::string> cmds;
};

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--any-status") {
      o.any_status = true;
    } else if (a == "--rounds" && has_value) {
      o.rounds = std::atoi(argv[++i]);
    } else if (a == "--warmup" && has_value) {
      o.warmup = std::atoi(argv[++i]);
    } else if (a == "--min-rounds" && has_value) {
      o.min_rounds = std::atoi(argv[++i]);
    } else if (a == "--budget" && has_value) {
      o.budget = std::atof(argv[++i]);
    } else if (a == "--prep" && has_value) {
      o.prep = argv[++i];
    } else if (a.rfind("--", 0) == 0) {
      return false;
    } else {
      o.cmds.push_back(a);
    }
  }
  return !o.cmds.empty() && o.cmds.size() <= 2 && o.rounds >= 1 && o.warmup >= 0 &&
         o.min_rounds >= 1;
}

// One timed (or warm-up) run of command `which`, its prep first.
bool one(const Options& o, size_t which, Run& r) {
  Run prep;
  if (!o.prep.empty() && (!run_shell(o.prep, prep) || prep.status != 0)) {
    std::fprintf(stderr, "pairtime: prep failed: %s\n", o.prep.c_str());
    return false;
  }
  if (!run_shell(o.cmds[which], r)) {
    std::fprintf(stderr, "pairtime: cannot run: %s\n", o.cmds[which].c_str());
    return false;
  }
  if (r.status != 0 && !o.any_status) {
    std::fprintf(stderr, "pairtime: status %d from: %s\n", r.status, o.cmds[which].c_str());
    return false;
  }
  return true;
}

void report(char side, const std::vector<Run>& runs) {
  std::vector<double> wall, user, sys;
  long rss = 0;
  for (const Run& r : runs) {
    wall.push_back(r.wall);
    user.push_back(r.user);
    sys.push_back(r.sys);
    rss = std::max(rss, r.rss_kib);
  }
  std::printf(
      " %c_med=%.6f %c_min=%.6f %c_max=%.6f %c_user=%.6f %c_sys=%.6f %c_rss_kib=%ld"
      " %c_status=%d",
      side, median(wall), side, *std::min_element(wall.begin(), wall.end()), side,
      *std::max_element(wall.begin(), wall.end()), side, median(user), side, median(sys), side, rss,
      side, runs.back().status);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) return usage();
  const size_t n_cmds = o.cmds.size();
  Run r;
  for (int w = 0; w < o.warmup; ++w)
    for (size_t c = 0; c < n_cmds; ++c)
      if (!one(o, c, r)) return 1;

  std::vector<Run> runs[2];
  std::vector<double> ratios;
  double spent = 0;
  for (int round = 0; round < o.rounds; ++round) {
    for (size_t c = 0; c < n_cmds; ++c) {
      if (!one(o, c, r)) return 1;
      runs[c].push_back(r);
      spent += r.wall;
    }
    if (n_cmds == 2) ratios.push_back(runs[1].back().wall / runs[0].back().wall);
    if (o.budget > 0 && spent > o.budget && round + 1 >= o.min_rounds) break;
  }
  std::printf("rounds=%zu", runs[0].size());
  report('a', runs[0]);
  if (n_cmds == 2) {
    report('b', runs[1]);
    std::printf(" ratio_med=%.4f ratio_min=%.4f ratio_max=%.4f", median(ratios),
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
  }
  std::printf("\n");
  return 0;
}
