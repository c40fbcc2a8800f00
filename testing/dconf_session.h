#pragma once

#include <memory>
#include <string>

#include "testing/child_process.h"
#include "testing/scoped_environment.h"
#include "testing/temp_dir.h"

namespace talpex::testkit {

// GSettings as a GNOME desktop keeps them: dconf-service on a private session
// bus, with that bus and GSETTINGS_BACKEND=dconf in the environment of this
// process (and so of the children it starts) while the object lives. The
// service keeps its database under the XDG_CONFIG_HOME and XDG_RUNTIME_DIR
// set when the object is made. The bus starts no service by itself: once
// stopService() returns, a write fails instead of reaching another service.
class DconfSession {
 public:
  DconfSession();
  ~DconfSession();
  DconfSession(const DconfSession&) = delete;
  DconfSession& operator=(const DconfSession&) = delete;

  const std::string& address() const { return _address; }
  // A key as another process reads it (`gsettings get`: GVariant text).
  std::string read(const std::string& schema, const std::string& key) const;
  // Ends the service and waits until the bus has let its name go.
  void stopService();

 private:
  bool _serviceOnBus() const;

  TempDir _dir{"talpex-dconf"};
  std::string _address;
  ScopedEnvironment _env;
  std::unique_ptr<ChildProcess> _daemon;
  std::unique_ptr<ChildProcess> _service;
};

}  // namespace talpex::testkit
