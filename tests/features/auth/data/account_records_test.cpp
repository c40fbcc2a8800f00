// Readers, writers, equality and text forms of the account records.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_set>

#include "app/core/runtime/errors.h"
#include "app/features/auth/data/account_change_records.h"
#include "app/features/auth/data/device_records.h"
#include "app/features/auth/data/feedback_records.h"
#include "app/features/auth/data/login_records.h"
#include "app/features/auth/data/user_profile.h"

namespace account_records_test {

using namespace talpex;

namespace {

// Feeds JSON literals to the account record readers and checks which are refused with a TypeError,
// which fall back to defaults, and what the records write back. Tables of cases go through
// expectReads, which judges just success or failure; the values that come out are checked next to
// the tables. The rest pins the key order of the JSON forms, the exact text forms, and equality
// together with hashing, since records serve as keys in hashed containers.
Json j(const char* text) { return Json::parse(text); }

// Gives the keys in the order the object iterates them. The expected lists are not alphabetical,
// so these checks hold as long as Json keeps insertion order.
std::vector<std::string> keysOf(const Json& obj) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : obj.items()) keys.push_back(k);
  return keys;
}

// One reader case: the JSON, and whether it must fail with a TypeError.
struct ReadCase {
  const char* name;
  const char* json;
  bool fails;
};

template <typename Reader>
void expectReads(const std::vector<ReadCase>& cases, Reader reader) {
  for (const auto& c : cases) {
    // Names the row in a failure message, since the assertions below share one line for the whole
    // table.
    SCOPED_TRACE(c.name);
    if (c.fails) {
      // Another exception type fails the case too: a refused record must surface as TypeError.
      EXPECT_THROW(reader(j(c.json)), TypeError);
    } else {
      EXPECT_NO_THROW(reader(j(c.json)));
    }
  }
}

// A profile with both optional fields filled in, shared by the reading and the hashing test.
const char* kProfile = R"({"id": "7", "uuid": "u-1", "username": "ann", "email": "a@example.com",
                          "status": "active", "createdAt": "2024-05-01T10:20:30Z"})";

}  // namespace

TEST(AccountRecords, ProfileReading) {
  // A required text may be neither absent, null nor a number. The optional status and createdAt
  // may be absent, but a value of the wrong type still fails.
  expectReads({{"complete", kProfile, false},
               {"numeric id", R"({"id": 7, "uuid": "u", "username": "a", "email": "e"})", true},
               {"no email", R"({"id": "7", "uuid": "u", "username": "a"})", true},
               {"null username", R"({"id": "7", "uuid": "u", "username": null, "email": "e"})", true},
               {"numeric status", R"({"id": "7", "uuid": "u", "username": "a", "email": "e", "status": 1})", true},
               {"numeric date", R"({"id": "7", "uuid": "u", "username": "a", "email": "e", "createdAt": 5})", true},
               {"not an object", R"(["id"])", true}},
              UserProfile::fromJson);

  const auto bare = UserProfile::fromJson(j(R"({"id": "7", "uuid": "u", "username": "a", "email": "e"})"));
  EXPECT_FALSE(bare.status.has_value());
  EXPECT_FALSE(bare.createdAt.has_value());
  // A date that is text but cannot be parsed reads as no date, whereas the numeric date in the
  // table above is an error.
  const auto undated =
      UserProfile::fromJson(j(R"({"id": "7", "uuid": "u", "username": "a", "email": "e", "createdAt": "last May"})"));
  EXPECT_FALSE(undated.createdAt.has_value());

  const auto p = UserProfile::fromJson(j(kProfile));
  EXPECT_EQ(keysOf(p.toJson()), (std::vector<std::string>{"id", "uuid", "username", "email", "status", "createdAt"}));
  // Dates are written in UTC with milliseconds, so 10:20:30Z comes back as 10:20:30.000Z.
  EXPECT_EQ(p.toJson()["createdAt"], "2024-05-01T10:20:30.000Z");
  EXPECT_EQ(bare.toJson()["createdAt"], nullptr);
  // Reading back what was written must give an equal record, so the added milliseconds may not
  // change the date.
  EXPECT_EQ(UserProfile::fromJson(p.toJson()), p);
  EXPECT_EQ(p.toString(),
            "UserProfile(id: 7, uuid: u-1, username: ann, email: a@example.com, status: active, "
            "createdAt: 2024-05-01T10:20:30.000Z)");
  EXPECT_EQ(bare.toString(), "UserProfile(id: 7, uuid: u, username: a, email: e, status: null, createdAt: null)");
}

