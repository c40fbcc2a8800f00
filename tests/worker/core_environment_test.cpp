/*
 * Checks the environment built for the core from the worker's: PATH is fixed whatever the worker
 * has, names must match whole (LANGUAGE and LANGX are dropped), an entry without "=" is dropped,
 * and of two LANG entries the first wins.
 */
#include "worker/core_environment.h"

#include <gtest/gtest.h>

namespace talpex {
namespace core_environment_test {
namespace {

using Strings = std::vector<std::string>;

TEST(CoreEnvironment, KeepsOnlyWhatTheCoreNeeds) {
  struct Case {
    std::vector<const char*> worker;
    Strings core;
  };
  const std::vector<Case> cases = {
      {{}, {"PATH=/usr/bin:/bin"}},
      {{"PATH=/opt/evil:/usr/bin", "LD_LIBRARY_PATH=/tmp", "HOME=/root", "TALPEX_RUN_DIR=/run/talpex",
        "TALPEX_LOG_DIR=/tmp", "NOTIFY_SOCKET=/run/x", "LANGUAGE=fr", "LANGX=1", "LANG"},
       {"PATH=/usr/bin:/bin"}},
      {{"TALPEX_FAKE_CORE_SCRIPT=/tmp/s.sock", "HOME=/root", "LANG=de_DE.UTF-8", "LANG=C"},
       {"PATH=/usr/bin:/bin", "LANG=de_DE.UTF-8", "TALPEX_FAKE_CORE_SCRIPT=/tmp/s.sock"}},
      {{"LANG="}, {"PATH=/usr/bin:/bin", "LANG="}},
  };
  // Copied, as the table is const and from() gets no length: the null pointer ends the list.
  for (auto c : cases) {
    c.worker.push_back(nullptr);
    EXPECT_EQ(core_environment::from(c.worker.data()), c.core);
  }
}

}  // namespace
}  // namespace core_environment_test
}  // namespace talpex
