// Edge channel records: validity rules, list order, JSON forms, built-in channels.
#include <gtest/gtest.h>

#include "app/core/api/edge/edge_channel.h"
#include "app/core/api/edge/edge_ip_config.h"
#include "app/core/runtime/errors.h"

namespace edge_channel_test {

using namespace talpex;

namespace {

// Starting from a valid channel lets each test case name only the member it changes, so a
// rejection can be traced to that member.
Json channelJson(std::string_view extra) {
  // A valid relay channel; extra members replace its own.
  Json base = json_read::parse(R"({"id":"r1","type":"jump","sni":"relay.test","ips":["192.0.2.1"],"transport":"tls"})");
  Json patch = json_read::parse(extra);
  // Replacement is by whole top-level member, so a nested object is not merged. A null in the
  // patch is stored as a null member; the key is not removed.
  for (auto& [k, v] : patch.items()) base[k] = v;
  return base;
}

// The values are filled in by position: API host, two front hosts, the CDN addresses, then the two
// relay addresses. The bootstrap test below expects each front host to be paired with the relay
// address of the same rank.
EdgeIpConfig::Settings testSettings() {
  return {"api.test.example", "front1.test.example", "front2.test.example",
          {"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4"}, "198.51.100.1", "198.51.100.2"};
}

}  // namespace

TEST(EdgeChannel, ValidityTable) {
  struct Case {
    const char* name;
    const char* patch;
    bool valid;
  };
  // An empty ips list is accepted only for type cdn with transport tls, and only when it is
  // written as empty. Null, or a list whose entries are all invalid, is rejected even there. Type
  // is otherwise free text, while transport must match a known lower-case name exactly.
  const Case cases[] = {
      {"plain relay", "{}", true},
      {"jump with empty ips", R"({"ips":[]})", false},
      {"cdn tls with empty ips", R"({"type":"cdn","ips":[]})", true},
      {"cdn tls without ips", R"({"type":"cdn","ips":null})", false},
      {"cdn tls with only bad ips", R"({"type":"cdn","ips":["bad"]})", false},
      {"cdn reality with empty ips", R"({"type":"cdn","ips":[],"transport":"reality","reality":{"publicKey":"k","serverName":"s"}})", false},
      {"upper-case transport", R"({"transport":"TLS"})", false},
      {"missing transport", R"({"transport":null})", false},
      {"numeric transport", R"({"transport":1})", false},
      {"unknown transport", R"({"transport":"quic"})", false},
      {"empty id", R"({"id":""})", false},
      {"numeric id", R"({"id":5})", false},
      {"empty sni", R"({"sni":""})", false},
      {"empty type", R"({"type":""})", false},
      {"other type kept", R"({"type":"mesh"})", true},
      {"reality without object", R"({"transport":"reality"})", false},
      {"reality with empty key", R"({"transport":"reality","reality":{"publicKey":"","serverName":"s"}})", false},
      {"reality with text", R"({"transport":"reality","reality":"x"})", false},
      {"reality complete", R"({"transport":"reality","reality":{"publicKey":"k","serverName":"s"}})", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EdgeChannel::fromJson(channelJson(c.patch)).has_value(), c.valid) << c.name;
  }
  // Input that is not an object gives an empty optional instead of an exception, so one bad entry
  // can't abort the reading of a list.
  EXPECT_FALSE(EdgeChannel::fromJson(Json::array()).has_value());
  EXPECT_FALSE(EdgeChannel::fromJson(Json("text")).has_value());
}

TEST(EdgeChannel, SystemResolverChannelAndAddressFilter) {
  // With no addresses of its own, the channel leaves finding the host to the system resolver,
  // which is what usesSystemDns reports.
  auto cdn = EdgeChannel::fromJson(channelJson(R"({"type":"cdn","ips":[]})"));
  ASSERT_TRUE(cdn);
  EXPECT_TRUE(cdn->usesSystemDns());

  // Entries that are not IP literals are dropped one by one: plain text, the number 7 and a host
  // name go, while IPv4 and IPv6 stay in their order. The channel remains valid because two
  // addresses are left.
  auto mixed = EdgeChannel::fromJson(channelJson(R"({"ips":["192.0.2.1","bad",7,"2001:db8::1","example.com"]})"));
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->ips, (std::vector<std::string>{"192.0.2.1", "2001:db8::1"}));
  EXPECT_FALSE(mixed->usesSystemDns());
}

