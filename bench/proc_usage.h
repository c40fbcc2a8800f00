// What /proc says about a running process: its CPU time, its threads' run
// times and wake-ups, its status lines and its resident memory by mapping.
// Shared by the idle benchmarks.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace proc_usage {

std::string readAll(const std::filesystem::path& file);

// utime + stime of all threads, in clock ticks; -1 when unreadable.
long long cpuTicks(pid_t pid);

// Each thread's voluntary context switches (its wake-ups), by thread id.
std::map<std::string, long long> wakeUps(pid_t pid);

// The wake-ups between two readings (a thread that ended in between is not counted).
long long wakeUpsBetween(const std::map<std::string, long long>& before, const std::map<std::string, long long>& after);

// The threads' run times from schedstat, in nanoseconds (finer than ticks).
long long runNanoseconds(pid_t pid);

// A line of /proc/<pid>/status as a number ("VmRSS:  81234 kB" gives 81234); -1 when absent.
long long statusValue(pid_t pid, const std::string& name);

// The resident memory in kB by mapping (file, "[heap]", or "[anon]"), largest first.
std::vector<std::pair<std::string, long long>> residentByMapping(pid_t pid);

}  // namespace proc_usage
