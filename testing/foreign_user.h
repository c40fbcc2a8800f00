#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "app/core/runtime/json_read.h"

// Acting as another local user in a test: a forked child takes on the uid
// (and the same number as gid, supplementary groups cleared) and does one
// job. Taking on another uid needs root; tests skip with skipReason otherwise.
namespace talpex::testkit::foreign_user {

// The uid such tests act as first; any number works without a passwd entry.
inline constexpr uid_t kNobody = 65534;
inline constexpr const char* skipReason = "needs root to act as a second local user (uid 65534)";

bool available();

// Drops the calling process to `uid`; _exit(3) when that fails. Only in a
// forked child.
void become(uid_t uid);

// `work` in a forked child as `uid`, begun at once; answer() waits for the
// text it returned. Several may run at once (start them from one thread: a
// fork while another thread holds a lock of the allocator leaves it held
// in the child).
class Job {
 public:
  Job(uid_t uid, const std::function<std::string()>& work);
  ~Job();
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  // Throws when the child failed or died without an answer. Once only.
  std::string answer();

 private:
  uid_t _uid;
  pid_t _pid = -1;
  int _out = -1;
};

// Job(uid, work).answer().
std::string run(uid_t uid, const std::function<std::string()>& work);

// One request to the worker socket at `socketPath` as `uid`: the reply
// object as it came (an error reply included); throws when none came.
Json exchange(uid_t uid, const std::string& socketPath, const Json& request);

}  // namespace talpex::testkit::foreign_user
