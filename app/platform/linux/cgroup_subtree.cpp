#include "app/platform/linux/cgroup_subtree.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/text_split.h"

namespace talpex {
namespace {

using namespace std::chrono;

// mountinfo writes a blank, tab, newline or backslash of a path as \ and three octal digits.
std::string unescaped(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto octal = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
    if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

struct Mount {
  std::string root;        // the hierarchy's folder seen at the mount point
  std::string mountPoint;
};

// The mounts of one hierarchy: cgroup2, or the cgroup (v1) one named name=systemd.
std::vector<Mount> mountsOf(std::string_view mountinfo, bool unified) {
  std::vector<Mount> out;
  for (const auto line : text_split::at(mountinfo, '\n')) {
    const auto dash = line.find(" - ");
    if (dash == std::string_view::npos) continue;
    const auto before = text_split::at(line.substr(0, dash), ' ');
    const auto after = text_split::at(line.substr(dash + 3), ' ');
    if (before.size() < 6 || after.size() < 3) continue;
    const bool wanted = unified ? after[0] == "cgroup2"
                                : after[0] == "cgroup" && std::ranges::count(text_split::at(after[2], ','), "name=systemd") > 0;
    if (wanted) out.push_back({unescaped(before[3]), unescaped(before[4])});
  }
  return out;
}

// The folder of cgroup `path` through the mount whose root holds it most closely.
std::optional<std::filesystem::path> folderOf(const std::string& path, const std::vector<Mount>& mounts) {
  const Mount* best = nullptr;
  for (const auto& m : mounts) {
    const bool holds = m.root == "/" || path == m.root || path.starts_with(m.root + "/");
    if (holds && (!best || m.root.size() > best->root.size())) best = &m;
  }
  if (!best) return std::nullopt;
  const std::filesystem::path rest(best->root == "/" ? path : path.substr(best->root.size()));
  std::filesystem::path folder(best->mountPoint);
  if (!rest.relative_path().empty()) folder /= rest.relative_path();
  return folder.lexically_normal();
}

std::string readWhole(int folder, const char* name) {
  const UniqueFd fd(::openat(folder, name, O_RDONLY | O_CLOEXEC));
  std::string out;
  if (!fd.valid()) return out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

std::vector<pid_t> members(int cgroup) {
  std::vector<pid_t> out;
  // Held here: text_split::at gives views into it, and a temporary in a range-for's
  // expression would end before the loop.
  const std::string listed = readWhole(cgroup, "cgroup.procs");
  for (const auto line : text_split::at(listed, '\n')) {
    if (!line.empty()) out.push_back(static_cast<pid_t>(std::strtol(std::string(line).c_str(), nullptr, 10)));
  }
  return out;
}

bool writeText(int folder, const char* name, std::string_view text) {
  const UniqueFd fd(::openat(folder, name, O_WRONLY | O_CLOEXEC));
  return fd.valid() && ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// SIGKILL to each member by a descriptor of its own (pidfd), sent only when
// the process is still listed after the descriptor was opened: a number
// listed may have ended and been given to an unrelated process meanwhile,
// which this never signals.
void killMembers(int cgroup) {
  std::vector<std::pair<pid_t, UniqueFd>> opened;
  for (const pid_t pid : members(cgroup)) {
    UniqueFd fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (fd.valid()) opened.emplace_back(pid, std::move(fd));
  }
  const auto still = members(cgroup);
  for (const auto& [pid, fd] : opened) {
    if (std::find(still.begin(), still.end(), pid) != still.end()) {
      ::syscall(SYS_pidfd_send_signal, fd.get(), SIGKILL, nullptr, 0);
    }
  }
}

// A cgroup below the subtree's own folder, by one name of its own: never
// the folder itself or one above it (whose members are the whole machine's
// processes), nor one deeper.
bool isChildName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

bool isCgroupFolder(int fd) {
  struct statfs fs {};
  return ::fstatfs(fd, &fs) == 0 && (fs.f_type == CGROUP2_SUPER_MAGIC || fs.f_type == CGROUP_SUPER_MAGIC);
}

}  // namespace

std::optional<CgroupSubtree::Place> CgroupSubtree::placeOf(std::string_view cgroups, std::string_view mountinfo) {
  std::optional<std::string> unifiedPath, systemdPath;
  for (const auto line : text_split::at(cgroups, '\n')) {
    const auto fields = text_split::at(line, ':');
    if (fields.size() < 3) continue;
    // The path may hold colons itself: it is all after the second one.
    const std::string path(line.substr(fields[0].size() + fields[1].size() + 2));
    if (fields[0] == "0" && fields[1].empty()) unifiedPath = path;
    if (std::ranges::count(text_split::at(fields[1], ','), "name=systemd") > 0) systemdPath = path;
  }
  for (const bool unified : {true, false}) {
    const auto& path = unified ? unifiedPath : systemdPath;
    if (!path || path->empty() || path->front() != '/' || *path == "/") continue;
    if (const auto folder = folderOf(*path, mountsOf(mountinfo, unified))) return Place{*folder, unified};
  }
  return std::nullopt;
}

std::optional<CgroupSubtree> CgroupSubtree::open(const Place& place, std::string& why) {
  UniqueFd folder(::open(place.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) {
    why = fmt::format("{}: {}", place.folder.string(), std::strerror(errno));
    return std::nullopt;
  }
  if (!isCgroupFolder(folder.get())) {
    why = fmt::format("{}: not a cgroup", place.folder.string());
    return std::nullopt;
  }
  // A read-only cgroup file system (the unit's ProtectControlGroups= without
  // the subtree made writable) answers EROFS here.
  if (::faccessat(folder.get(), "cgroup.procs", W_OK, AT_EACCESS) != 0 || ::faccessat(folder.get(), ".", W_OK, AT_EACCESS) != 0) {
    why = fmt::format("{}: {}", place.folder.string(), std::strerror(errno));
    return std::nullopt;
  }
  return CgroupSubtree(place, std::move(folder));
}

std::optional<CgroupSubtree> CgroupSubtree::own(std::string& why) {
  auto read = [](const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const auto place = placeOf(read("/proc/self/cgroup"), read("/proc/self/mountinfo"));
  if (!place) {
    why = "no cgroup of its own below the root of a mounted hierarchy";
    return std::nullopt;
  }
  return open(*place, why);
}

UniqueFd CgroupSubtree::make(const std::string& name) const {
  if (!isChildName(name)) throw Error(fmt::format("not a cgroup name: {}", name));
  if (::mkdirat(_folder.get(), name.c_str(), 0755) != 0 && errno != EEXIST) {
    throw Error(fmt::format("cannot make cgroup {}: {}", (_place.folder / name).string(), std::strerror(errno)));
  }
  const UniqueFd cgroup(::openat(_folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  UniqueFd procs(cgroup.valid() ? ::openat(cgroup.get(), "cgroup.procs", O_WRONLY | O_CLOEXEC) : -1);
  if (!procs.valid()) {
    throw Error(fmt::format("cannot open cgroup {}: {}", (_place.folder / name).string(), std::strerror(errno)));
  }
  return procs;
}

bool CgroupSubtree::end(const std::string& name, milliseconds limit) const {
  if (!isChildName(name)) return false;
  const auto until = steady_clock::now() + limit;
  {
    const UniqueFd cgroup(::openat(_folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!cgroup.valid()) return errno == ENOENT;
    // cgroup.kill ends the members and whatever they fork meanwhile at once;
    // without it (v1, or a kernel before 5.14) each is killed in turn, until
    // none is left.
    const bool atOnce = writeText(cgroup.get(), "cgroup.kill", "1");
    while (!members(cgroup.get()).empty()) {
      if (steady_clock::now() >= until) return false;
      if (!atOnce) killMembers(cgroup.get());
      std::this_thread::sleep_for(milliseconds(5));
    }
  }
  for (;;) {
    if (::unlinkat(_folder.get(), name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return true;
    if (errno != EBUSY || steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
}

void CgroupSubtree::endAll(std::string_view prefix, milliseconds limit) const {
  std::vector<std::string> names;
  const int copy = ::fcntl(_folder.get(), F_DUPFD_CLOEXEC, 0);
  DIR* listing = copy >= 0 ? ::fdopendir(copy) : nullptr;
  if (!listing) {
    if (copy >= 0) ::close(copy);
    return;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name(entry->d_name);
    if (entry->d_type == DT_DIR && isChildName(name) && name.starts_with(prefix)) names.emplace_back(name);
  }
  ::closedir(listing);
  for (const auto& name : names) end(name, limit);
}

}  // namespace talpex
