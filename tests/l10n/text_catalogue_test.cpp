// The English and Chinese tables: completeness, parameters, and literal texts.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/l10n/app_localizations.h"
#include "app/l10n/app_localizations_tables.h"
#include "app/l10n/text_keys.h"
#include "app/l10n/text_table.h"

using namespace talpex;

namespace {

std::unique_ptr<AppLocalizations> table(const std::string& tag) {
  return app_localizations::lookupAppLocalizations(locale::parse(tag));
}

// Distinct stand-ins for each parameter, so that every place can be found in the result.
std::vector<MessageValue> sentinels(TextKey key) {
  std::vector<MessageValue> out;
  std::int64_t number = 7001;
  for (const ParamSpec& p : text_keys::params(key)) {
    if (p.kind == ParamKind::integer) {
      out.emplace_back(number++);
    } else {
      out.emplace_back("<" + std::string(p.name) + ">");
    }
  }
  return out;
}

std::string sentinelText(const MessageValue& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return std::to_string(std::get<std::int64_t>(v));
}

const std::vector<std::string> kTables = {"en", "zh", "zh_TW"};

}  // namespace

TEST(TextCatalogue, HasTheKeysAndParametersOfTheCatalogue) {
  ASSERT_EQ(text_keys::all().size(), 192u);
  std::size_t messages = 0;
  for (TextKey k : text_keys::all()) messages += text_keys::isMessage(k) ? 1 : 0;
  EXPECT_EQ(messages, 19u);
  EXPECT_EQ(text_keys::find("delete"), TextKey::delete_);
  EXPECT_EQ(text_keys::find("noSuchKey"), std::nullopt);

  struct Expected {
    std::string key;
    std::vector<std::pair<std::string, ParamKind>> params;
  };
  const auto T = ParamKind::text;
  const auto I = ParamKind::integer;
  const auto A = ParamKind::any;
  const std::vector<Expected> expected = {
      {"codeSentTo", {{"address", T}}},
      {"countdownSeconds", {{"seconds", I}}},
      {"dailyQuotaMessage", {{"resetTime", T}}},
      {"daysCount", {{"count", I}}},
      {"deleteDeviceConfirm", {{"deviceName", A}}},
      {"deviceLimitExceededN", {{"limit", I}}},
      {"devicesUsage", {{"used", T}, {"limit", T}}},
      {"downloadingPercent", {{"percent", T}}},
      {"downloadingWithPercent", {{"percent", T}}},
      {"errorDownloadFailed", {{"error", T}}},
      {"hoursCount", {{"count", I}}},
      {"newVersionTitle", {{"version", A}}},
      {"referralReward", {{"days", I}}},
      {"referralRewardBoth", {{"inviterDays", I}, {"friendDays", I}}},
      {"referralRewardDaysBadge", {{"days", I}}},
      {"releaseDate", {{"date", A}}},
      {"remainingDuration", {{"duration", T}}},
      {"tempAutoDesc", {{"protocol", T}}},
      {"trafficResetsAt", {{"resetTime", T}}},
  };
  for (const Expected& e : expected) {
    const auto key = text_keys::find(e.key);
    ASSERT_TRUE(key) << e.key;
    ASSERT_TRUE(text_keys::isMessage(*key)) << e.key;
    const auto params = text_keys::params(*key);
    ASSERT_EQ(params.size(), e.params.size()) << e.key;
    for (std::size_t i = 0; i < params.size(); ++i) {
      EXPECT_EQ(params[i].name, e.params[i].first) << e.key;
      EXPECT_EQ(params[i].kind, e.params[i].second) << e.key;
    }
  }
}

TEST(TextCatalogue, EveryKeyHasANonEmptyTextInEveryTable) {
  for (const std::string& tag : kTables) {
    const auto t = table(tag);
    for (TextKey k : text_keys::all()) {
      const std::string name(text_keys::name(k));
      const std::string out = text_keys::isMessage(k) ? t->format(name, sentinels(k)) : t->text(name);
      EXPECT_FALSE(out.empty()) << tag << " " << name;
      EXPECT_EQ(out.find('{'), std::string::npos) << tag << " " << name << ": " << out;
    }
  }
}

