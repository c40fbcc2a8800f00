#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/core/runtime/json_read.h"
#include "app/l10n/locale.h"

namespace talpex::node_name_l10n {

// A node's display name (its `name` and `countryCode`) in the language of
// the locale: with a known country code, the country's name in that
// language, then " - " and the city (a known city word of the name
// translated, what follows it kept), or the name's trailing number. English
// locales, and nodes without a known country, keep the name as it is.
// Languages outside the ten of the tables use the English names.
std::string localizeNodeName(std::string_view name, const std::optional<std::string>& countryCode,
                             const Locale& locale);

// The tables, compiled in: {"countries": {"US": {"en": ..., ...}, ...},
// "cities": {"tokyo": {...}, ...}}; every entry holds the ten languages.
// Checked when first read (FormatError on a damaged table).
const Json& countryTable();
const Json& cityTable();

}  // namespace talpex::node_name_l10n
