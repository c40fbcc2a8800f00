/*
 * Looks headers up by linear scan, so with duplicate names the earliest one wins.
 */
#include "app/core/api/http/http_response.h"

#include <boost/beast/core/string.hpp>

namespace talpex {

std::string HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (boost::beast::iequals(key, name)) return value;
  }
  return {};
}

}  // namespace talpex