TEST(AccountRecords, DeviceListReading) {
  const auto two = DeviceListResponse::fromJson(j(R"({"devices": [{"hwid": "h1", "platform": "Linux",
      "createdAt": "2024-05-01T10:20:30Z", "updatedAt": "2024-05-02T00:00:00Z"}, {"deviceModel": "box"}]})"));
  ASSERT_EQ(two.devices.size(), 2u);
  // The JSON gives no count, so it is taken from the list: two entries make 2, and the empty
  // object below makes 0.
  EXPECT_EQ(two.deviceCount, 2);
  EXPECT_EQ(two.deviceLimit, 2);
  EXPECT_EQ(two.devices[0].hwid, "h1");
  EXPECT_EQ(two.devices[0].platform, "Linux");
  EXPECT_TRUE(two.devices[0].createdAt.has_value());
  EXPECT_EQ(two.devices[1].hwid, "");  // no hwid
  EXPECT_EQ(two.devices[1].deviceModel, "box");

  const auto empty = DeviceListResponse::fromJson(j("{}"));
  EXPECT_TRUE(empty.devices.empty());
  EXPECT_EQ(empty.deviceCount, 0);
  // The limit stays 2 with no devices at all, so it is a fixed default and does not follow the
  // list.
  EXPECT_EQ(empty.deviceLimit, 2);

  // A null list reads as empty, and a given count wins over the list length: 4 with no devices.
  // The limit may arrive as 5.0 and is read as the integer 5.
  const auto given = DeviceListResponse::fromJson(j(R"({"devices": null, "deviceCount": 4, "deviceLimit": 5.0})"));
  EXPECT_EQ(given.deviceCount, 4);
  EXPECT_EQ(given.deviceLimit, 5);
  EXPECT_FALSE(DeviceInfo::fromJson(j(R"({"createdAt": "yesterday"})")).createdAt.has_value());

  // One bad element fails the whole list; nothing is skipped here, unlike the messages of a
  // feedback thread. A count sent as text is not converted.
  expectReads({{"element not an object", R"({"devices": [{"hwid": "a"}, 3]})", true},
               {"devices not a list", R"({"devices": {"hwid": "a"}})", true},
               {"numeric hwid", R"({"devices": [{"hwid": 12}]})", true},
               {"numeric updatedAt", R"({"devices": [{"updatedAt": 12}]})", true},
               {"numeric createdAt", R"({"devices": [{"createdAt": 12}]})", true},
               {"text count", R"({"deviceCount": "2"})", true}},
              DeviceListResponse::fromJson);
}

TEST(AccountRecords, DeviceCheckRecords) {
  const auto denied = CheckDeviceResponse::fromJson(j(R"({"allowed": false, "reason": "limit", "deviceLimit": 3.0})"));
  // The values stand in the order allowed, reason, deviceLimit.
  EXPECT_EQ(denied, (CheckDeviceResponse{false, "limit", 3}));
  // A fractional limit is cut off, not rounded: 2.9 gives 2.
  EXPECT_EQ(CheckDeviceResponse::fromJson(j(R"({"allowed": true, "deviceLimit": 2.9})")).deviceLimit, 2);
  // The allowed flag has no default and must be a JSON boolean, so an unclear answer is an error
  // and is not read as a yes or a no.
  expectReads({{"no allowed", R"({"reason": "x"})", true},
               {"text allowed", R"({"allowed": "yes"})", true},
               {"text limit", R"({"allowed": true, "deviceLimit": "3"})", true}},
              CheckDeviceResponse::fromJson);
  EXPECT_EQ(keysOf(denied.toJson()), (std::vector<std::string>{"allowed", "reason", "deviceLimit"}));
  EXPECT_EQ(denied.toString(), "CheckDeviceResponse(allowed: false, reason: limit, deviceLimit: 3)");

  // Five texts are filled by position: deviceId, platform, osVersion, deviceModel, userAgent.
  // Swapping two fields in the record would still compile, and the two checks below would catch
  // it.
  const CheckDeviceRequest request{"hw", "Linux", "6.1", "host Debian", "Talpex/1.0"};
  EXPECT_EQ(request.toJson().dump(),
            R"({"deviceId":"hw","platform":"Linux","osVersion":"6.1","deviceModel":"host Debian","userAgent":"Talpex/1.0"})");
  EXPECT_EQ(request.toString(),
            "CheckDeviceRequest(deviceId: hw, platform: Linux, osVersion: 6.1, deviceModel: host Debian, "
            "userAgent: Talpex/1.0)");
}

