/*
 * Reads a plan kind from a package object, starting from the struct's defaults and replacing them
 * with what the object holds.
 */
#include "app/features/subscription/data/subscription_package.h"

#include "app/core/runtime/errors.h"

namespace talpex {

SubscriptionPackage SubscriptionPackage::fromJson(const Json& json) {
  if (!json.is_object()) throw TypeError("package is " + json_read::typeName(json) + ", not an object");
  (void)json_read::optString(json, "uuid");
  (void)json_read::optString(json, "name");
  // Its own initialiser serves as the fallback: without a type it stays "standard".
  SubscriptionPackage package;
  package.type = json_read::optString(json, "type").value_or(package.type);
  package.isTrial = json_read::optBool(json, "isTrial").value_or(false);
  return package;
}

}  // namespace talpex
