/*
 * Requests the node list, unwraps the response envelope and converts each array element into a
 * node, reporting an unusable envelope as an exception.
 */
#include "app/features/vpn/data/vpn_repository.h"

#include "app/core/api/api_contract.h"
#include "app/core/api/api_endpoints.h"
#include "app/core/api/api_response.h"
#include "app/core/runtime/errors.h"

namespace talpex {

namespace {

std::vector<VpnNode> readNodes(const Json& data) {
  if (!data.is_array()) throw TypeError("data: expected an array, got " + json_read::typeName(data));
  std::vector<VpnNode> nodes;
  nodes.reserve(data.size());
  // An exception from one element leaves the function, so callers get the complete list or none of
  // it.
  for (const Json& node : data) nodes.push_back(VpnNode::fromJson(node));
  return nodes;
}

}  // namespace

VpnRepository::VpnRepository(std::shared_ptr<ApiClient> apiClient) : _apiClient(std::move(apiClient)) {}

Task<std::vector<VpnNode>> VpnRepository::fetchNodes() {
  ApiRequest request;
  request.method = std::string(ApiEndpoints::nodes.method);
  request.path = std::string(ApiEndpoints::nodes.path);
  auto send = _apiClient->requestClient()->send(std::move(request));
  const ApiHttpResponse response = co_await std::move(send);
  // A text body reads as a JSON text value, which is no envelope either.
  const auto envelope = ApiResponse<std::vector<VpnNode>>::fromJson(response.data, readNodes);
  // The second test asks whether data is present, not whether it has entries, so an empty node
  // list still counts as success.
  if (envelope.code() == api_contract::successCode && envelope.data()) co_return *envelope.data();
  throw StateError("unexpected /nodes response: code " + std::to_string(envelope.code()));
}

}  // namespace talpex
