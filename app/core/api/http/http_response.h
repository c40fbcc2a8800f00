#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talpex {

// A response as the server sent it. Header names keep their case; look-ups
// ignore it. For a download into a file the body stays empty.
struct HttpResponse {
  int status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The tag of the connection that carried it (HttpStream::tag), empty when untagged.
  std::string connectionTag;

  // The first value of the header `name` (case-insensitive), empty when absent.
  std::string header(std::string_view name) const;
};

}  // namespace talpex
