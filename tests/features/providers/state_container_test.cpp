// The container makes each holder and service once, when first asked, over
// the one API client; nothing here touches the network.
#include <gtest/gtest.h>

#include "app/core/api/edge/shared_preferences_edge_ip_store.h"
#include "app/features/providers/state_container.h"
#include "testing/virtual_clock.h"

namespace state_container_test {

using namespace talpex;

TEST(StateContainer, MakesEachProviderOnFirstUseOverTheOneClient) {
  asio::io_context io;
  testkit::VirtualClock clock(io);
  auto prefs = Preferences::inMemory();
  DeviceInfoManager identity({});
  int clientsMade = 0;
  StateContainer::Options o;
  o.executor = io.get_executor();
  o.clock = &clock;
  // The callback holds its own copy of the shared pointer, so the container and the edge store
  // below work on the same preferences object.
  o.preferences = [prefs] { return prefs; };
  o.identity = &identity;
  // This factory and the options refer to locals of the test, all declared before the container
  // and therefore destroyed after it.
  o.apiClient = [&] {
    ++clientsMade;
    ApiClient::Options c;
    c.baseUrl = "https://127.0.0.1:9";
    c.store = std::make_shared<SharedPreferencesEdgeIpStore>(prefs);
    c.clock = &clock;
    c.identity = &identity;
    c.console = [](const std::string&) {};
    return ApiClient::create(io.get_executor(), std::move(c));
  };
  StateContainer container(std::move(o));
  // Building the container must not call the factory; the first provider that needs a client does.
  EXPECT_EQ(clientsMade, 0);

  const auto auth = container.auth();
  EXPECT_EQ(clientsMade, 1);
  // The comparisons are between pointers, so a second holder with equal contents would still fail
  // them.
  EXPECT_EQ(container.auth(), auth);
  EXPECT_EQ(container.authRepository(), container.authRepository());
  EXPECT_EQ(container.subscriptionRepository(), container.subscriptionRepository());
  EXPECT_EQ(container.announcementService(), container.announcementService());
  EXPECT_EQ(container.subscription(), container.subscription());
  // The repositories, the service and the subscription holder were all made since the last count,
  // yet the factory has still run only once.
  EXPECT_EQ(clientsMade, 1);
  EXPECT_EQ(auth->state().get(), AuthState::signedOut());
}

}  // namespace state_container_test
