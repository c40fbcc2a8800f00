/*
 * Reads a process's figures from the text files under /proc, afresh on each call and with no state
 * kept between calls. The readers get their text through readAll and pick out fields by position
 * or by the key at the start of a line. Tick, wake-up and run-time figures are running totals, so
 * a caller measures an interval by reading twice and subtracting; wakeUpsBetween does that for the
 * per-thread map.
 */
#include "bench/proc_usage.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace proc_usage {
namespace {

std::filesystem::path procOf(pid_t pid) { return "/proc/" + std::to_string(pid); }

}  // namespace

// A file that can't be opened gives an empty string, which the parsers see as no lines or no
// fields.
std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

long long cpuTicks(pid_t pid) {
  const std::string stat = readAll(procOf(pid) / "stat");
  // The name may itself hold spaces and parentheses, so the last ')' ends it: "7 (a) b) S 1"
  // leaves "S 1", which starts at field 3.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long long ticks = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stoll(field);
  }
  return ticks;
}

std::map<std::string, long long> wakeUps(pid_t pid) {
  std::map<std::string, long long> out;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(procOf(pid) / "task", ec)) {
    std::istringstream status(readAll(task.path() / "status"));
    for (std::string line; std::getline(status, line);) {
      // Matching at position 0 keeps out "nonvoluntary_ctxt_switches:"; the key is 24 characters
      // long.
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) out[task.path().filename()] = std::stoll(line.substr(24));
    }
  }
  return out;
}

long long wakeUpsBetween(const std::map<std::string, long long>& before,
                         const std::map<std::string, long long>& after) {
  long long total = 0;
  for (const auto& [tid, count] : after) {
    const auto it = before.find(tid);
    // A thread new since the first reading counts from zero: {7:10} then {7:15, 9:3} gives 5 + 3 =
    // 8.
    total += count - (it == before.end() ? 0 : it->second);
  }
  return total;
}

long long runNanoseconds(pid_t pid) {
  long long total = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(procOf(pid) / "task", ec)) {
    std::istringstream sched(readAll(task.path() / "schedstat"));
    long long ns = 0;
    // The first number is the time on the CPU; a thread gone before its file is read adds nothing.
    if (sched >> ns) total += ns;
  }
  return total;
}

long long statusValue(pid_t pid, const std::string& name) {
  std::istringstream status(readAll(procOf(pid) / "status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(name + ":", 0) == 0) return std::stoll(line.substr(name.size() + 1));
  }
  return -1;
}

std::vector<std::pair<std::string, long long>> residentByMapping(pid_t pid) {
  std::istringstream smaps(readAll(procOf(pid) / "smaps"));
  std::map<std::string, long long> kb;
  std::string current = "[anon]";
  for (std::string line; std::getline(smaps, line);) {
    if (line.rfind("Rss:", 0) == 0) {
      kb[current] += std::stoll(line.substr(4));
    } else if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 17) {
      // A mapping's header starts with a hex address of at most 16 digits, then '-'. Keys such as
      // "Anonymous:" also start with a hex digit but have no early '-'.
      std::istringstream fields(line);
      std::string range, perms, offset, device, inode, path;
      fields >> range >> perms >> offset >> device >> inode;
      // Taking the rest of the line keeps a path with spaces whole.
      std::getline(fields >> std::ws, path);
      current = path.empty() ? "[anon]" : path;
    }
  }
  std::vector<std::pair<std::string, long long>> out(kb.begin(), kb.end());
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return out;
}

}  // namespace proc_usage
