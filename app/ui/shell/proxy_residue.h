#pragma once

#include <functional>
#include <string_view>

#include "app/core/ipc/named_pipe_client.h"
#include "app/core/runtime/asio.h"
#include "app/core/utils/debug_console.h"
#include "app/core/utils/windows_system_proxy.h"

namespace talpex::proxy_residue {

using LogSink = std::function<void(std::string_view)>;

// A desktop proxy of ours left behind by a run that ended without putting the
// user's back (a crash, a power cut): cleared at start unless the worker
// says a tunnel still runs in system-proxy mode, whose proxy it is. Asks the
// worker's status with 3 s to open its socket. Never fails: any failure of
// the question clears the proxy.
Task<void> selfHeal(WindowsSystemProxy& proxy, const NamedPipeClient& worker, LogSink log, DebugConsole console);

}  // namespace talpex::proxy_residue