TEST(AccountRecords, SignInRecordsKeepSecretsOutOfTheirTexts) {
  const LoginRequest request{"a@example.com", "hunter2-secret", "hw", "Linux", "6.1", "host", "Talpex/1.0"};
  EXPECT_EQ(keysOf(request.toJson()), (std::vector<std::string>{"email", "password", "deviceId", "platform",
                                                                "osVersion", "deviceModel", "userAgent"}));
  // The password has to be in the JSON, which is the request body; the text form must leave it
  // out.
  EXPECT_EQ(request.toJson()["password"], "hunter2-secret");
  EXPECT_EQ(request.toString().find("hunter2-secret"), std::string::npos);
  // Even the field name is missing from the text, so a masked entry such as "password: ***" would
  // fail here.
  EXPECT_EQ(request.toString().find("password"), std::string::npos);
  EXPECT_EQ(request.toString(),
            "LoginRequest(email: a@example.com, deviceId: hw, platform: Linux, osVersion: 6.1, deviceModel: host, "
            "userAgent: Talpex/1.0)");

  const auto response =
      LoginResponse::fromJson(j(R"({"accessToken": "tok-secret", "tokenType": "Bearer", "user": {"id": 1}})"));
  EXPECT_EQ(response.toJson().dump(), R"({"accessToken":"tok-secret","tokenType":"Bearer","user":{"id":1}})");
  // The text leaves out the access token, which the JSON form above does carry, and prints the
  // user as compact JSON.
  EXPECT_EQ(response.toString(), R"(LoginResponse(tokenType: Bearer, user: {"id":1}))");

  const auto noUser = LoginResponse::fromJson(j(R"({"accessToken": "t", "tokenType": "Bearer", "user": null})"));
  // A null user reads like an absent one, while the list in the table below is an error.
  EXPECT_FALSE(noUser.user.has_value());
  EXPECT_EQ(noUser.toJson()["user"], nullptr);
  expectReads({{"no token", R"({"tokenType": "Bearer"})", true},
               {"no type", R"({"accessToken": "t"})", true},
               {"user not a map", R"({"accessToken": "t", "tokenType": "Bearer", "user": [1]})", true},
               {"numeric token", R"({"accessToken": 5, "tokenType": "Bearer"})", true}},
              LoginResponse::fromJson);
}

TEST(AccountRecords, ChangeAnswers) {
  // The expiry may be left out. The table below shows that the success flag may not, and that a
  // numeric expiry is refused.
  const auto noExpiry = VerificationCodeResponse::fromJson(j(R"({"success": true})"));
  EXPECT_TRUE(noExpiry.success);
  EXPECT_FALSE(noExpiry.expireAt.has_value());
  const auto expiring = VerificationCodeResponse::fromJson(j(R"({"success": true, "expireAt": "2024-05-01T10:25:00Z"})"));
  EXPECT_EQ(expiring.toString(), "VerificationCodeResponse(success: true, expireAt: 2024-05-01T10:25:00.000Z)");
  EXPECT_EQ(keysOf(expiring.toJson()), (std::vector<std::string>{"success", "expireAt"}));
  // A false flag is a normal answer to be read, not a reason for the reader to throw.
  EXPECT_EQ(BasicSuccessResponse::fromJson(j(R"({"success": false})")), BasicSuccessResponse{false});
  EXPECT_EQ(BasicSuccessResponse{true}.toString(), "BasicSuccessResponse(success: true)");
  EXPECT_EQ(BasicSuccessResponse{true}.toJson().dump(), R"({"success":true})");
  expectReads({{"no success", R"({"expireAt": "2024-05-01T10:25:00Z"})", true},
               {"numeric expiry", R"({"success": true, "expireAt": 1})", true}},
              VerificationCodeResponse::fromJson);
  // The number 1 is not accepted as true.
  EXPECT_THROW(BasicSuccessResponse::fromJson(j(R"({"success": 1})")), TypeError);
}