TEST(TextCatalogue, EveryMessageInsertsEachOfItsParametersInEveryTable) {
  for (const std::string& tag : kTables) {
    const auto t = table(tag);
    for (TextKey k : text_keys::all()) {
      if (!text_keys::isMessage(k)) continue;
      const auto args = sentinels(k);
      const std::string out = t->format(text_keys::name(k), args);
      for (const MessageValue& v : args) {
        EXPECT_NE(out.find(sentinelText(v)), std::string::npos)
            << tag << " " << text_keys::name(k) << ": " << out;
      }
    }
  }
}

TEST(TextCatalogue, TypedGettersReadTheSameTextsAsTheKeyLookup) {
  const auto t = table("zh_TW");
#define CHECK_GETTER(getter, key) EXPECT_EQ(&t->getter(), &t->text(key)) << key;
#define SKIP_MESSAGE(getter, key)
  TALPEX_TEXT_KEYS(CHECK_GETTER, SKIP_MESSAGE)
#undef CHECK_GETTER
#undef SKIP_MESSAGE
  EXPECT_EQ(t->daysCount(3), t->format("daysCount", std::vector<MessageValue>{std::int64_t{3}}));
}

TEST(TextCatalogue, FixedTextsAreSharedConstants) {
  // Two lookups create two tables over the same texts: reading one copies nothing.
  const auto a = table("en");
  const auto b = table("en-US");
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(&a->about(), &b->about());
}

TEST(TextCatalogue, TraditionalTableInheritsExactlyFifteenSimplifiedTexts) {
  const std::set<std::string> inherited = {
      "announcements", "back", "cancel", "dailyQuotaTitle", "daysCount",
      "feedbackSupport", "feedbackYou", "permanent", "referralRewardDaysBadge",
      "referralStatusRevoked", "todayTrafficTitle", "trafficLabel", "trafficResetsAt",
      "understood", "updateNow"};
  const TextTable& tw = text_table::forLanguage("zh_TW");
  const TextTable& zh = text_table::forLanguage("zh");
  const TextTable& en = text_table::forLanguage("en");
  ASSERT_EQ(tw.fallback(), &zh);
  EXPECT_EQ(zh.fallback(), nullptr);
  EXPECT_EQ(en.fallback(), nullptr);
  std::set<std::string> notDefined;
  for (TextKey k : text_keys::all()) {
    if (!tw.defines(k)) notDefined.insert(std::string(text_keys::name(k)));
    EXPECT_TRUE(zh.defines(k));
    EXPECT_TRUE(en.defines(k));
  }
  EXPECT_EQ(notDefined, inherited);

  const auto t = table("zh_TW");
  const auto s = table("zh");
  EXPECT_EQ(t->cancel(), s->cancel());
  EXPECT_EQ(t->daysCount(4), s->daysCount(4));
  EXPECT_EQ(t->trafficResetsAt("08:00"), s->trafficResetsAt("08:00"));
}

