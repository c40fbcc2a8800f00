/*
 * Two stateless helpers for the sign-in form: one tests an address against the pattern, the other
 * walks a refusal's JSON and returns none at the first step that does not fit.
 */
#include "app/ui/login/login_form.h"

#include <regex>
#include <string>

#include "app/core/runtime/errors.h"

namespace talpex::login_form {

bool emailPatternMatches(std::string_view email) {
  if (email.size() > kMaxEmailBytes) return false;
  // Built on the first call that passes the length check, then reused.
  static const std::regex pattern(kEmailPattern);
  return std::regex_search(email.begin(), email.end(), pattern);
}

std::optional<std::int64_t> deviceLimitOf(const Json& body) {
  if (!body.is_object()) return std::nullopt;
  const Json* data = json_read::find(body, "data");
  if (data == nullptr || !data->is_object()) return std::nullopt;
  const Json* limit = json_read::find(*data, "deviceLimit");
  if (limit == nullptr || !limit->is_number()) return std::nullopt;
  try {
    // Zero and negative numbers come back unchanged, so the caller has to rule them out.
    return json_read::asTruncatedInt(*limit, "deviceLimit");
  } catch (const RangeError&) {
    return std::nullopt;
  }
}

}  // namespace talpex::login_form
