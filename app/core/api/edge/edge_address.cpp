#include "app/core/api/edge/edge_address.h"

#include <string>

#include <boost/asio/ip/address.hpp>

namespace talpex::edge_address {

bool isIpLiteral(std::string_view text) {
  if (text.empty()) return false;
  boost::system::error_code ec;
  boost::asio::ip::make_address(std::string(text), ec);
  return !ec;
}

bool isIpv4Literal(std::string_view text) {
  if (text.empty()) return false;
  boost::system::error_code ec;
  boost::asio::ip::make_address_v4(std::string(text), ec);
  return !ec;
}

}  // namespace talpex::edge_address
