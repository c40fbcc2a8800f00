/*
 * Fills the collaborator set of VpnService with clients pointed at the test's socket and folder,
 * and takes the core and the telemetry by address.
 */
#include "testing/scripted_collaborators.h"

#include <chrono>
#include <memory>
#include <utility>

namespace talpex::testkit {

VpnService::Collaborators scriptedCollaborators(VpnCore& core, NodeTelemetry& telemetry, const std::string& socket,
                                                const std::filesystem::path& folder, VpnService::ConsoleSink console) {
  VpnService::Collaborators c;
  // Only the address is passed on, here and for telemetry, so both objects must outlive the use of
  // the returned set.
  c.core = &core;
  c.pipe = std::make_shared<const NamedPipeClient>(socket);
  c.services = std::make_shared<const WindowsServiceManager>(WindowsServiceManager::Options{
      .programDir = folder, .socketPath = socket, .limit = std::chrono::seconds(2), .notifyParent = folder});
  c.proxy = std::make_shared<WindowsSystemProxy>(
      Clock::system(), WindowsSystemProxy::Options{
                           .settings = {}, .snapshotFile = folder / "proxy.json", .console = [](std::string_view) {}});
  c.telemetry = &telemetry;
  // An empty sink is replaced by one that drops its text, so the console member can be called
  // without a check for emptiness.
  c.console = console ? std::move(console) : VpnService::ConsoleSink([](std::string_view) {});
  return c;
}

}  // namespace talpex::testkit
