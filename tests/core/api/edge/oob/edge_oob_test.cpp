// The signed edge list: decoding, Ed25519, envelope and payload, and the
// rules by which one copy of several is accepted.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include <openssl/evp.h>

#include "app/core/api/edge/oob/edge_b64.h"
#include "app/core/api/edge/oob/edge_ed25519.h"
#include "app/core/api/edge/oob/edge_oob_envelope.h"
#include "app/core/api/edge/oob/edge_oob_fallback.h"
#include "app/core/api/edge/oob/edge_oob_sources.h"
#include "app/core/api/edge/shared_preferences_edge_ip_store.h"
#include "app/core/runtime/base64.h"
#include "testing/run_task.h"
#include "testing/edge_test_support.h"

namespace edge_oob_test {

using namespace talpex;
using edge_test::TestSigner;
using edge_test::envelope;
using edge_b64::edgeB64UrlDecode;
using edge_ed25519::edgeEd25519Verify;

namespace {

// Turns two digits into one byte, so "d75a" gives 0xd7 0x5a. A single digit left at the end is
// ignored.
std::string fromHex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

const char* kChannel = R"({"id":"jump-new","type":"jump","sni":"relay9.test","ips":["203.0.113.9"],"transport":"tls","priority":15})";

// The text is put together by hand so that its exact bytes are known when they are signed. Tests
// vary seq, and pass "[]" or a broken channel to get a signed payload without usable channels.
std::string payloadText(std::int64_t seq, const std::string& channels = std::string("[") + kChannel + "]") {
  return R"({"v":1,"seq":)" + std::to_string(seq) + R"(,"ttlSeconds":3600,"issuedAt":"2026-12-01T00:00:00Z","channels":)" +
         channels + "}";
}

// Downloads are replaced by the bodies map, and fetched records the requested URLs in order, so a
// test can tell a source that was skipped from one that failed.
struct OobFixture : ::testing::Test {
  asio::io_context io;
  std::shared_ptr<Preferences> prefs = Preferences::inMemory();
  std::shared_ptr<SharedPreferencesEdgeIpStore> store = std::make_shared<SharedPreferencesEdgeIpStore>(prefs);
  TestSigner signer;
  std::map<std::string, std::string> bodies;  // what each source serves
  std::vector<std::string> fetched;

  // Made anew for each fetch. What one fetch remembers for the next, the highest sequence number,
  // therefore has to go through the store into prefs.
  EdgeOobFallback fallback() {
    EdgeOobKeys keys{{"p3-2026-11", signer.publicKey()}};
    return EdgeOobFallback(
        keys,
        [this](std::string url) -> Task<std::optional<std::string>> {
          fetched.push_back(url);
          auto it = bodies.find(url);
          // A URL without a body stands for a failed download.
          if (it == bodies.end()) co_return std::nullopt;
          co_return it->second;
        },
        store, edgeEd25519Verify);
  }

