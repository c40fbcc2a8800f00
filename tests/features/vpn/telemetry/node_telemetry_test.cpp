// Node telemetry counters and the report built from them.
#include <gtest/gtest.h>

#include "app/features/vpn/core/xray_core.h"
#include "app/features/vpn/telemetry/node_telemetry.h"
#include "testing/virtual_clock.h"

namespace node_telemetry_test {

using namespace talpex;
using namespace std::chrono_literals;

namespace {

// The active core's classifier.
std::string bucketOf(std::string_view text) { return XrayCore::failureBucket(text); }

// The clock is built on io and the telemetry on the clock, so the members must stay in this order.
struct Harness {
  asio::io_context io;
  testkit::VirtualClock clock{io};
  NodeTelemetry t{clock};

  NodeTelemetry::SnapshotInputs inputs() const {
    NodeTelemetry::SnapshotInputs in;
    in.coreId = "xray";
    in.coreVersion = "26.11.9";
    // Strips the "p~" prefix and a trailing "@v4" and leaves the rest to splitTag. "p~n1@v4"
    // becomes "n1", the same as a bare id, while "p~n1@v6" becomes "n1@v6" and keeps its family.
    // The size test keeps a tag that is nothing but "@v4" from becoming empty.
    in.tagParser = [](std::string_view tag) {
      if (tag.substr(0, 2) == "p~") tag.remove_prefix(2);
      if (tag.size() > 3 && tag.substr(tag.size() - 3) == "@v4") tag.remove_suffix(3);
      return NodeTelemetry::splitTag(tag);
    };
    return in;
  }
};

// The expected text is compared as a whole, so the order of the keys is checked along with the
// values. The odd inputs are there for their limits, and each must show up corrected in the
// report.
TEST(NodeTelemetry, GoldenReportThenEverythingReset) {
  Harness h;
  h.t.recordProbe("p~n1@v4", NodeProbeBucket::success);
  h.t.recordProbe("n1", NodeProbeBucket::timeout);  // same identity as p~n1@v4
  h.t.recordProbe("p~n1@v6", NodeProbeBucket::fastFail);
  h.t.recordBlacklist("p~n1@v6");
  h.t.recordProbe("p~unused@v4", NodeProbeBucket::success);
  h.t.recordMonitorSwitch();
  h.t.recordCdnSwitch("startup");
  // A reason the counter does not know is counted under midSession, while "startup" has its own
  // field.
  h.t.recordCdnSwitch("anything else");
  // Cut to the length of the window, so the report says 2 seconds on the CDN.
  h.t.addOnCdnSeconds(5000);  // more than the window
  // A negative duration adds nothing, and the report then has no offlineSeconds field.
  h.t.addOfflineSeconds(-3);
  h.t.recordTunOk();
  h.t.recordTunFallback("FWPM engine refused", bucketOf);
  // Returns true only if the text reports a failed TUN start, whatever its letter case. The config
  // error below is refused and not counted, so fallbackFailed ends at 1.
  EXPECT_TRUE(h.t.recordStartFailureIfTun("TUN FAILED: no driver", bucketOf));
  EXPECT_FALSE(h.t.recordStartFailureIfTun("config error", bucketOf));
  // The negative delay is reported as 0, and the `true` becomes the result "ok".
  h.t.recordControlApplied("reconnect", Json(3), true, -5);
  // 1500 ms are reported as a window of 2 seconds.
  h.clock.advance(1500ms);
  auto in = h.inputs();
  in.appVersion = "1.0.0";
  in.activeNodeUuid = "n1";
  in.activeProtocol = "reality";
  in.activeAddressFamily = "v4";
  in.protocolPreference = "auto";
  in.bypassEntryCount = 2;
  // A list that is set but empty leaves the field out, just as an unset one would.
  in.securitySoftware = std::vector<std::string>{};
  // Recorded after the inputs were filled in and still part of the report: the counts are read
  // when the snapshot is taken. It joins the earlier probe of the same tag, giving two attempts.
  h.t.recordProbe("p~unused@v4", NodeProbeBucket::timeout);

  const auto report = h.t.snapshotPayloadAndReset(in);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->dump(),
            R"({"platform":"linux","appVersion":"1.0.0","windowSeconds":2,"telemetrySchema":3,"signalSource":"probe",)"
            R"("core":"xray","coreVersion":"26.11.9","activeNodeUuid":"n1","activeProtocol":"reality",)"
            R"("activeAddressFamily":"v4","protocolPreference":"auto","bypassEntryCount":2,"monitorSwitches":1,)"
            R"("cdnFallback":{"toCdn":{"startup":1,"midSession":1,"cdnLineFailed":0},"toDirect":0,"onCdnSeconds":2},)"
            R"("controlApplied":[{"action":"reconnect","value":3,"result":"ok","delaySeconds":0}],"outbounds":[)"
            R"({"nodeUuid":"n1","protocol":"reality","addressFamily":"v4","attempts":2,"successes":1,"failures":1,)"
            R"("blacklistCount":0,"byOutcome":{"success":1,"fastFail":0,"timeout":1}},)"
            R"({"nodeUuid":"n1","protocol":"reality","addressFamily":"v6","attempts":1,"successes":0,"failures":1,)"
            R"("blacklistCount":1,"byOutcome":{"success":0,"fastFail":1,"timeout":0}},)"
            R"({"nodeUuid":"unused","protocol":"reality","addressFamily":"v4","attempts":2,"successes":1,"failures":1,)"
            R"("blacklistCount":0,"byOutcome":{"success":1,"fastFail":0,"timeout":1}}],)"
            R"("winStart":{"tunOk":1,"tunFallback":1,"fallbackFailed":1,"reasons":{"deviceNotReady":0,"timeout":0,)"
            R"("wintunDriver":0,"tunConfigure":1,"tunInbound":0,"other":1},"midSessionDeaths":0}})");
  EXPECT_FALSE(h.t.hasData());
  // With nothing recorded since the reset, a second snapshot gives no report.
  EXPECT_FALSE(h.t.snapshotPayloadAndReset(in));
  for (const auto& [bucket, count] : h.t.reasons()) EXPECT_EQ(count, 0) << bucket;
}

TEST(NodeTelemetry, WindowWithoutDataIsKeptAndCarriesItsCounts) {
  Harness h;
  // Only monitor, CDN and offline counts: not sent, not reset.
  h.t.recordMonitorSwitch();
  h.t.recordCdnReturn();
  h.t.addOfflineSeconds(30);
  EXPECT_FALSE(h.t.hasData());
  EXPECT_FALSE(h.t.snapshotPayloadAndReset(h.inputs()));
  // Eight days are 691,200 seconds; the reported window stops at seven days, 604,800. The window
  // still runs from the beginning, since the refused snapshot above did not restart it.
  h.clock.advance(8 * 24h);
  // The first count that makes the window worth sending; the monitor, CDN and offline counts from
  // before go out with it.
  h.t.recordMidSessionDeath();
  const auto report = h.t.snapshotPayloadAndReset(h.inputs());
  ASSERT_TRUE(report);
  EXPECT_EQ((*report)["windowSeconds"], 604800);
  EXPECT_EQ((*report)["monitorSwitches"], 1);
  EXPECT_EQ((*report)["cdnFallback"]["toDirect"], 1);
  EXPECT_EQ((*report)["offlineSeconds"], 30);
  EXPECT_EQ((*report)["outbounds"], Json::array());
  EXPECT_FALSE(report->contains("appVersion"));
}

TEST(NodeTelemetry, ShortWindowsTheEightyEntryCapAndTheControlList) {
  Harness h;
  // One distinct outbound more than a report can hold.
  for (int i = 0; i < 81; ++i) h.t.recordProbe("p~n" + std::to_string(i) + "@v4", NodeProbeBucket::success);
  // The entries are a0 to a10 and the list keeps the ten newest, so it starts at a1.
  for (int i = 0; i < 11; ++i) h.t.recordControlApplied("a" + std::to_string(i), Json(), false, i);
  h.clock.advance(400ms);
  const auto report = h.t.snapshotPayloadAndReset(h.inputs());
  ASSERT_TRUE(report);
  // 400 ms count as 1 second, so even a very short window is not reported as zero.
  EXPECT_EQ((*report)["windowSeconds"], 1);
  EXPECT_EQ((*report)["outbounds"].size(), 80u);
  ASSERT_EQ((*report)["controlApplied"].size(), 10u);
  EXPECT_EQ((*report)["controlApplied"][0]["action"], "a1");  // the eleventh dropped the first
  EXPECT_EQ((*report)["controlApplied"][0]["result"], "failed");
  // The 81st outbound, which did not fit into the report, is dropped by the reset as well and does
  // not carry over to the next one.
  EXPECT_TRUE(h.t.outbounds().empty());
}

// Without a parser of the caller's, the report reads the tags as the core
// writes them (XrayCore::parseTag), not as bare node ids.
TEST(NodeTelemetry, TheDefaultTagParserIsTheCores) {
  Harness h;
  h.t.recordProbe("p~n1@v4", NodeProbeBucket::success);
  h.t.recordProbe("p~hy2-n1@v6", NodeProbeBucket::timeout);
  h.t.recordProbe("c~n1@h3@198.51.100.1", NodeProbeBucket::fastFail);
  // Built here and not through inputs(), because that would set a parser and hide the default.
  NodeTelemetry::SnapshotInputs in;
  in.coreId = "xray";
  const auto report = h.t.snapshotPayloadAndReset(in);
  ASSERT_TRUE(report);
  std::vector<TagIdentity> seen;
  for (const Json& e : (*report)["outbounds"]) {
    // Rebuilds the identity from the report's fields. The optional parts start empty and are
    // filled only if the report has the key, so an absent field compares equal to an unset one.
    TagIdentity id{e["nodeUuid"], e["protocol"], std::nullopt, std::nullopt, e["addressFamily"]};
    if (e.contains("alpn")) id.alpn = e["alpn"].get<std::string>();
    if (e.contains("cdnEdge")) id.cdnEdge = e["cdnEdge"].get<std::string>();
    seen.push_back(id);
  }
  EXPECT_EQ(seen, (std::vector<TagIdentity>{XrayCore::parseTag("p~n1@v4"), XrayCore::parseTag("p~hy2-n1@v6"),
                                            XrayCore::parseTag("c~n1@h3@198.51.100.1")}));
  // Literal values besides the comparison above, which would also hold if parseTag itself returned
  // wrong parts.
  EXPECT_EQ(seen[0].nodeUuid, "n1");
  EXPECT_EQ(seen[1].protocol, "hysteria2");
  EXPECT_EQ(seen[2].cdnEdge, "198.51.100.1");
}

// splitTag takes off only "@v6"; without it the family is v4. "hy2-abc@v6" gives abc, hysteria2
// and v6, while "st-x@v4" keeps "x@v4" as its id, which is why the harness parser removes "@v4"
// beforehand.
TEST(NodeTelemetry, SplitTagAndTunFailureText) {
  struct Case {
    const char* tag;
    TagIdentity want;
  };
  const Case cases[] = {
      {"hy2-abc@v6", {"abc", "hysteria2", std::nullopt, std::nullopt, "v6"}},
      {"plain", {"plain", "reality", std::nullopt, std::nullopt, "v4"}},
      {"st-x@v4", {"x@v4", "shadowtls", std::nullopt, std::nullopt, "v4"}},
      {"atls-y", {"y", "anytls", std::nullopt, std::nullopt, "v4"}},
  };
  for (const auto& c : cases) EXPECT_EQ(NodeTelemetry::splitTag(c.tag), c.want) << c.tag;
  EXPECT_TRUE(NodeTelemetry::isTunTotalFailure("start: Tun Failed"));
  EXPECT_FALSE(NodeTelemetry::isTunTotalFailure("tun ok"));
  EXPECT_EQ(node_probe_bucket::toString(NodeProbeBucket::fastFail), "NodeProbeBucket.fastFail");
}

}  // namespace

}  // namespace node_telemetry_test
