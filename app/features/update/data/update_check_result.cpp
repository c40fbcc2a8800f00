/*
 * Maps each update check status to a fixed text, the enum's name and the enumerator's, and reads a
 * value outside the enum as failed.
 */
#include "app/features/update/data/update_check_result.h"

namespace talpex::update_check_result {

std::string statusText(UpdateCheckStatus status) {
  switch (status) {
    case UpdateCheckStatus::available:
      return "UpdateCheckStatus.available";
    case UpdateCheckStatus::upToDate:
      return "UpdateCheckStatus.upToDate";
    case UpdateCheckStatus::failed:
      return "UpdateCheckStatus.failed";
  }
  return "UpdateCheckStatus.failed";
}

}  // namespace talpex::update_check_result