TEST(AccountRecords, FeedbackTickets) {
  // The text "true" counts as not unread and raises no error, which is looser than the success
  // flag of the change answers. Missing fields fall back to "pending" and to empty text.
  const auto plain = FeedbackItem::fromJson(j(R"({"uuid": "f1", "content": "my text", "hasUnread": "true"})"));
  EXPECT_EQ(plain.status, "pending");
  EXPECT_FALSE(plain.hasUnread);  // only the JSON value true counts
  EXPECT_EQ(plain.subject, "");
  EXPECT_TRUE(FeedbackItem::fromJson(j(R"({"hasUnread": true})")).hasUnread);

  struct Preview {
    const char* json;
    const char* expected;
  };
  // The preview takes the first non-empty text of last message, admin reply and ticket content. In
  // the second row the last message is a map with empty content, so "r" is shown; in the fourth
  // the reply is empty as well, so it falls through to "c".
  const Preview previews[] = {
      {R"({"content": "c", "adminReply": "r", "lastMessage": {"content": "last"}})", "last"},
      {R"({"content": "c", "adminReply": "r", "lastMessage": {"content": ""}})", "r"},
      {R"({"content": "c", "adminReply": "r", "lastMessage": "not a map"})", "r"},
      {R"({"content": "c", "adminReply": "", "lastMessage": "not a map"})", "c"},
      {R"({"content": "c"})", "c"},
  };
  for (const auto& p : previews) {
    SCOPED_TRACE(p.json);
    EXPECT_EQ(FeedbackItem::fromJson(j(p.json)).previewText(), p.expected);
  }
  // A last message that is no map is dropped, but a map with a field of the wrong type fails the
  // ticket, as the "bad last message" row shows.
  EXPECT_FALSE(FeedbackItem::fromJson(j(R"({"lastMessage": "text"})")).lastMessage.has_value());

  // The ticket dates just have to be texts: "x" and "y" pass here, while a number does not.
  expectReads({{"numeric category", R"({"category": 3})", true},
               {"numeric repliedAt", R"({"repliedAt": 3})", true},
               {"numeric status", R"({"status": 3})", true},
               {"bad last message", R"({"lastMessage": {"sender": 1}})", true},
               {"dates as texts", R"({"createdAt": "x", "updatedAt": "2024-05-01", "repliedAt": "y"})", false}},
              FeedbackItem::fromJson);
}

TEST(AccountRecords, FeedbackThreadsAndMessages) {
  // The bare 7 in the list is skipped, so three elements give two messages.
  const auto thread = FeedbackThread::fromJson(
      j(R"({"uuid": "f1", "status": "open", "messages": [{"sender": "admin", "content": "hi"}, 7, {"content": "me"}]})"));
  EXPECT_EQ(thread.status, "open");
  ASSERT_EQ(thread.messages.size(), 2u);
  EXPECT_FALSE(thread.messages[0].isUser());
  EXPECT_TRUE(thread.messages[1].isUser());  // no sender: the user's own
  EXPECT_EQ(thread.messages[1].sender, "user");
  EXPECT_TRUE(FeedbackThread::fromJson(j("{}")).messages.empty());
  EXPECT_EQ(FeedbackThread::fromJson(j("{}")).status, "pending");
  // A messages value that is no list reads as an empty thread.
  EXPECT_TRUE(FeedbackThread::fromJson(j(R"({"messages": "none"})")).messages.empty());

  // Skipping covers elements that are not maps. A map with a wrong field type still fails the
  // whole thread.
  expectReads({{"numeric subject", R"({"subject": 1})", true},
               {"numeric updatedAt", R"({"updatedAt": 1})", true},
               {"message uuid number", R"({"messages": [{"uuid": 1}]})", true}},
              FeedbackThread::fromJson);
  expectReads({{"all valid", R"({"uuid": "u", "category": "c", "subject": "s", "status": "pending", "createdAt": "x"})",
                false},
               {"numeric uuid", R"({"uuid": 1})", true},
               {"numeric createdAt", R"({"createdAt": 1})", true},
               {"not an object", "[]", true}},
              FeedbackResponse::fromJson);
}

