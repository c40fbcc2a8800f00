#include "testing/fake_url_launcher.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace talpex::testkit {

Task<bool> FakeUrlLauncher::launch(std::string url) {
  enter("launch");
  urls.push_back(std::move(url));
  co_return accept;
}

}  // namespace talpex::testkit

#pragma GCC diagnostic pop
