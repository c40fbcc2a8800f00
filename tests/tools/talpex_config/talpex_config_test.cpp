// The talpex-config diagnostic tool, run as a program.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/core/runtime/json_read.h"
#include "testing/temp_dir.h"

namespace talpex_config_test {

using namespace talpex;

namespace {

// A status of -1 means that no exit code was obtained, so it can't be mistaken for the tool's own
// 0 or 1.
struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

class ToolTest : public ::testing::Test {
 protected:
  // Runs the tool with `input` on standard input, or as a file argument.
  ToolRun run(const std::string& input, bool asFile) {
    const auto in = dir / "in.json";
    testkit::writeFile(in, input);
    // The paths are in single quotes so that the shell takes each as one word. Output and errors
    // go to separate files, which lets a test check that a failure leaves standard output empty.
    const std::string cmd = std::string("'") + TALPEX_CONFIG_TOOL + "' " +
                            (asFile ? "'" + in.string() + "'" : "< '" + in.string() + "'") + " > '" +
                            (dir / "out").string() + "' 2> '" + (dir / "err").string() + "'";
    ToolRun r;
    const int raw = std::system(cmd.c_str());
    // std::system returns a wait status, not an exit code: the code has to be taken out of it, and
    // only after a normal exit.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = testkit::readFile(dir / "out");
    r.err = testkit::readFile(dir / "err");
    return r;
  }

  testkit::TempDir dir;
};

const char* kNode = R"({"id":"n1","name":"n1","address":"203.0.113.10","port":443,"protocol":"vless","vlessUuid":"u"})";

}  // namespace

TEST_F(ToolTest, FileInputMatchesTheBuilderGolden) {
  const std::string input = testkit::readFile(std::string(TALPEX_SOURCE_DIR) + "/tests/tools/talpex_config/data/vless_alone.input.json");
  const ToolRun r = run(input, true);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string golden =
      testkit::readFile(std::string(TALPEX_SOURCE_DIR) + "/tests/features/vpn/core/data/vless_alone.golden.json");
  // Parsing and dumping both sides again takes differences in whitespace out of the comparison and
  // gives readable text when it fails.
  EXPECT_EQ(Json::parse(r.out).dump(2), Json::parse(golden).dump(2));
}

TEST_F(ToolTest, LeftOutKeysTakeTheAdapterValues) {
  // Only the nodes are given, so the ports, listen address and lists checked below are the tool's
  // defaults.
  const ToolRun r = run(std::string(R"({"nodes":[)") + kNode + "]}", false);
  ASSERT_EQ(r.status, 0) << r.err;
  const Json out = Json::parse(r.out);
  std::vector<std::string> keys;
  for (const auto& [k, v] : out.items()) keys.push_back(k);
  // The order counts too: these keys are not alphabetical, so the output has to keep the order in
  // which they were written.
  EXPECT_EQ(keys, (std::vector<std::string>{"config", "altTags", "cdnTags", "mainTags", "probePorts"}));
  const Json& c = out["config"];
  EXPECT_EQ(c["env"]["xray.location.asset"], "");
  EXPECT_EQ(c["api"]["listen"], "127.0.0.1:39303");
  EXPECT_EQ(c["inbounds"][1]["port"], 2080);
  EXPECT_EQ(c["inbounds"][2]["port"], 39302);
  EXPECT_EQ(c["inbounds"][3]["port"], 39310);
  // Only the lengths of the account's name and password are checked, not their values.
  EXPECT_EQ(c["inbounds"][3]["settings"]["accounts"][0]["user"].get<std::string>().size(), 16u);
  EXPECT_EQ(c["inbounds"][3]["settings"]["accounts"][0]["pass"].get<std::string>().size(), 32u);
  EXPECT_TRUE(c.contains("fakeDns"));
  // Built-in lists: 30 vendor suffixes and 97 vendor blocks in their rules.
  bool sawVendorCidrs = false;
  for (const auto& rule : c["routing"]["rules"]) {
    // The rule is recognised by its number of entries alone, so a change to the built-in list's
    // length has to be made here too.
    if (rule.contains("ip") && rule["ip"].size() == 97) sawVendorCidrs = true;
  }
  EXPECT_TRUE(sawVendorCidrs);
  // The probe port is that of the fourth inbound checked above, 39310.
  EXPECT_EQ(out["probePorts"], Json::parse(R"({"p~n1@v4":39310})"));
}

TEST_F(ToolTest, SmartRoutingOffAlsoTurnsOffTheEducationServer) {
  // The \n stays an escape inside the raw string and becomes a line break when the JSON is parsed,
  // so bypass holds two lines. They come out below as domain:a.example and, for the one with the
  // leading dot, full:b.example.
  const ToolRun r = run(std::string(R"({"smartRouting":false,"mixedPort":null,"bypass":"a.example\n.b.example","nodes":[)") +
                        kNode + "]}",
                    false);
  ASSERT_EQ(r.status, 0) << r.err;
  const Json c = Json::parse(r.out)["config"];
  EXPECT_EQ(c["dns"]["servers"].dump(),
            R"([{"address":"localhost","domains":["domain:a.example","full:b.example"],"skipFallback":true},)"
            R"({"address":"8.8.8.8","port":53,"tag":"dns-proxy"}])");
  EXPECT_EQ(c["inbounds"].size(), 3u);  // no mixed-in
}

TEST_F(ToolTest, FailuresPrintTheErrorAndExitWithOne) {
  // An empty object is valid input: it gets past the key check and fails only for want of a usable
  // node.
  ToolRun r = run("{}", false);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Bad state: no Xray-buildable outbound for this node (Hy2 needs pinnedPeerCertSha256)\n");
  EXPECT_TRUE(r.out.empty());

  r = run(R"({"nodez":[]})", false);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("unknown key \"nodez\""), std::string::npos) << r.err;

  r = run(R"({"nodes":[{"id":"x"}]})", false);
  EXPECT_EQ(r.status, 1);
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(r.err.rfind("TypeError: ", 0), 0u) << r.err;

  std::filesystem::remove(dir / "in.json");
  r = ToolRun();
  {
    // run() writes its input file first, so the case of a file that isn't there needs a command of
    // its own.
    const std::string cmd = std::string("'") + TALPEX_CONFIG_TOOL + "' '" + (dir / "missing.json").string() +
                            "' 2> '" + (dir / "err").string() + "'";
    const int raw = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
    EXPECT_EQ(testkit::readFile(dir / "err").rfind("Exception: cannot read ", 0), 0u);
  }

  r = run("not json", true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("FormatException: ", 0), 0u) << r.err;
}

}  // namespace talpex_config_test