  std::optional<EdgeOobResult> fetch(std::vector<std::string> sources) {
    // Kept in a local because the task uses it until it ends; runTask returns only after that.
    auto oob = fallback();
    return testkit::runTask(io, oob.fetchAndVerify(std::move(sources)));
  }
};

}  // namespace

TEST(EdgeB64, UrlDecoding) {
  // The characters stand for 62, 63 and 60, in bits 111110 111111 111100. The first 16 bits are
  // 0xfb 0xff and the last two are left over.
  EXPECT_EQ(edgeB64UrlDecode("-_8"), std::string("\xfb\xff", 2));
  EXPECT_EQ(edgeB64UrlDecode("-_8="), std::string("\xfb\xff", 2)) << "padding may be present";
  EXPECT_EQ(edgeB64UrlDecode("aGk"), "hi");
  EXPECT_FALSE(edgeB64UrlDecode(""));
  EXPECT_FALSE(edgeB64UrlDecode("+/8=")) << "the standard alphabet is not URL-safe";
  EXPECT_FALSE(edgeB64UrlDecode("abcde")) << "a length of 4n+1 cannot be padded";
  // White space is refused, not skipped.
  EXPECT_FALSE(edgeB64UrlDecode("ab c"));
  // 43 characters carry 258 bits: 32 bytes and 2 spare bits. This is the length of an encoded
  // Ed25519 public key.
  EXPECT_EQ(edgeB64UrlDecode(std::string(43, 'A'))->size(), 32u);
}

TEST(EdgeEd25519, Rfc8032Vectors) {
  // RFC 8032 section 7.1, TEST 1 (empty message) and TEST 2 (one byte 0x72).
  const auto key1 = fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  const auto sig1 = fromHex(
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
  // An empty message is a valid input, so the verifier must not treat it as missing.
  EXPECT_TRUE(edgeEd25519Verify("", sig1, key1));
  const auto key2 = fromHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
  const auto sig2 = fromHex(
      "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
  EXPECT_TRUE(edgeEd25519Verify("\x72", sig2, key2));
  // One changed message byte, then the right message under the wrong key: the signature is bound
  // to both.
  EXPECT_FALSE(edgeEd25519Verify("\x73", sig2, key2));
  EXPECT_FALSE(edgeEd25519Verify("\x72", sig2, key1));
}

TEST(EdgeEd25519, RejectsBadInputs) {
  TestSigner signer;
  const auto key = signer.publicKey();
  const auto sig = signer.sign("message");
  EXPECT_TRUE(edgeEd25519Verify("message", sig, key));
  EXPECT_FALSE(edgeEd25519Verify("messagE", sig, key));
  auto flipped = sig;
  // Flips a single bit and keeps the length, so the refusal comes from the signature check and not
  // from a size check.
  flipped[10] = static_cast<char>(flipped[10] ^ 1);
  EXPECT_FALSE(edgeEd25519Verify("message", flipped, key));
  // The sizes are exact, 64 bytes for a signature and 32 for a key. Shorter and longer signatures
  // are refused, not padded or cut.
  EXPECT_FALSE(edgeEd25519Verify("message", sig.substr(0, 63), key));
  EXPECT_FALSE(edgeEd25519Verify("message", sig + "x", key));
  EXPECT_FALSE(edgeEd25519Verify("message", sig, key.substr(0, 31)));
  EXPECT_FALSE(edgeEd25519Verify("message", sig, TestSigner().publicKey()));
}

TEST(EdgeOobEnvelope, Reading) {
  // The algorithm name matches in mixed case here. Another name, a missing one or an empty key id
  // makes the envelope unreadable.
  EXPECT_TRUE(EdgeOobEnvelope::tryParse(R"({"alg":"Ed25519","kid":"k","sig":"s","payload":"{}"})"));
  EXPECT_FALSE(EdgeOobEnvelope::tryParse(R"({"alg":"rsa","kid":"k","sig":"s","payload":"{}"})"));
  EXPECT_FALSE(EdgeOobEnvelope::tryParse(R"({"kid":"k","sig":"s","payload":"{}"})"));
  EXPECT_FALSE(EdgeOobEnvelope::tryParse(R"({"alg":"ed25519","kid":"","sig":"s","payload":"{}"})"));
  EXPECT_FALSE(EdgeOobEnvelope::tryParse(R"({"alg":"ed25519","kid":"k","sig":"s","payload":{}})"))
      << "the payload must be a JSON string value";
  EXPECT_FALSE(EdgeOobEnvelope::tryParse("not json"));
  EXPECT_FALSE(EdgeOobEnvelope::tryParse("[]"));
  auto env = EdgeOobEnvelope::tryParse(R"({"alg":"ed25519","kid":"k","sig":"s","payload":"{\"seq\": 1}"})");
  ASSERT_TRUE(env);
  // The signature covers this text byte for byte, so the reader must hand it on without parsing
  // and writing it again.
  EXPECT_EQ(env->payload, R"({"seq": 1})") << "unescaped, white space as sent";
}

TEST(EdgeOobPayload, Reading) {
  auto p = EdgeOobPayload::tryParse(payloadText(9));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->seq, 9);
  ASSERT_TRUE(p->hasChannels());
  EXPECT_EQ(p->channels[0].id, "jump-new");
  // A fraction is cut off, so 12.9 reads as 12. The number is also all a payload needs: with no
  // channels key it still parses, and hasChannels() is false.
  EXPECT_EQ(EdgeOobPayload::tryParse(R"({"seq":12.9})")->seq, 12);
  EXPECT_FALSE(EdgeOobPayload::tryParse(R"({"seq":12.9})")->hasChannels());
  // A quoted number is refused, not converted, and 1e300 is refused because it does not fit into
  // 64 bits. Without a sequence number the payload is refused as a whole.
  EXPECT_FALSE(EdgeOobPayload::tryParse(R"({"seq":"12"})"));
  EXPECT_FALSE(EdgeOobPayload::tryParse(R"({"seq":1e300})"));
  EXPECT_FALSE(EdgeOobPayload::tryParse(R"({"channels":[]})"));
  EXPECT_FALSE(EdgeOobPayload::tryParse("seq=12"));
  EXPECT_FALSE(EdgeOobPayload::tryParse("[1]"));
}

TEST_F(OobFixture, HighestSequenceWinsWithItsOwnSource) {
  bodies["https://a.test/edge.json"] = envelope(signer, payloadText(7));
  bodies["https://b.test/edge.json"] = envelope(signer, payloadText(9));
  for (auto order : {std::vector<std::string>{"https://a.test/edge.json", "https://b.test/edge.json"},
                     std::vector<std::string>{"https://b.test/edge.json", "https://a.test/edge.json"}}) {
    // Without this the second round would find 9 stored, and a copy with seq 9 is not newer than
    // that.
    prefs->erase("edge_p3_max_seq");
    auto result = fetch(order);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->payload.seq, 9);
    // The URL must belong to the copy that won, whichever order the sources came in.
    EXPECT_EQ(result->sourceUrl, "https://b.test/edge.json");
    EXPECT_EQ(prefs->getInt("edge_p3_max_seq"), 9);
  }
  // Two sources in two rounds. Stopping at the first valid copy would give 3, as b comes first in
  // the second round.
  EXPECT_EQ(fetched.size(), 4u) << "every source is fetched, also after a valid copy";
}

TEST_F(OobFixture, EqualSequenceKeepsTheFirstSource) {
  bodies["https://a.test/1"] = envelope(signer, payloadText(5));
  // Same number but no channels. A later copy has to be strictly higher to take the first one's
  // place.
  bodies["https://b.test/2"] = envelope(signer, payloadText(5, "[]"));
  auto result = fetch({"https://a.test/1", "https://b.test/2"});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->sourceUrl, "https://a.test/1");
}