TEST(EdgeChannel, OptionalMembersAndPriority) {
  // Optional members never invalidate a channel here: an empty domain and a numeric front are read
  // as absent. The priority 7.9 is cut to 7.
  auto tls = EdgeChannel::fromJson(channelJson(
      R"({"reality":{"publicKey":"k","serverName":"s"},"domain":"","front":7,"priority":7.9})"));
  ASSERT_TRUE(tls);
  EXPECT_FALSE(tls->reality) << "a tls channel drops its reality member";
  EXPECT_FALSE(tls->domain);
  EXPECT_FALSE(tls->front);
  EXPECT_EQ(tls->priority, 7);

  // Numbers are truncated toward zero, so -2.5 gives -2. Text, a boolean, a missing member and a
  // number too large for 64 bits all fall back to 1000, which sorts such a channel behind those
  // with lower values.
  const std::pair<const char*, std::int64_t> priorities[] = {
      {R"({"priority":"5"})", 1000}, {R"({"priority":-2.5})", -2}, {R"({"priority":3})", 3},
      {R"({"priority":true})", 1000}, {R"({"priority":1e300})", 1000}, {"{}", 1000}};
  for (const auto& [patch, want] : priorities) {
    EXPECT_EQ(EdgeChannel::fromJson(channelJson(patch))->priority, want) << patch;
  }

  // An empty shortId is read as absent and the channel stays valid, whereas an empty publicKey
  // makes it invalid.
  auto reality = EdgeChannel::fromJson(channelJson(
      R"({"transport":"reality","reality":{"publicKey":"k","serverName":"s","shortId":""}})"));
  ASSERT_TRUE(reality && reality->reality);
  EXPECT_FALSE(reality->reality->shortId);
}

TEST(EdgeChannel, ParseListDropsInvalidAndSortsStably) {
  // The second entry has the lowest priority but no addresses, so it is dropped before it could
  // lead the list, and the text entry is skipped. Of the rest, b with 5 comes first, then a and c,
  // which tie at 30 and keep their input order.
  auto list = EdgeChannel::parseList(json_read::parse(R"([
    {"id":"a","type":"jump","sni":"s","ips":["192.0.2.1"],"transport":"tls","priority":30},
    {"id":"bad","type":"jump","sni":"s","ips":[],"transport":"tls","priority":1},
    {"id":"b","type":"jump","sni":"s","ips":["192.0.2.2"],"transport":"tls","priority":5},
    "junk",
    {"id":"c","type":"jump","sni":"s","ips":["192.0.2.3"],"transport":"tls","priority":30}
  ])"));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, "b");
  EXPECT_EQ(list[1].id, "a");
  EXPECT_EQ(list[2].id, "c");
  // Input that is not an array gives an empty list, not an error.
  EXPECT_TRUE(EdgeChannel::parseList(Json::object()).empty());
}

// Enough channels that an unstable sort (introsort above 16 elements) shows.
TEST(EdgeChannel, ParseListKeepsListOrderAmongFortyEqualPriorities) {
  Json raw = Json::array();
  // One bucket per priority, filled in input order. Joined from 0 to 2, the buckets are what a
  // stable sort must return.
  std::vector<std::string> expected[3];
  for (int i = 0; i < 40; ++i) {
    // Gives 0, 1, 2, 0, 1, 2 and so on, so neighbours never share a priority and the sort has to
    // move almost every element. Bucket 0 ends up with c0, c3, c6 up to c39.
    const int priority = (i * 7) % 3;
    const std::string id = "c" + std::to_string(i);
    raw.push_back({{"id", id}, {"type", "jump"}, {"sni", "s"}, {"ips", {"192.0.2.1"}}, {"transport", "tls"},
                   {"priority", priority}});
    expected[priority].push_back(id);
  }
  std::vector<std::string> want;
  for (const auto& group : expected) want.insert(want.end(), group.begin(), group.end());
  std::vector<std::string> got;
  for (const auto& c : EdgeChannel::parseList(raw)) got.push_back(c.id);
  EXPECT_EQ(got, want);
}

