#pragma once

#include <signal.h>

#include <filesystem>

// What the two daemons (svc_host and the stand-in worker) set up first in
// main(): their stop signals and their own folder (the folders the
// environment may move are platform::folders()' workerRun and productLog).
namespace talpex::daemon_setup {

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread, and so in every
// thread it starts afterwards, for one thread to take them with
// awaitStopSignal(); ignores SIGPIPE (a peer that leaves must not end the
// daemon). Call it before any thread starts.
void blockStopSignals();

// Waits for SIGTERM, SIGINT or SIGHUP (blocked by blockStopSignals) and answers it.
int awaitStopSignal();

// Blocks SIGUSR1 too (the service host's restart request, which the unit's
// reload sends), for awaitStopOrRestartSignal(). Call it before any thread starts.
void blockRestartSignal();
// Waits for a stop signal or SIGUSR1 and answers it.
int awaitStopOrRestartSignal();

// The folder of the running program; empty when it cannot be read.
std::filesystem::path ownFolder();

}  // namespace talpex::daemon_setup