TEST_F(OobFixture, ReplayedOrUnchangedListsAreIgnored) {
  // Nothing stored and a stored 0 are different states: the first fetch accepts seq 0, and the
  // second refuses it because 0 is not above 0.
  bodies["https://a.test/1"] = envelope(signer, payloadText(0));
  auto first = fetch({"https://a.test/1"});
  ASSERT_TRUE(first) << "seq 0 is accepted when nothing is stored";
  EXPECT_EQ(prefs->getInt("edge_p3_max_seq"), 0);
  EXPECT_FALSE(fetch({"https://a.test/1"})) << "the same copy again";

  prefs->put("edge_p3_max_seq", 9);
  bodies["https://a.test/1"] = envelope(signer, payloadText(8));  // an older, validly signed copy
  EXPECT_FALSE(fetch({"https://a.test/1"}));
  EXPECT_EQ(prefs->getInt("edge_p3_max_seq"), 9) << "the stored number never goes down";

  // Puts a string where a number is expected. Counting it as none lets seq 8 in, and the accepted
  // number then repairs the entry.
  prefs->put("edge_p3_max_seq", "damaged");
  EXPECT_TRUE(fetch({"https://a.test/1"})) << "an unreadable number counts as none";
  EXPECT_EQ(prefs->getInt("edge_p3_max_seq"), 8);
}

