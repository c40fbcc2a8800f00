#pragma once

#include <optional>
#include <string>

#include "app/core/runtime/iso_date.h"
#include "app/features/auth/data/device_records.h"
#include "app/l10n/ui_text.h"

namespace talpex::device_view {

// A device row's name: the model, else the platform, else `unknownDevice`
// (an empty text counts as none).
UiText displayName(const DeviceInfo& device);

// "YYYY-MM-DD" of the registration date as the backend wrote it, or "--".
// The fields come from the record itself, never from local time: a text
// that named a zone gives its UTC date, a zone-less text the date it held.
std::string formatDate(const std::optional<IsoDate>& date);

}  // namespace talpex::device_view
