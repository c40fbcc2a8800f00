/*
 * Expands the key list into parallel constexpr arrays of names, keys and message flags, so that
 * one TextKey value indexes the same key in each. Message parameters sit in a separate table
 * written by hand, and static_asserts check it and the arrays against the list at compile time.
 * Lookups by key index directly, while find and params scan.
 */
#include "app/l10n/text_keys.h"

#include <algorithm>
#include <array>

namespace talpex::text_keys {
namespace {

#define TALPEX_TEXT_KEY_NAME(getter, key) std::string_view(key),
constexpr std::array<std::string_view, count> _names = {
    TALPEX_TEXT_KEYS(TALPEX_TEXT_KEY_NAME, TALPEX_TEXT_KEY_NAME)};
#undef TALPEX_TEXT_KEY_NAME

#define TALPEX_TEXT_KEY_VALUE(getter, key) TextKey::getter,
constexpr std::array<TextKey, count> _keys = {
    TALPEX_TEXT_KEYS(TALPEX_TEXT_KEY_VALUE, TALPEX_TEXT_KEY_VALUE)};
#undef TALPEX_TEXT_KEY_VALUE

#define TALPEX_TEXT_KEY_FIXED(getter, key) false,
#define TALPEX_TEXT_KEY_MESSAGE(getter, key) true,
constexpr std::array<bool, count> _isMessage = {
    TALPEX_TEXT_KEYS(TALPEX_TEXT_KEY_FIXED, TALPEX_TEXT_KEY_MESSAGE)};
#undef TALPEX_TEXT_KEY_FIXED
#undef TALPEX_TEXT_KEY_MESSAGE

// The array has two slots whatever the message takes; size tells how many are filled, so that
// params does not hand out a blank second one. A third parameter would need a wider array.
struct MessageParams {
  TextKey key;
  std::array<ParamSpec, 2> params;
  std::size_t size;
};

constexpr ParamSpec text(std::string_view name) { return {name, ParamKind::text}; }
constexpr ParamSpec integer(std::string_view name) { return {name, ParamKind::integer}; }
constexpr ParamSpec any(std::string_view name) { return {name, ParamKind::any}; }

// The order within a row is the order of the arguments in a call: for devicesUsage, args[0] is
// "used" and args[1] is "limit". The names are what the {places} in the language data are matched
// against.
constexpr std::array<MessageParams, 20> _messages = {{
    {TextKey::codeSentTo, {text("address")}, 1},
    {TextKey::countdownSeconds, {integer("seconds")}, 1},
    {TextKey::dailyQuotaMessage, {text("resetTime")}, 1},
    {TextKey::daysCount, {integer("count")}, 1},
    {TextKey::deleteDeviceConfirm, {any("deviceName")}, 1},
    {TextKey::deviceLimitExceededN, {integer("limit")}, 1},
    {TextKey::devicesUsage, {text("used"), text("limit")}, 2},
    {TextKey::downloadingPercent, {text("percent")}, 1},
    {TextKey::downloadingWithPercent, {text("percent")}, 1},
    {TextKey::errorDownloadFailed, {text("error")}, 1},
    {TextKey::errorPortHeld, {text("address")}, 1},
    {TextKey::hoursCount, {integer("count")}, 1},
    {TextKey::newVersionTitle, {any("version")}, 1},
    {TextKey::referralReward, {integer("days")}, 1},
    {TextKey::referralRewardBoth, {integer("inviterDays"), integer("friendDays")}, 2},
    {TextKey::referralRewardDaysBadge, {integer("days")}, 1},
    {TextKey::releaseDate, {any("date")}, 1},
    {TextKey::remainingDuration, {text("duration")}, 1},
    {TextKey::tempAutoDesc, {text("protocol")}, 1},
    {TextKey::trafficResetsAt, {text("resetTime")}, 1},
}};

constexpr bool messagesMatchKeyList() {
  std::size_t n = 0;
  for (bool m : _isMessage) n += m ? 1 : 0;
  if (n != _messages.size()) return false;
  for (const auto& m : _messages) {
    if (!_isMessage[static_cast<std::size_t>(m.key)]) return false;
  }
  return true;
}
// If count were larger than the list, the last slot would be zero-filled and back() would give 0
// instead of count - 1; if it were smaller, the initialiser would not fit.
static_assert(_keys.size() == count && static_cast<std::size_t>(_keys.back()) == count - 1);
static_assert(messagesMatchKeyList(), "every MESSAGE key needs its parameters here");

}  // namespace

std::string_view name(TextKey key) { return _names[static_cast<std::size_t>(key)]; }

std::optional<TextKey> find(std::string_view name) {
  // Linear: the generic lookup is for the screens' adapters, never a hot path.
  const auto it = std::find(_names.begin(), _names.end(), name);
  if (it == _names.end()) return std::nullopt;
  return _keys[static_cast<std::size_t>(it - _names.begin())];
}

std::span<const ParamSpec> params(TextKey key) {
  // By reference: the returned span points into _messages, and a copy of the row would be gone on
  // return.
  for (const auto& m : _messages) {
    if (m.key == key) return {m.params.data(), m.size};
  }
  return {};
}

bool isMessage(TextKey key) { return _isMessage[static_cast<std::size_t>(key)]; }

std::span<const TextKey> all() { return _keys; }

}  // namespace talpex::text_keys
