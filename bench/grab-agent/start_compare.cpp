// Start-up cost of one-shot commands, side by side: each round runs every
// command once in turn (so a change in the machine's load touches them all
// alike), with standard output and error on /dev/null. Prints, per command,
// the median and 10th percentile of the wall time, the median CPU time
// (user + system, from wait4) and the page faults, each also as its
// difference to the first command.
// Usage: ga_start_compare ROUNDS 'NAME=COMMAND ARGS' ...
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Command {
  std::string name;
  std::vector<std::string> argv;
  std::vector<double> wall, cpu, faults;
};

double ms(const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; }

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(q * (v.size() - 1))];
}

void runOnce(Command& c) {
  std::vector<char*> argv;
  for (auto& a : c.argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0), dup2(null, 1), dup2(null, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - start;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    std::fprintf(stderr, "ga_start_compare: cannot run %s\n", c.argv[0].c_str());
    std::exit(1);
  }
  c.wall.push_back(wall.count());
  c.cpu.push_back(ms(usage.ru_utime) + ms(usage.ru_stime));
  c.faults.push_back(static_cast<double>(usage.ru_minflt + usage.ru_majflt));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ga_start_compare ROUNDS 'NAME=COMMAND ARGS' ...\n");
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  std::vector<Command> commands;
  for (int i = 2; i < argc; ++i) {
    std::string spec = argv[i];
    auto eq = spec.find('=');
    Command c;
    c.name = spec.substr(0, eq);
    std::istringstream words(spec.substr(eq + 1));
    for (std::string w; words >> w;) c.argv.push_back(w);
    commands.push_back(std::move(c));
  }
  for (int warm = 0; warm < 5; ++warm)
    for (auto& c : commands) runOnce(c);
  for (auto& c : commands) c.wall.clear(), c.cpu.clear(), c.faults.clear();
  for (int r = 0; r < rounds; ++r)
    for (auto& c : commands) runOnce(c);

  const Command& floor = commands.front();
  const double floorWall = quantile(floor.wall, 0.5), floorP10 = quantile(floor.wall, 0.1),
               floorCpu = quantile(floor.cpu, 0.5), floorFaults = quantile(floor.faults, 0.5);
  std::printf("%-22s %21s %21s %19s %13s\n", "", "wall median", "wall p10", "CPU median",
              "page faults");
  for (const auto& c : commands) {
    double wall = quantile(c.wall, 0.5), p10 = quantile(c.wall, 0.1), cpu = quantile(c.cpu, 0.5),
           faults = quantile(c.faults, 0.5);
    std::printf("%-22s %7.2f ms (%+6.2f) %7.2f ms (%+6.2f) %6.2f ms (%+6.2f) %5.0f (%+4.0f)\n",
                c.name.c_str(), wall, wall - floorWall, p10, p10 - floorP10, cpu, cpu - floorCpu,
                faults, faults - floorFaults);
  }
}
