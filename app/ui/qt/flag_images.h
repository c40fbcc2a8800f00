#pragma once

#include <string_view>

#include <QString>

namespace talpex::flag_images {

// The address of a country's flag among the screens' resources
// ("qrc:/qt/qml/Talpex/Ui/flags/de.svg" for "DE"); "UN", and any code
// without a picture of its own, the United Nations flag.
QString source(std::string_view countryCode);

}  // namespace talpex::flag_images
