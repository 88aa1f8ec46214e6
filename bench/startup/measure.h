#pragma once

// Shared by the app probe and the floor program: time since exec and the
// proportional memory of a process and all of its descendants.

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

inline double process_start_ms(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long start_ticks = 0;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) start_ticks = std::stoull(field);
  }
  return static_cast<double>(start_ticks) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Milliseconds since this process was started (boot-time clock, as /proc uses).
inline double ms_since_exec() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const double now_ms = static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
  return now_ms - process_start_ms(getpid());
}

inline pid_t parent_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string state;
  pid_t parent = 0;
  fields >> state >> parent;
  return parent;
}

inline long pss_kb(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line)) {
    if (line.rfind("Pss:", 0) == 0) return std::strtol(line.c_str() + 4, nullptr, 10);
  }
  return 0;
}

// PSS of the process and every descendant (the web engine's helper processes).
inline long tree_pss_kb(pid_t root) {
  std::vector<pid_t> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    DIR* proc = opendir("/proc");
    while (dirent* entry = readdir(proc)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
      if (pid <= 0) continue;
      bool known = false;
      for (pid_t p : tree) known = known || p == pid;
      if (known) continue;
      const pid_t parent = parent_of(pid);
      for (pid_t p : tree) {
        if (p == parent) {
          tree.push_back(pid);
          grew = true;
          break;
        }
      }
    }
    closedir(proc);
  }
  long total = 0;
  for (pid_t pid : tree) total += pss_kb(pid);
  return total;
}

// The page has painted once two animation frames have passed.
constexpr const char* k_painted_script =
    "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
    "return document.getElementById('root').children.length;";

}  // namespace bench
