#pragma once

#include <cstddef>
#include <string_view>

namespace talpex::site_filter {

// The entries of a site-filter text: the lines (split at line feeds) that,
// with white space trimmed, are neither empty nor begin with "#". A CR
// before the line feed is white space, so "\r\n" line ends count alike.
std::size_t entryCount(std::string_view text);

}  // namespace talpex::site_filter
