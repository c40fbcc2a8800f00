#pragma once

#include "app/platform/virtual_adapters.h"

namespace talpex {

// Links of kind tun, tap or wireguard from an rtnetlink dump of the calling
// thread's network namespace, leaving out the client's own (a name holding
// "talpex" in any case). No child process is run.
class NetlinkAdapters final : public VirtualAdapters {
 public:
  std::vector<Adapter> list() override;
};

}  // namespace talpex