// Literal texts, written here from the product's text list by hand.
TEST(TextCatalogue, SpotCheckOfLiteralTexts) {
  const auto en = table("en");
  const auto zh = table("zh");
  const auto tw = table("zh_TW");

  EXPECT_EQ(en->errorRateLimited(), "Too frequent. Please try again in 60 seconds.");
  EXPECT_EQ(en->trayShowWindow(), "Show Talpex");
  EXPECT_EQ(en->updateContent(), "What's new:");
  EXPECT_EQ(en->delete_(), "Remove");
  EXPECT_EQ(en->confirmExit(), "Quit");
  EXPECT_EQ(en->exitApp(), "Quit");
  EXPECT_EQ(en->newVersionFound(), "New version available");
  EXPECT_EQ(en->newVersionTitle("1.4.2"), "New version v1.4.2 available");
  EXPECT_EQ(en->deleteDeviceConfirm("Office PC"),
            "Remove device \"Office PC\"?\nThe device will need to sign in again.");
  EXPECT_EQ(en->countdownSeconds(42), "42s");
  EXPECT_EQ(en->remainingDuration("3 days"), "3 days");
  EXPECT_EQ(en->referralRewardBoth(7, 3),
            "When your friend completes their first payment, you get 7 days and they get 3 days");
  EXPECT_EQ(en->referralRewardDaysBadge(1), "+1 days");
  EXPECT_EQ(en->siteFilterDesc(),
            "Domains below bypass the VPN and connect directly, one per line. example.com matches itself "
            "and all subdomains; .example.com matches the exact domain only. IP addresses and CIDR "
            "ranges (e.g. 203.0.113.7, 203.0.113.0/24) are also supported.");

  EXPECT_EQ(zh->confirmExitMessage(), "确定要完全退出程序吗？这将断开所有 VPN 连接。");
  EXPECT_EQ(zh->newVersionFound(), "Talpex 发现新版本");
  EXPECT_EQ(zh->countdownSeconds(42), "42s");
  EXPECT_EQ(zh->remainingDuration("3 天"), "剩余 3 天");
  EXPECT_EQ(zh->deviceLimitExceededN(3),
            "您的套餐最多可同时登录 3 台设备。请先在“设备管理”中移除一台后重试。");
  EXPECT_EQ(zh->deleteDeviceConfirm("Office PC"),
            "确定要删除设备 \"Office PC\" 吗？\n删除后该设备需要重新登录。");
  EXPECT_EQ(zh->errorDownloadFailed("timeout"), "下载失败: timeout");
  EXPECT_EQ(zh->updateContent(), "更新内容:");

  EXPECT_EQ(tw->cancel(), "取消");
  EXPECT_EQ(tw->countdownSeconds(42), "42 秒");
  EXPECT_EQ(tw->renewUpgrade(), "續約／升級");
  EXPECT_EQ(tw->errorDownloadFailed("timeout"), "下載失敗：timeout");
  EXPECT_EQ(tw->releaseDate("2026-03-01"), "發布日期：2026-03-01");
  EXPECT_EQ(tw->deleteDeviceConfirm("Office PC"), "確定要移除裝置「Office PC」嗎？\n移除後該裝置需重新登入。");
  EXPECT_EQ(tw->deviceLimitExceededN(5),
            "您的方案最多可同時登入 5 台裝置。請先在「裝置管理」中移除一台後重試。");
  EXPECT_EQ(tw->remainingDuration("3 天"), "剩餘 3 天");
  EXPECT_EQ(tw->upToDate(), "Talpex 已為最新版本");
}

TEST(TextCatalogue, CountMessagesChooseTheirFormAndWriteIntegersPlainly) {
  const auto en = table("en");
  const auto zh = table("zh");
  EXPECT_EQ(en->daysCount(0), "0 days");
  EXPECT_EQ(en->daysCount(1), "1 day");
  EXPECT_EQ(en->daysCount(2), "2 days");
  EXPECT_EQ(en->hoursCount(1), "1 hour");
  EXPECT_EQ(en->hoursCount(21), "21 hours");
  EXPECT_EQ(en->daysCount(-3), "-3 days");
  EXPECT_EQ(en->daysCount(1000), "1000 days");
  EXPECT_EQ(en->daysCount(1000000), "1000000 days");
  EXPECT_EQ(en->deviceLimitExceededN(1),
            "Your plan allows up to 1 device signed in at the same time. Please remove one in Device "
            "Management and try again.");
  EXPECT_EQ(en->deviceLimitExceededN(3),
            "Your plan allows up to 3 devices signed in at the same time. Please remove one in Device "
            "Management and try again.");
  EXPECT_EQ(zh->daysCount(1), "1 天");
  EXPECT_EQ(zh->hoursCount(2), "2 小时");
  EXPECT_EQ(en->countdownSeconds(-5), "-5s");
  EXPECT_EQ(en->referralReward(-9223372036854775807 - 1),
            "Get -9223372036854775808 days for each friend who completes their first payment");
}

TEST(TextCatalogue, TextsAreInsertedUnchanged) {
  const auto en = table("en");
  EXPECT_EQ(en->codeSentTo("  a{b}\"c\"@example.org "), "Code sent to   a{b}\"c\"@example.org ");
  EXPECT_EQ(en->devicesUsage("2", "5"), "Devices 2/5");
  EXPECT_EQ(en->newVersionTitle(std::int64_t{2}), "New version v2 available");
  EXPECT_EQ(en->remainingDuration(""), "");
}
