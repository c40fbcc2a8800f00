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

// Runs `work` in a forked child as `uid` and answers the text it returned;
// throws when the child fails or dies without an answer.
std::string run(uid_t uid, const std::function<std::string()>& work);

// One request to the worker socket at `socketPath` as `uid`: the reply
// object as it came (an error reply included); throws when none came.
Json exchange(uid_t uid, const std::string& socketPath, const Json& request);

}  // namespace talpex::testkit::foreign_user
