#pragma once

#include <memory>
#include <set>
#include <string>

#include "app/core/api/edge/edge_connection_manager.h"

namespace talpex {

// What tests and benchmarks reach inside EdgeConnectionManager: the raced
// connect on its own and the state it steers by.
struct EdgeManagerPeer {
  using CancelToken = EdgeConnectionManager::CancelToken;

  static Task<std::unique_ptr<HttpStream>> connect(EdgeConnectionManager& manager, HttpOrigin origin,
                                                   std::shared_ptr<CancelToken> token) {
    return manager._connect(std::move(origin), std::move(token));
  }
  static std::set<std::string> bannedChannelIds(EdgeConnectionManager& manager) {
    return manager._bannedChannelIds();
  }
};

}  // namespace talpex
