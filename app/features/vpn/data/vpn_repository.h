#pragma once

#include <memory>
#include <vector>

#include "app/core/api/api_client.h"
#include "app/core/runtime/asio.h"
#include "app/features/vpn/data/vpn_node.h"

namespace talpex {

// The backend's node list, through the shared ApiClient's request client.
class VpnRepository {
 public:
  explicit VpnRepository(std::shared_ptr<ApiClient> apiClient);

  // GET /nodes: the nodes in the backend's order. A code-200 envelope
  // without data, or any other code, fails with StateError
  // "unexpected /nodes response: code <code>"; a body that is no envelope,
  // or one bad node, with TypeError; request failures come unchanged.
  Task<std::vector<VpnNode>> fetchNodes();

 private:
  std::shared_ptr<ApiClient> _apiClient;
};

}  // namespace talpex
