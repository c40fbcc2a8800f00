#pragma once

#include <filesystem>
#include <string>

#include "app/features/vpn/providers/vpn_service.h"

namespace talpex::testkit {

// The tunnel bridge's collaborators over a worker socket of the test's own
// (a ScriptedWorker, say): that socket, a direct-launch starter over
// `folder` that finds nothing to launch within 2 s, the desktop proxy with
// its snapshot in `folder` (quiet), the given core and counters, and
// `console` (empty: quiet).
VpnService::Collaborators scriptedCollaborators(VpnCore& core, NodeTelemetry& telemetry, const std::string& socket,
                                                const std::filesystem::path& folder,
                                                VpnService::ConsoleSink console = {});

}  // namespace talpex::testkit