TEST_F(OobFixture, EachBadCopyDropsOnlyItsSource) {
  const auto good = payloadText(20);
  auto badSig = Json::parse(envelope(signer, good));
  auto sig = *edgeB64UrlDecode(badSig["sig"].get<std::string>());
  // Changed after decoding and encoded again, so the signature is still readable and has its full
  // length. It fails in the verification and not in a step before it.
  sig[0] = static_cast<char>(sig[0] ^ 0x40);
  badSig["sig"] = base64::encodeUrlNoPadding(sig);
  auto reformatted = Json::parse(envelope(signer, good));
  // Equal as JSON but not as text. The signature was made over the original bytes and no longer
  // fits.
  reformatted["payload"] = Json::parse(good).dump(2);  // same content, other white space

  TestSigner stranger;
  // Several of these carry a number above the good copy's 20, such as 30 and 40, so one accepted
  // by mistake would win the last fetch and show. Key ids are compared with case, unlike the
  // algorithm name.
  const std::pair<const char*, std::string> bad[] = {
      {"https://bad.test/not-json", "<html>blocked</html>"},
      {"https://bad.test/alg", envelope(signer, good, "p3-2026-11", "rsa")},
      {"https://bad.test/kid-case", envelope(signer, good, "P3-2026-11")},
      {"https://bad.test/kid-unknown", envelope(signer, good, "p3-2027-01")},
      {"https://bad.test/sig-encoding", R"({"alg":"ed25519","kid":"p3-2026-11","sig":"***","payload":"{\"seq\":30}"})"},
      {"https://bad.test/sig", badSig.dump()},
      {"https://bad.test/other-key", envelope(stranger, payloadText(40))},
      {"https://bad.test/reformatted", reformatted.dump()},
      {"https://bad.test/payload-not-json", envelope(signer, "seq: 50")},
      {"https://bad.test/no-seq", envelope(signer, R"({"channels":[]})")},
  };
  // Three sources that give no body at all: no URL, a scheme that is not fetched, and a download
  // that finds nothing.
  std::vector<std::string> sources{"not a url", "ftp://bad.test/x", "https://bad.test/missing"};
  for (const auto& [url, body] : bad) {
    bodies[url] = body;
    sources.push_back(url);
    // Each copy is first tried alone, so a failure names the rule that let it through. Afterwards
    // all of them stand ahead of the good source in one list.
    EXPECT_FALSE(fetch({url})) << url;
  }
  // A refused copy must not raise the stored number. If the stranger's 40 were kept, the good copy
  // with 20 would be taken for a replay.
  EXPECT_FALSE(prefs->containsKey("edge_p3_max_seq"));

  // The algorithm name in capitals is accepted.
  bodies["https://good.test/edge.json"] = envelope(signer, good, "p3-2026-11", "ED25519");
  sources.push_back("https://good.test/edge.json");
  auto result = fetch(sources);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->payload.seq, 20);
  EXPECT_EQ(result->sourceUrl, "https://good.test/edge.json");
  EXPECT_EQ(std::count(fetched.begin(), fetched.end(), "not a url"), 0) << "an unparsable URL is not fetched";
}

TEST_F(OobFixture, PaddedSignatureAndPayloadWithoutValidChannels) {
  // The signature is valid, but the transport makes the one channel unusable, so the payload reads
  // as having none.
  auto env = Json::parse(envelope(signer, payloadText(3, R"([{"id":"x","transport":"quic"}])")));
  // 64 bytes encode to 86 characters and two padding signs. The check below makes sure the padding
  // is really there before the fetch relies on it.
  env["sig"] = base64::encodeUrl(*edgeB64UrlDecode(env["sig"].get<std::string>()));  // with "=="
  ASSERT_TRUE(env["sig"].get<std::string>().ends_with("=="));
  bodies["https://a.test/1"] = env.dump();
  auto result = fetch({"https://a.test/1"});
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->payload.hasChannels()) << "the caller applies no channels";
  // The number follows the signed payload and not its channels, so this copy also shuts out older
  // ones.
  EXPECT_EQ(prefs->getInt("edge_p3_max_seq"), 3) << "yet the sequence number rises";
}

TEST_F(OobFixture, EmptySourceListFetchesNothing) {
  EXPECT_FALSE(fetch({}));
  EXPECT_TRUE(fetched.empty());
}