TEST(AccountRecords, BodiesTakeTheRawIdentityEntries) {
  IdentityMap identity;
  identity["X-HWID"] = "hw";
  identity["X-Device-OS"] = "Linux";
  identity["X-Ver-OS"] = "6.1.0";
  identity["X-Device-Model"] = "box \xc3\xa9";  // the raw model, not the header's ASCII form
  identity["User-Agent"] = "Talpex/1.0";
  identity["X-App-Version"] = "1.0";
  // Email and password come first, then the identity entries by their header names: X-HWID becomes
  // deviceId, X-Device-OS platform, X-Ver-OS osVersion. X-App-Version has no place in either body.
  EXPECT_EQ(LoginRequest::of("a@b", "pw", identity),
            (LoginRequest{"a@b", "pw", "hw", "Linux", "6.1.0", "box \xc3\xa9", "Talpex/1.0"}));
  EXPECT_EQ(CheckDeviceRequest::of(identity), (CheckDeviceRequest{"hw", "Linux", "6.1.0", "box \xc3\xa9", "Talpex/1.0"}));
  // An identity entry that is missing becomes an empty text; building the body does not throw.
  identity.erase("X-Ver-OS");
  EXPECT_EQ(CheckDeviceRequest::of(identity).osVersion, "");
}

TEST(AccountRecords, SignInAnswersCompareUsersAsMaps) {
  const auto a = LoginResponse::fromJson(
      j(R"({"accessToken": "t", "tokenType": "Bearer", "user": {"id": 1, "tags": ["x", "y"], "p": {"a": 1, "b": 2}}})"));
  // The same user as above, with the keys swapped at the top level and inside the nested map.
  const auto reordered = LoginResponse::fromJson(
      j(R"({"accessToken": "t", "tokenType": "Bearer", "user": {"p": {"b": 2, "a": 1}, "tags": ["x", "y"], "id": 1}})"));
  const auto listOrder = LoginResponse::fromJson(
      j(R"({"accessToken": "t", "tokenType": "Bearer", "user": {"id": 1, "tags": ["y", "x"], "p": {"a": 1, "b": 2}}})"));
  const auto noUser = LoginResponse::fromJson(j(R"({"accessToken": "t", "tokenType": "Bearer"})"));
  EXPECT_EQ(a, reordered);
  // Equal records must hash alike, so the hash has to ignore key order just as the comparison
  // does.
  EXPECT_EQ(a.hash(), reordered.hash());
  EXPECT_NE(a, listOrder);  // lists compare in order
  EXPECT_NE(a, noUser);
  // A copy that differs in the token alone, which shows that the user map is not the sole thing
  // compared.
  auto otherToken = a;
  otherToken.accessToken = "u";
  EXPECT_NE(a, otherToken);
  // An absent user and a null user make equal records.
  EXPECT_EQ(noUser, LoginResponse::fromJson(j(R"({"accessToken": "t", "tokenType": "Bearer", "user": null})")));
}

TEST(AccountRecords, EqualValuesHashAlike) {
  const auto a = UserProfile::fromJson(j(kProfile));
  auto b = a;
  EXPECT_EQ(std::hash<UserProfile>{}(a), std::hash<UserProfile>{}(b));
  // Clearing one optional field is enough to make the copy unequal.
  b.status = std::nullopt;
  EXPECT_NE(a, b);
  // The set merges the two equal requests into one, which takes both the hash and the comparison.
  std::unordered_set<CheckDeviceRequest> requests{{"a", "b", "c", "d", "e"}, {"a", "b", "c", "d", "e"}};
  EXPECT_EQ(requests.size(), 1u);
  // A device model that is not UTF-8 (os-release is outside input) still hashes.
  const CheckDeviceRequest odd{"a", "b", "c", "\xff\xfe", "e"};
  EXPECT_EQ(odd.hash(), CheckDeviceRequest(odd).hash());
  // An absent optional must hash the same each time.
  EXPECT_EQ(std::hash<VerificationCodeResponse>{}({true, std::nullopt}),
            std::hash<VerificationCodeResponse>{}({true, std::nullopt}));
}

}  // namespace account_records_test
