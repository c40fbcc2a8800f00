#pragma once

#include <string>
#include <vector>

#include "app/core/runtime/asio.h"

namespace talpex {

// One display as the desktop describes it. Positions and sizes are in
// logical (device-independent) pixels on the virtual desktop.
struct Display {
  std::string id{};
  std::string name{};
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  // The part not taken by panels and docks.
  int visibleX = 0;
  int visibleY = 0;
  int visibleWidth = 0;
  int visibleHeight = 0;
  // Device pixels per logical pixel.
  double scaleFactor = 1.0;

  bool operator==(const Display&) const = default;
};

// Facts about the displays, the second of the native services. Called and
// awaited on the engine loop.
class DisplayInfo {
 public:
  virtual ~DisplayInfo() = default;

  // The display the desktop names primary.
  virtual Task<Display> primaryDisplay() = 0;
  // Every display, the primary first.
  virtual Task<std::vector<Display>> allDisplays() = 0;
};

}  // namespace talpex
