#pragma once

#include <exception>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace talpex::testkit {

// What the in-memory fakes of the native services share: the calls made, by
// name and in order, and failures a test plants per call name.
class CallRecorder {
 public:
  std::vector<std::string> calls;
  // Thrown by the call of that name (every time) instead of doing anything.
  std::map<std::string, std::exception_ptr> failures;
  // Told of each call as it is made, before its failure: a test's journal
  // shared with other fakes and steps, so their relative order shows.
  std::function<void(const std::string&)> onCall;

  // How many times the call was made.
  int count(const std::string& name) const;

 protected:
  // Records the call, then throws its planted failure, if any.
  void enter(const std::string& name);
};

}  // namespace talpex::testkit
