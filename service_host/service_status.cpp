/*
 * Sends each life-cycle step as one sd_notify message of newline-separated assignments; both
 * pending reports number themselves from one counter, so a stop after two start reports says
 * checkpoint 3.
 */
#include "service_host/service_status.h"

#include <systemd/sd-daemon.h>

#include <fmt/format.h>

namespace talpex {

// The 0 keeps NOTIFY_SOCKET in the environment, so later reports still find it.
void ServiceStatus::_send(const std::string& text) { sd_notify(0, text.c_str()); }

void ServiceStatus::startPending() {
  _send(fmt::format("STATUS=start pending checkpoint={}\nEXTEND_TIMEOUT_USEC=15000000", _nextCheckpoint++));
}

void ServiceStatus::running() { _send("READY=1\nSTATUS=running"); }

void ServiceStatus::stopPending() {
  _send(fmt::format("STOPPING=1\nSTATUS=stop pending checkpoint={}\nEXTEND_TIMEOUT_USEC=5000000", _nextCheckpoint++));
}

void ServiceStatus::stopped(int code) { _send(fmt::format("STATUS=stopped exit={}\nERRNO={}", code, code)); }

}  // namespace talpex
