// Announcement records, the auto-open choice and the seen and dismissed ids.
#include <gtest/gtest.h>

#include "app/core/runtime/errors.h"
#include "app/features/announcement/data/announcement_model.h"
#include "app/features/announcement/data/announcement_service.h"
#include "testing/run_task.h"
#include "testing/announcement_service_peer.h"

namespace announcement_test {

using namespace talpex;

namespace {

// Leaves out the optional keys, so a record made from it shows the defaults.
Json element(std::int64_t id) {
  return {{"id", id}, {"title", "T"}, {"content", "C"}, {"created_at", "2024-01-02T03:04:05Z"}};
}

Announcement announcement(std::int64_t id, std::string popupMode) {
  Announcement a;
  a.id = id;
  a.popupMode = std::move(popupMode);
  return a;
}

}  // namespace

TEST(Announcement, DefaultsAndTheActionRule) {
  const auto plain = Announcement::fromJson(element(1));
  EXPECT_EQ(plain.type, "info");
  EXPECT_EQ(plain.actionType, "none");
  EXPECT_EQ(plain.popupMode, "once");
  EXPECT_FALSE(plain.hasAction());

  auto json = element(2);
  json["action_type"] = "url";
  // An action needs both a type other than "none" and an address that is present; an empty string
  // is still present.
  EXPECT_FALSE(Announcement::fromJson(json).hasAction()) << "url without an address";
  json["action_url"] = "";
  EXPECT_TRUE(Announcement::fromJson(json).hasAction()) << "an empty address counts as present";
  json["popup_mode"] = "every_login";
  EXPECT_EQ(Announcement::fromJson(json).popupMode, "every_login");
  // The mode is matched with regard to case, and a text that does not match falls back to "once"
  // instead of failing the record.
  json["popup_mode"] = "EVERY_LOGIN";
  EXPECT_EQ(Announcement::fromJson(json).popupMode, "once");
}

TEST(Announcement, RequiredKeysTypesAndStrictDatesFailTheRecord) {
  struct Case {
    std::string key;
    Json value;  // null: the key removed
  };
  // Optional keys are held to their types too: a wrong type fails the record and does not fall
  // back to a default. The date with month 99 must be refused, not rolled over into a later year.
  const std::vector<Case> cases = {
      {"id", nullptr},          {"id", 1.5},           {"title", nullptr},           {"content", 3},
      {"created_at", nullptr},  {"created_at", "soon"}, {"expires_at", "2024-99-01"}, {"expires_at", 5},
      {"priority", "high"},     {"type", false},       {"action_url", 1},            {"popup_mode", 1},
  };
  for (const auto& c : cases) {
    auto json = element(1);
    // Removing a key differs from setting it to null: the null expires_at further down is
    // accepted.
    if (c.value.is_null()) {
      json.erase(c.key);
    } else {
      json[c.key] = c.value;
    }
    EXPECT_ANY_THROW(Announcement::fromJson(json)) << c.key << " = " << c.value.dump();
  }
  auto fine = element(1);
  fine["expires_at"] = nullptr;
  fine["priority"] = 3;
  EXPECT_NO_THROW(Announcement::fromJson(fine));
}

TEST(Announcement, AutoPopSkipsOpenedAndSeenOnceAnnouncements) {
  const std::vector<Announcement> list = {announcement(1, "once"), announcement(2, "every_login"),
                                          announcement(3, "once")};
  using announcement_model::pickAutoPopAnnouncement;
  // The second argument holds ids already opened, which are skipped in either mode; the third
  // holds seen ids, which block only "once". Here 1 is seen, so 2 is picked. With 2 opened as
  // well, the choice moves on to 3.
  EXPECT_EQ(pickAutoPopAnnouncement(list, {}, {1})->id, 2) << "every_login opens although seen";
  EXPECT_EQ(pickAutoPopAnnouncement(list, {2}, {1})->id, 3);
  EXPECT_EQ(pickAutoPopAnnouncement(list, {2}, {1, 3}), std::nullopt);
  EXPECT_EQ(pickAutoPopAnnouncement(list, {1, 2, 3}, {}), std::nullopt);
  EXPECT_EQ(pickAutoPopAnnouncement(list, {}, {})->id, 1);
}

TEST(AnnouncementService, SeenIdsKeepTheHundredLargestAndDropUnreadableTexts) {
  auto prefs = Preferences::inMemory();
  // No client is needed, since this test only touches the stored ids.
  AnnouncementService service(nullptr, {[prefs] { return prefs; }, {}});
  // The first five texts are not positive whole numbers and are dropped. "1000" stays, and with
  // 2000 to 2119 that makes 121 ids.
  std::vector<std::string> stored = {"abc", "0", "-4", "7x", "", "1000"};
  for (int i = 0; i < 120; ++i) stored.push_back(std::to_string(2000 + i));
  prefs->put(AnnouncementService::seenKey, stored);
  EXPECT_EQ(testkit::runTask(service.getSeenIds()).size(), 121u);

  // Adding three ids gives 124, and the cut to 100 keeps the largest, 2119 down to 2020. Ids
  // marked in this very call can thus be lost at once, as 5 is.
  const auto kept = testkit::runTask(service.markSeen({5, 300, 12}));
  ASSERT_EQ(kept.size(), 100u);
  const auto texts = *prefs->getStringList(AnnouncementService::seenKey);
  ASSERT_EQ(texts.size(), 100u);
  EXPECT_EQ(texts.front(), "2119");
  EXPECT_EQ(texts.back(), "2020");
  EXPECT_FALSE(kept.contains(5));
  EXPECT_FALSE(kept.contains(1000));

  prefs->put(AnnouncementService::seenKey, Json::array({"9", "3"}));
  EXPECT_EQ(testkit::runTask(service.markSeen({5})), (std::set<std::int64_t>{3, 5, 9}));
  // The text is written largest number first, whatever order it was stored in.
  EXPECT_EQ(*prefs->getStringList(AnnouncementService::seenKey), (std::vector<std::string>{"9", "5", "3"}));

  // A bad entry inside a list is skipped, but a stored value that is no list at all raises
  // TypeError, for the dismissed and the seen ids alike.
  prefs->put(AnnouncementService::dismissedKey, "7");
  EXPECT_THROW(testkit::runTask(AnnouncementServicePeer::dismissedIds(service)), TypeError);
  prefs->put(AnnouncementService::seenKey, 5);
  EXPECT_THROW(testkit::runTask(service.markSeen({1})), TypeError);
}

}  // namespace announcement_test
