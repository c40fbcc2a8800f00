#pragma once

namespace talpex::testkit::net_namespace {

// Moves the calling thread, and every thread and child process it starts
// afterwards, into a new private network namespace with only a loopback
// interface, brought up. Inside it fixed ports (443 on 127.0.0.2 to
// 127.0.0.7, say) are the test's own, and the kernel's own port choices
// (40000 to 60999 there) never take one of them. Call it first in a test, before any
// thread or peer process is started. Needs root (CI runs as root); throws a
// clear error otherwise. Idempotent within a process.
void enterPrivate();

}  // namespace talpex::testkit::net_namespace