TEST(EdgeChannel, JsonFormLeavesOutNullMembersAndRoundTrips) {
  auto relay = *EdgeChannel::fromJson(channelJson("{}"));
  // Comparing the dumped text fixes the member order too. The default priority of 1000 is written
  // out although the input had none, while the absent domain, front and reality leave no keys
  // behind.
  EXPECT_EQ(relay.toJson().dump(),
            R"({"id":"r1","type":"jump","sni":"relay.test","ips":["192.0.2.1"],"transport":"tls","priority":1000})");

  auto full = *EdgeChannel::fromJson(channelJson(
      R"({"domain":"d.test","front":"vps","transport":"reality","reality":{"publicKey":"k","serverName":"s","shortId":"ab"}})"));
  EXPECT_EQ(full.toJson().dump(),
            R"({"id":"r1","type":"jump","domain":"d.test","sni":"relay.test","ips":["192.0.2.1"],"front":"vps",)"
            R"("transport":"reality","priority":1000,"reality":{"publicKey":"k","serverName":"s","shortId":"ab"}})");
  // fromJson returns an optional, so a failed parse would compare unequal to full and fail the
  // check.
  EXPECT_EQ(EdgeChannel::fromJson(full.toJson()), full);

  // This channel has no addresses, so toJson must write ips as an empty array. Reading it back
  // with null there would reject the channel.
  auto anycast = EdgeChannel::cfAnycast("api.test.example");
  EXPECT_EQ(EdgeChannel::fromJson(anycast.toJson()), anycast) << "an empty ips list survives storage";
}

TEST(EdgeIpConfig, BootstrapChannelsFromSettings) {
  EdgeIpConfig config(testSettings());
  const auto& list = config.bootstrapChannels();
  // The checks below index the list, so a shorter one must stop the test here.
  ASSERT_EQ(list.size(), 4u);
  // The built-in channels come in ascending priority, 5, 10, 20 and 30: first the API host through
  // the system resolver, then the same service by fixed addresses, then the two relays.
  EXPECT_EQ(list[0].toJson().dump(),
            R"({"id":"cf-anycast","type":"cdn","domain":"api.test.example","sni":"api.test.example","ips":[],)"
            R"("front":"cloudflare","transport":"tls","priority":5})");
  EXPECT_TRUE(list[0].usesSystemDns());
  EXPECT_EQ(list[1].id, "cf-primary");
  EXPECT_EQ(list[1].ips, (std::vector<std::string>{"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4"}));
  EXPECT_EQ(list[1].priority, 10);
  // A relay uses its front host as sni and has no domain member, unlike the cdn channel above.
  EXPECT_EQ(list[2].toJson().dump(),
            R"({"id":"jump-tls-1","type":"jump","sni":"front1.test.example","ips":["198.51.100.1"],)"
            R"("front":"vps","transport":"tls","priority":20})");
  EXPECT_EQ(list[3].id, "jump-tls-2");
  EXPECT_EQ(list[3].sni, "front2.test.example");
  EXPECT_EQ(list[3].ips, (std::vector<std::string>{"198.51.100.2"}));
  EXPECT_EQ(list[3].priority, 30);

  // The product's build settings make a valid list too.
  EXPECT_EQ(EdgeIpConfig::product().bootstrapChannels().size(), 4u);
}

TEST(EdgeIpConfig, RejectsSettingsThatWouldShrinkTheBuiltInList) {
  // Each block spoils a single setting in a fresh copy, so every failure has one cause. The
  // constructor throws, which means a bad setting shows up at once and not later as a list with
  // fewer than four channels. The address rule is stricter than for parsed channels, which accept
  // IPv6.
  auto badCdn = testSettings();
  badCdn.bootstrapCdnIps[2] = "2001:db8::1";  // must be IPv4
  EXPECT_THROW(EdgeIpConfig{badCdn}, FormatError);
  // A host name is not accepted where a relay address is expected.
  auto badRelay = testSettings();
  badRelay.jumpRelayIp2 = "relay.example";
  EXPECT_THROW(EdgeIpConfig{badRelay}, FormatError);
  auto noHost = testSettings();
  noHost.apiHost.clear();
  EXPECT_THROW(EdgeIpConfig{noHost}, FormatError);
}

TEST(EdgeChannel, CfPrimaryKeepsOnlyValidAddresses) {
  // Invalid entries, including the empty string, are filtered out and the remaining addresses keep
  // their order.
  auto primary = EdgeChannel::cfPrimary("api.test", {"bad", "192.0.2.9", "", "2001:db8::2"});
  ASSERT_TRUE(primary);
  EXPECT_EQ(primary->ips, (std::vector<std::string>{"192.0.2.9", "2001:db8::2"}));
  EXPECT_EQ(primary->sni, "api.test");
  // When no address survives the filter, there is no channel at all. It does not turn into one
  // that uses the system resolver. The text 1.2.3 has only three parts and does not count as an
  // IPv4 address.
  EXPECT_FALSE(EdgeChannel::cfPrimary("api.test", {"bad", "1.2.3"}));
}

}  // namespace edge_channel_test
