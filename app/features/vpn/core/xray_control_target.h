#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/ssl/context.hpp>

#include "app/core/runtime/clock.h"

namespace talpex {

// What the core's control reads of the core it steers: the remembered state
// of the last build and the probe credentials. XrayCore is the one.
class XrayControlTarget {
 public:
  virtual ~XrayControlTarget() = default;

  virtual Clock& clock() const = 0;
  virtual boost::asio::ssl::context& probeTls() const = 0;
  virtual std::int64_t apiPort() const = 0;
  virtual const std::vector<std::string>& mainTags() const = 0;
  virtual const std::vector<std::pair<std::string, std::int64_t>>& probePorts() const = 0;
  virtual bool hasBalancer() const = 0;
  virtual const std::optional<std::string>& fallbackTag() const = 0;
  virtual const std::string& probeUser() = 0;
  virtual const std::string& probePassword() = 0;
};

}  // namespace talpex
