/*
 * Records each requested address in `urls`, refused ones included, since `accept` only sets the
 * answer.
 */
#include "testing/fake_url_launcher.h"

namespace talpex::testkit {

Task<bool> FakeUrlLauncher::launch(std::string url) {
  enter("launch");
  urls.push_back(std::move(url));
  co_return accept;
}

}  // namespace talpex::testkit