TEST_F(OobFixture, ThrowingDownloadDropsOnlyThatSource) {
  bodies["https://b.test/2"] = envelope(signer, payloadText(4));
  EdgeOobFallback oob(
      {{"p3-2026-11", signer.publicKey()}},
      [this](std::string url) -> Task<std::optional<std::string>> {
        // Thrown inside the coroutine, so it surfaces when the download is awaited. It must be
        // caught per source, or b would never be asked.
        if (url == "https://a.test/1") throw std::runtime_error("boom");
        co_return bodies[url];
      },
      store, edgeEd25519Verify);
  auto result = testkit::runTask(io, oob.fetchAndVerify({"https://a.test/1", "https://b.test/2"}));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->sourceUrl, "https://b.test/2");
}

TEST(EdgeOobKeyTable, DecodesAndDropsBadKeys) {
  TestSigner signer;
  const auto good = base64::encodeUrlNoPadding(signer.publicKey());
  ASSERT_EQ(good.size(), 43u);
  // Five parts between the semicolons: the empty one and the one without an equals sign are
  // dropped, and the blanks around the first id and key are trimmed. That leaves 3 entries, whose
  // keys are not checked yet.
  auto entries = edge_oob_key_table::parseSetting(" p3-2026-11 = " + good + " ;;junk;p3-2025-01=" +
                                                   base64::encodeUrlNoPadding(std::string(31, 'k')) +
                                                   ";p3-2024-01=!!!");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].kid, "p3-2026-11");
  // Decoding is the second filter: the 31-byte key and the one that is not base64 go, and one key
  // remains.
  auto keys = edge_oob_key_table::decode(entries);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys.at("p3-2026-11"), signer.publicKey());
  // The product ships without a key until the publisher's key is set.
  EXPECT_NO_THROW(edge_oob_key_table::decode(edge_oob_key_table::product()));
}

TEST(EdgeOobSources, BuiltInAndLearnedLists) {
  // The hosts are not alike: the first two get a path with @main, the third one with main as a
  // folder of its own. Their order in the call therefore matters.
  auto builtIn = edge_oob_sources::builtIn({"m1.test", "m2.test", "raw.test"});
  EXPECT_EQ(builtIn, (std::vector<std::string>{"https://m1.test/gh/Vantrel/cdn-assets@main/p3/edge.json",
                                                "https://m2.test/gh/Vantrel/cdn-assets@main/p3/edge.json",
                                                "https://raw.test/Vantrel/cdn-assets/main/p3/edge.json"}));
  EXPECT_EQ(edge_oob_sources::effective({}, builtIn), builtIn);
  // Learned sources replace the built-in ones and are not added to them. The built-in list counts
  // only while nothing has been learned.
  EXPECT_EQ(edge_oob_sources::effective({"https://learned.test/p3"}, builtIn),
            (std::vector<std::string>{"https://learned.test/p3"}));
  EXPECT_EQ(edge_oob_sources::builtIn(edge_oob_sources::Hosts::product()).size(), 3u);
}

TEST(EdgeOobFallbackUrl, FetchableUrls) {
  EXPECT_TRUE(edge_oob_fallback::isFetchableUrl("https://cdn.test/a/b.json"));
  // Plain http passes as well as https, and the colons inside the brackets belong to the address,
  // not to the port.
  EXPECT_TRUE(edge_oob_fallback::isFetchableUrl("http://[2001:db8::1]:8080/x"));
  // User part and port are allowed, and the path may be missing.
  EXPECT_TRUE(edge_oob_fallback::isFetchableUrl("https://user@host.test:443"));
  // A host is required: neither an empty one nor a port alone will do. Below, a blank in the host,
  // another scheme and a missing scheme are refused too.
  EXPECT_FALSE(edge_oob_fallback::isFetchableUrl("https:///path"));
  EXPECT_FALSE(edge_oob_fallback::isFetchableUrl("https://:443/x"));
  EXPECT_FALSE(edge_oob_fallback::isFetchableUrl("https://a b.test/"));
  EXPECT_FALSE(edge_oob_fallback::isFetchableUrl("file:///etc/passwd"));
  EXPECT_FALSE(edge_oob_fallback::isFetchableUrl("cdn.test/edge.json"));
}

}  // namespace edge_oob_test
