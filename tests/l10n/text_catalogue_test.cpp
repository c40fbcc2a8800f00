// The ten tables: completeness, parameters, plural forms and literal texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/core/runtime/utf_text.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/app_localizations_tables.h"
#include "app/l10n/text_keys.h"
#include "app/l10n/text_table.h"
#include "testing/digit_runs.h"

namespace text_catalogue_test {

using namespace talpex;

namespace {

// Takes tags with an underscore as well as a hyphen, so names made by locale::toString can be
// passed straight in.
std::unique_ptr<AppLocalizations> table(const std::string& tag) {
  return app_localizations::lookupAppLocalizations(locale::parse(tag));
}

// Counts that reach every plural category of every language.
const std::vector<std::int64_t> kCounts = {0, 1, 2, 5, 21, 1000000};

// Stand-ins for each parameter, so that every place can be found in the result:
// the first integer parameter takes the count, later ones distinct numbers.
std::vector<MessageValue> sentinels(TextKey key, std::int64_t count = 7001) {
  // For referralRewardBoth with a count of 5 this gives 5 and 7002: the first integer takes the
  // count, and the second comes from the counter. With the default count the pair is 7001 and
  // 7002, so two parameters never share a number.
  std::vector<MessageValue> out;
  std::int64_t number = 7001;
  bool first = true;
  for (const ParamSpec& p : text_keys::params(key)) {
    if (p.kind == ParamKind::integer) {
      // The counter is raised before use, because 7001 is itself the default count.
      out.emplace_back(first ? count : ++number);
      first = false;
    } else {
      // Parameters of kind any get text here as well, for example "<version>". The angle brackets
      // keep the name apart from words of the translation.
      out.emplace_back("<" + std::string(p.name) + ">");
    }
  }
  return out;
}

std::string sentinelText(const MessageValue& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  // With the text case handled above, std::get relies on the value being an integer and would
  // throw otherwise.
  return std::to_string(std::get<std::int64_t>(v));
}

bool holds(const std::string& out, const MessageValue& v) {
  if (std::holds_alternative<std::string>(v)) return out.find(sentinelText(v)) != std::string::npos;
  // Integers are compared with whole runs of digits. In referralRewardBoth with a count of 2, a
  // plain search would find the 2 inside 7002 even if the first number had been left out.
  const auto runs = testkit::digit_runs::of(out);
  return std::find(runs.begin(), runs.end(), sentinelText(v)) != runs.end();
}

std::vector<std::string> allTables() {
  std::vector<std::string> out;
  for (const Locale& l : app_localizations::supportedLocales()) out.push_back(locale::toString(l));
  return out;
}

}  // namespace

// The 20 messages counted here match the 20 rows below, so the list covers every key with
// parameters, and the other 176 are fixed texts. Adding a key changes the counts; adding a message
// needs a row as well.
TEST(TextCatalogue, HasTheKeysAndParametersOfTheCatalogue) {
  ASSERT_EQ(text_keys::all().size(), 196u);
  std::size_t messages = 0;
  for (TextKey k : text_keys::all()) messages += text_keys::isMessage(k) ? 1 : 0;
  EXPECT_EQ(messages, 20u);
  EXPECT_EQ(text_keys::find("delete"), TextKey::delete_);
  EXPECT_EQ(text_keys::find("noSuchKey"), std::nullopt);

  struct Expected {
    std::string key;
    std::vector<std::pair<std::string, ParamKind>> params;
  };
  // A parameter of kind any takes text or an integer: newVersionTitle is called with "1.4.2" and
  // with the number 2 further down.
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
      {"errorPortHeld", {{"address", T}}},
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
    // This and the next check must stop the test, as the key is dereferenced after them.
    ASSERT_TRUE(key) << e.key;
    ASSERT_TRUE(text_keys::isMessage(*key)) << e.key;
    const auto params = text_keys::params(*key);
    // The sizes have to match before the loop, which indexes both lists by the same position.
    ASSERT_EQ(params.size(), e.params.size()) << e.key;
    for (std::size_t i = 0; i < params.size(); ++i) {
      // Order is part of the contract, since format() assigns its values by position.
      EXPECT_EQ(params[i].name, e.params[i].first) << e.key;
      EXPECT_EQ(params[i].kind, e.params[i].second) << e.key;
    }
  }
}

TEST(TextCatalogue, EveryKeyHasANonEmptyTextInEveryTable) {
  for (const std::string& tag : allTables()) {
    const auto t = table(tag);
    for (TextKey k : text_keys::all()) {
      const std::string name(text_keys::name(k));
      // The counts matter for messages with a plural, where 1000000 is the one that reaches "many"
      // in Spanish and French. Fixed texts are simply read again.
      for (std::int64_t n : kCounts) {
        const std::string out = text_keys::isMessage(k) ? t->format(name, sentinels(k, n)) : t->text(name);
        EXPECT_FALSE(out.empty()) << tag << " " << name;
        EXPECT_EQ(out.find_first_of("{}"), std::string::npos) << tag << " " << name << ": " << out;
      }
    }
  }
}

TEST(TextCatalogue, EveryMessageInsertsEachOfItsParametersInEveryTable) {
  for (const std::string& tag : allTables()) {
    const auto t = table(tag);
    for (TextKey k : text_keys::all()) {
      // Fixed texts have nothing to insert and take no arguments.
      if (!text_keys::isMessage(k)) continue;
      for (std::int64_t n : kCounts) {
        const auto args = sentinels(k, n);
        const std::string out = t->format(text_keys::name(k), args);
        for (const MessageValue& v : args) {
          // Run over the counts, this catches a translation that leaves its number out of one
          // plural form, such as a "one" form that spells the number as a word.
          EXPECT_TRUE(holds(out, v)) << tag << " " << text_keys::name(k) << " " << sentinelText(v) << ": " << out;
        }
      }
    }
  }
}

TEST(TextCatalogue, TypedGettersReadTheSameTextsAsTheKeyLookup) {
  // This table takes part of its texts from zh, so the comparison covers inherited texts as well
  // as its own.
  const auto t = table("zh_TW");
// Compares addresses and not words: getter and lookup must return references to the same stored
// string. A getter that returned a copy would not even compile here, because the address of a
// temporary cannot be taken.
#define CHECK_GETTER(getter, key) EXPECT_EQ(&t->getter(), &t->text(key)) << key;
// Expands to nothing, because message getters need arguments and cannot be called as getter().
#define SKIP_MESSAGE(getter, key)
  // The key list calls the first macro for fixed texts and the second for messages, so a key added
  // there is checked without a change here. No semicolon follows, as CHECK_GETTER brings its own.
  TALPEX_TEXT_KEYS(CHECK_GETTER, SKIP_MESSAGE)
#undef CHECK_GETTER
#undef SKIP_MESSAGE
  EXPECT_EQ(t->daysCount(3), t->format("daysCount", std::vector<MessageValue>{std::int64_t{3}}));
}

TEST(TextCatalogue, FixedTextsAreSharedConstants) {
  // Two lookups create two tables over the same texts: reading one copies nothing.
  const auto a = table("en");
  // The region has no table of its own, so this reaches the English texts by another tag.
  const auto b = table("en-US");
  EXPECT_NE(a.get(), b.get());
  // Equal addresses on two different objects show that the strings belong to the shared text table
  // and not to the object returned by the lookup.
  EXPECT_EQ(&a->about(), &b->about());
}

TEST(TextCatalogue, TraditionalTableInheritsExactlyFifteenSimplifiedTexts) {
  // A list to keep by hand: when zh_TW gains its own text for one of these keys, or loses another,
  // the name has to be removed or added here.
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
    // defines() is false for an inherited key even though its text can be read, and this is what
    // tells inheriting from owning.
    if (!tw.defines(k)) notDefined.insert(std::string(text_keys::name(k)));
    EXPECT_TRUE(zh.defines(k));
    EXPECT_TRUE(en.defines(k));
  }
  // Comparing whole sets fails for one name too many as well as one too few, and the report shows
  // the names.
  EXPECT_EQ(notDefined, inherited);

  const auto t = table("zh_TW");
  const auto s = table("zh");
  // The three calls inherit in different ways: a fixed text, a count message with its form, and a
  // message with a text parameter.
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
  // Two keys with the same English text; they stay separate because other languages may word them
  // differently.
  EXPECT_EQ(en->confirmExit(), "Quit");
  EXPECT_EQ(en->exitApp(), "Quit");
  EXPECT_EQ(en->newVersionFound(), "New version available");
  // The "v" belongs to the table's text, so callers pass the bare version number.
  EXPECT_EQ(en->newVersionTitle("1.4.2"), "New version v1.4.2 available");
  EXPECT_EQ(en->deleteDeviceConfirm("Office PC"),
            "Remove device \"Office PC\"?\nThe device will need to sign in again.");
  EXPECT_EQ(en->countdownSeconds(42), "42s");
  // The English text is the argument and nothing else, while the Chinese one below puts a word
  // before it.
  EXPECT_EQ(en->remainingDuration("3 days"), "3 days");
  EXPECT_EQ(en->referralRewardBoth(7, 3),
            "When your friend completes their first payment, you get 7 days and they get 3 days");
  // The badge has a single form, so the word does not change with the number, unlike daysCount.
  EXPECT_EQ(en->referralRewardDaysBadge(1), "+1 days");
  EXPECT_EQ(en->siteFilterDesc(),
            "Domains below bypass the VPN and connect directly, one per line. example.com matches itself "
            "and all subdomains; .example.com matches the exact domain only. IP addresses and CIDR "
            "ranges (e.g. 203.0.113.7, 203.0.113.0/24) are also supported.");

  EXPECT_EQ(zh->confirmExitMessage(), "确定要完全退出程序吗？这将断开所有 VPN 连接。");
  EXPECT_EQ(zh->newVersionFound(), "Talpex 发现新版本");
  // Simplified Chinese keeps "42s", while the Traditional table has "42 秒", which shows that its
  // own text goes before the inherited one.
  EXPECT_EQ(zh->countdownSeconds(42), "42s");
  EXPECT_EQ(zh->remainingDuration("3 天"), "剩余 3 天");
  EXPECT_EQ(zh->deviceLimitExceededN(3),
            "您的套餐最多可同时登录 3 台设备。请先在“设备管理”中移除一台后重试。");
  EXPECT_EQ(zh->deleteDeviceConfirm("Office PC"),
            "确定要删除设备 \"Office PC\" 吗？\n删除后该设备需要重新登录。");
  EXPECT_EQ(zh->errorDownloadFailed("timeout"), "下载失败: timeout");
  EXPECT_EQ(zh->updateContent(), "更新内容:");

  // One of the inherited texts; the characters are the same in both scripts.
  EXPECT_EQ(tw->cancel(), "取消");
  EXPECT_EQ(tw->countdownSeconds(42), "42 秒");
  EXPECT_EQ(tw->renewUpgrade(), "續約／升級");
  // A full-width colon without a blank, where the Simplified text has an ASCII colon and a blank.
  // Punctuation is part of each table's text and is not added by the code.
  EXPECT_EQ(tw->errorDownloadFailed("timeout"), "下載失敗：timeout");
  EXPECT_EQ(tw->releaseDate("2026-03-01"), "發布日期：2026-03-01");
  EXPECT_EQ(tw->deleteDeviceConfirm("Office PC"), "確定要移除裝置「Office PC」嗎？\n移除後該裝置需重新登入。");
  EXPECT_EQ(tw->deviceLimitExceededN(5),
            "您的方案最多可同時登入 5 台裝置。請先在「裝置管理」中移除一台後重試。");
  EXPECT_EQ(tw->remainingDuration("3 天"), "剩餘 3 天");
  EXPECT_EQ(tw->upToDate(), "Talpex 已為最新版本");
}

// The number chooses the form and is then written in plain decimal, without grouping marks: 1000
// gives "1000 days" and not "1,000 days".
TEST(TextCatalogue, CountMessagesChooseTheirFormAndWriteIntegersPlainly) {
  const auto en = table("en");
  const auto zh = table("zh");
  EXPECT_EQ(en->daysCount(0), "0 days");
  EXPECT_EQ(en->daysCount(1), "1 day");
  EXPECT_EQ(en->daysCount(2), "2 days");
  EXPECT_EQ(en->hoursCount(1), "1 hour");
  EXPECT_EQ(en->hoursCount(21), "21 hours");
  // The form goes by the absolute value, but the sign is kept in the text.
  EXPECT_EQ(en->daysCount(-3), "-3 days");
  EXPECT_EQ(en->daysCount(1000), "1000 days");
  EXPECT_EQ(en->daysCount(1000000), "1000000 days");
  // The noun changes with the limit while the sentence around it stays the same: "1 device", "3
  // devices".
  EXPECT_EQ(en->deviceLimitExceededN(1),
            "Your plan allows up to 1 device signed in at the same time. Please remove one in Device "
            "Management and try again.");
  EXPECT_EQ(en->deviceLimitExceededN(3),
            "Your plan allows up to 3 devices signed in at the same time. Please remove one in Device "
            "Management and try again.");
  // Chinese has one form, so 1 reads like any other count.
  EXPECT_EQ(zh->daysCount(1), "1 天");
  EXPECT_EQ(zh->hoursCount(2), "2 小时");
  EXPECT_EQ(en->countdownSeconds(-5), "-5s");
  // The smallest 64-bit value is written as a subtraction because 9223372036854775808 alone does
  // not fit the type. It also has no positive counterpart, so code that negates a count must not
  // do so in the signed type.
  EXPECT_EQ(en->referralReward(-9223372036854775807 - 1),
            "Get -9223372036854775808 days for each friend who completes their first payment");
}

TEST(TextCatalogue, TextsAreInsertedUnchanged) {
  const auto en = table("en");
  // Arguments are not scanned again: "{b}" inside the address stays as it is and is not taken for
  // a placeholder, and the outer blanks are not trimmed.
  EXPECT_EQ(en->codeSentTo("  a{b}\"c\"@example.org "), "Code sent to   a{b}\"c\"@example.org ");
  EXPECT_EQ(en->devicesUsage("2", "5"), "Devices 2/5");
  // An integer for a parameter of kind any is written in decimal, just as for a text parameter.
  EXPECT_EQ(en->newVersionTitle(std::int64_t{2}), "New version v2 available");
  // An empty argument is allowed and can leave the whole text empty. The rule against empty texts
  // is for table entries, not for results.
  EXPECT_EQ(en->remainingDuration(""), "");
}

// Literal texts of the translated tables, written here from the product's text list by hand.
TEST(TextCatalogue, SpotCheckOfTranslatedTexts) {
  struct Row {
    // The expected results of four calls that get the same arguments in each language, so a row
    // holds what its table adds to them.
    std::string lang, countdown, remaining, newVersion, deleteConfirm;
  };
  // The German phrase "3 Tage" is passed to all seven languages and comes back unchanged, which
  // shows that arguments are not translated; only Thai puts a word before it. Quotation marks
  // differ by language, and French sets a narrow no-break space, U+202F, inside them and before
  // the question mark.
  const std::vector<Row> rows = {
      {"de", "42 s", "3 Tage", "Neue Version v1.4.2 verfügbar",
       "Gerät „Office PC“ entfernen?\nDas Gerät muss sich erneut anmelden."},
      {"es", "42 s", "3 Tage", "Nueva versión v1.4.2 disponible",
       "¿Eliminar el dispositivo «Office PC»?\nTendrá que iniciar sesión de nuevo."},
      {"fr", "42 s", "3 Tage", "Nouvelle version v1.4.2 disponible",
       "Supprimer l'appareil «\u202FOffice PC\u202F»\u202F?\nL'appareil devra se reconnecter."},
      {"id", "42 d", "3 Tage", "Versi baru v1.4.2 tersedia",
       "Hapus perangkat “Office PC”?\nPerangkat harus masuk kembali."},
      {"ru", "42 с", "3 Tage", "Доступна новая версия v1.4.2",
       "Удалить устройство «Office PC»?\nУстройству потребуется повторный вход."},
      {"th", "42 วิ", "เหลือ 3 Tage", "พบเวอร์ชันใหม่ v1.4.2",
       "ลบอุปกรณ์ “Office PC” หรือไม่?\nอุปกรณ์จะต้องเข้าสู่ระบบใหม่"},
      {"vi", "42 giây", "3 Tage", "Có phiên bản mới v1.4.2",
       "Xóa thiết bị “Office PC”?\nThiết bị sẽ phải đăng nhập lại."},
  };
  for (const Row& r : rows) {
    const auto t = table(r.lang);
    EXPECT_EQ(t->countdownSeconds(42), r.countdown) << r.lang;
    EXPECT_EQ(t->remainingDuration("3 Tage"), r.remaining) << r.lang;
    EXPECT_EQ(t->newVersionTitle("1.4.2"), r.newVersion) << r.lang;
    EXPECT_EQ(t->deleteDeviceConfirm("Office PC"), r.deleteConfirm) << r.lang;
    // The example domain is written out, bare and with its leading dot.
    EXPECT_NE(t->siteFilterDesc().find(" example.com "), std::string::npos) << r.lang;
    // The blanks on both sides matter: " example.com " cannot be found inside ".example.com", so
    // the two searches prove two separate mentions.
    EXPECT_NE(t->siteFilterDesc().find(" .example.com "), std::string::npos) << r.lang;
  }

  const auto de = table("de");
  const auto es = table("es");
  const auto fr = table("fr");
  const auto id = table("id");
  const auto ru = table("ru");
  const auto th = table("th");
  const auto vi = table("vi");
  EXPECT_EQ(de->referralRewardDaysBadge(1), "+1 Tage");
  EXPECT_EQ(ru->referralRewardDaysBadge(1), "+1 дн.");
  EXPECT_EQ(es->referralRewardDaysBadge(1), "+1 días");
  EXPECT_EQ(de->referralRewardBoth(7, 3),
            "Wenn dein Freund seine erste Zahlung abschließt, erhältst du 7 Tage und dein Freund 3 Tage");
  // The two numbers need different nouns in Russian, 7 дней and 3 дня, so one shared plural choice
  // for the whole sentence could not produce this text.
  EXPECT_EQ(ru->referralRewardBoth(7, 3), "Когда ваш друг совершит первую оплату, вы получите 7 дней, а он — 3 дня");
  EXPECT_EQ(fr->siteFilterDesc(),
            "Les domaines ci-dessous contournent le VPN et se connectent directement, un par ligne. example.com "
            "couvre le domaine et tous ses sous-domaines\u202F; .example.com correspond uniquement au domaine exact. "
            "Les adresses IP et plages CIDR (p. ex. 203.0.113.7, 203.0.113.0/24) sont également prises en charge.");
  EXPECT_EQ(th->siteFilterDesc(),
            "โดเมนด้านล่างจะข้าม VPN และเชื่อมต่อโดยตรง บรรทัดละหนึ่งรายการ "
            "example.com ครอบคลุมโดเมนและซับโดเมนทั้งหมด ส่วน .example.com ตรงกับโดเมนนั้นเท่านั้น "
            "รองรับที่อยู่ IP และช่วง CIDR ด้วย (เช่น 203.0.113.7, 203.0.113.0/24)");
  EXPECT_EQ(es->tempAutoDesc("VLESS"),
            "VLESS, el protocolo que seleccionaste, no está disponible en este momento, por lo que se usa el modo "
            "automático temporalmente. Talpex volverá a él cuando sea estable.");
  EXPECT_EQ(id->trayShowWindow(), "Tampilkan Talpex");
  EXPECT_EQ(vi->upToDate(), "Talpex đã là phiên bản mới nhất");
  EXPECT_EQ(de->errorRateLimited(), "Zu häufig. Bitte versuchen Sie es in 60 Sekunden erneut.");
  EXPECT_EQ(fr->errorDownloadFailed("timeout"), "Échec du téléchargement\u202F: timeout");
  // The percent sign and the narrow no-break space before it come from the table; the caller
  // passes the digits alone.
  EXPECT_EQ(fr->downloadingPercent("42"), "Téléchargement 42\u202F%");
  EXPECT_EQ(fr->downloadingWithPercent("42"), "Téléchargement... 42\u202F%");
  EXPECT_EQ(ru->codeSentToEmail5Min(), "Код отправлен на вашу эл. почту, действителен 5 минут");
  EXPECT_EQ(th->verificationCodeHint6(), "รหัส 6 หลัก");
  EXPECT_EQ(es->passwordMinChars(), "Mínimo 6 caracteres");
  EXPECT_EQ(vi->dailyQuotaMessage("08:00"),
            "VPN đã ngắt kết nối. Hạn mức sẽ được đặt lại lúc 08:00; sau đó bạn có thể kết nối lại.");
}

TEST(TextCatalogue, TranslatedCountMessagesFollowTheRuleOfTheirLanguage) {
  const auto de = table("de");
  const auto es = table("es");
  const auto fr = table("fr");
  const auto ru = table("ru");
  // French counts 0 as singular, so "0 jour" is right here, while German gives "0 Tage" and
  // Spanish "0 días".
  EXPECT_EQ(fr->daysCount(0), "0 jour");
  EXPECT_EQ(fr->daysCount(1), "1 jour");
  EXPECT_EQ(fr->hoursCount(2), "2 heures");
  EXPECT_EQ(de->daysCount(0), "0 Tage");
  EXPECT_EQ(de->daysCount(1), "1 Tag");
  EXPECT_EQ(de->hoursCount(21), "21 Stunden");
  EXPECT_EQ(es->daysCount(0), "0 días");
  EXPECT_EQ(es->hoursCount(1), "1 hora");
  // The rule's "many" of a million: the tables leave it to "other".
  EXPECT_EQ(es->daysCount(1000000), "1000000 días");
  // The category for 1000000 is "many", for which the table has no form, so the text comes from
  // "other". A missing form falls back in this way and raises no error.
  EXPECT_EQ(fr->daysCount(1000000), "1000000 jours");
  EXPECT_EQ(fr->hoursCount(2000000), "2000000 heures");

  // Russian uses this form when the number ends in 1 but not in 11: 21 and 101 belong here, 111
  // does not.
  for (std::int64_t n : {1, 21, 101}) {
    EXPECT_EQ(ru->daysCount(n), std::to_string(n) + " день");
    EXPECT_EQ(ru->hoursCount(n), std::to_string(n) + " час");
  }
  // Last digit 2 to 4, except for numbers ending in 12 to 14; that is why 22 is here and 12 is in
  // the next group.
  for (std::int64_t n : {2, 3, 4, 22}) {
    EXPECT_EQ(ru->daysCount(n), std::to_string(n) + " дня");
    EXPECT_EQ(ru->hoursCount(n), std::to_string(n) + " часа");
  }
  // The rest: 0, endings 5 to 9 and 0, and the endings 11 to 14. For 112 the last two digits, 12,
  // go before the last digit, 2.
  for (std::int64_t n : {0, 5, 11, 12, 14, 20, 25, 111, 112}) {
    EXPECT_EQ(ru->daysCount(n), std::to_string(n) + " дней");
    EXPECT_EQ(ru->hoursCount(n), std::to_string(n) + " часов");
  }

  // The noun phrase alone follows the number; ru has no few or many form for it.
  EXPECT_EQ(ru->deviceLimitExceededN(21),
            "Ваш тариф допускает одновременный вход максимум на 21 устройстве. Удалите одно в разделе «Управление "
            "устройствами» и повторите попытку.");
  for (std::int64_t n : {2, 5, 11, 12}) {
    // 2 is "few" and the others are "many", yet they share the "other" noun. The full stop in the
    // search marks the end of the word, so a longer noun cannot pass.
    EXPECT_NE(ru->deviceLimitExceededN(n).find("на " + std::to_string(n) + " устройствах."), std::string::npos) << n;
  }
  EXPECT_EQ(de->deviceLimitExceededN(1),
            "Ihr Tarif erlaubt bis zu 1 gleichzeitig angemeldetes Gerät. Bitte entfernen Sie eines unter "
            "„Geräteverwaltung“ und versuchen Sie es erneut.");
  // German bends the participle as well as the noun, "angemeldetes Gerät" against "angemeldete
  // Geräte", so the varying part is a phrase and not one word.
  EXPECT_NE(de->deviceLimitExceededN(3).find("3 gleichzeitig angemeldete Geräte."), std::string::npos);
  EXPECT_NE(es->deviceLimitExceededN(1).find("hasta 1 dispositivo con sesión"), std::string::npos);
  // The adjective follows the noun: 0 takes the singular "appareil connecté", and a million in the
  // next line the plural "appareils connectés".
  EXPECT_NE(fr->deviceLimitExceededN(0).find("jusqu'à 0 appareil connecté simultanément"), std::string::npos);
  EXPECT_NE(fr->deviceLimitExceededN(1000000).find("1000000 appareils connectés"), std::string::npos);

  // The reward days take the noun form of their own number, each of the two
  // in the message its own.
  const std::vector<std::pair<std::int64_t, std::string>> ruDays = {{1, "день"}, {2, "дня"}, {5, "дней"}, {21, "день"}};
  for (const auto& [n, noun] : ruDays) {
    const std::string days = std::to_string(n) + " " + noun;
    EXPECT_EQ(ru->referralReward(n), "Получайте " + days + " за каждого друга, совершившего первую оплату");
    // The 5 stays fixed while n changes, and the call below swaps the places. With n = 21 this
    // gives "21 день" beside "5 дней", so a noun chosen from the other number would show.
    EXPECT_EQ(ru->referralRewardBoth(n, 5),
              "Когда ваш друг совершит первую оплату, вы получите " + days + ", а он — 5 дней");
    EXPECT_EQ(ru->referralRewardBoth(5, n),
              "Когда ваш друг совершит первую оплату, вы получите 5 дней, а он — " + days);
  }
  EXPECT_EQ(de->referralReward(1), "Erhalte 1 Tag für jeden Freund, der seine erste Zahlung abschließt");
  EXPECT_EQ(de->referralRewardBoth(1, 7),
            "Wenn dein Freund seine erste Zahlung abschließt, erhältst du 1 Tag und dein Freund 7 Tage");
  EXPECT_EQ(es->referralReward(1), "Obtén 1 día por cada amigo que complete su primer pago");
  // The pair 3 and 1 gives "3 días" and "1 día" in one sentence, the same independence as in
  // Russian.
  EXPECT_EQ(es->referralRewardBoth(3, 1),
            "Cuando tu amigo complete su primer pago, tú obtienes 3 días y él obtiene 1 día");
  EXPECT_EQ(fr->referralReward(1), "Obtenez 1 jour pour chaque ami qui effectue son premier paiement");
  EXPECT_EQ(fr->referralRewardBoth(2, 1),
            "Lorsque votre ami effectue son premier paiement, vous obtenez 2 jours et il obtient 1 jour");

  // Single-form languages: one text around the number.
  EXPECT_EQ(table("id")->daysCount(1), "1 hari");
  EXPECT_EQ(table("th")->hoursCount(2), "2 ชั่วโมง");
  EXPECT_EQ(table("vi")->deviceLimitExceededN(1),
            "Gói của bạn cho phép tối đa 1 thiết bị đăng nhập cùng lúc. Vui lòng xóa một thiết bị trong Quản lý thiết "
            "bị rồi thử lại.");
}

// A screen named in a text carries the same name where it is a label.
TEST(TextCatalogue, LabelsUseTheWordsOfTheTextsThatNameThem) {
  struct Row {
    // Label and description have a column each because the search is exact to the byte: Spanish
    // has "Ruta de respaldo" as a label but "ruta de respaldo" within a sentence, while the German
    // noun keeps its capital.
    std::string lang, backupRoute, inDescription, protocolAuto, autoInDescription;
  };
  const std::vector<Row> rows = {
      {"de", "Ersatzroute", "Ersatzroute", "Automatisch", "automatische Modus"},
      {"es", "Ruta de respaldo", "ruta de respaldo", "Automático", "modo automático"},
      {"fr", "Route de secours", "route de secours", "Automatique", "mode automatique"},
      {"id", "Rute cadangan", "rute cadangan", "Otomatis", "mode otomatis"},
      {"ru", "Резервный маршрут", "резервный маршрут", "Авто", "автоматический режим"},
      {"th", "เส้นทางสำรอง", "เส้นทางสำรอง", "อัตโนมัติ", "โหมดอัตโนมัติ"},
      {"vi", "Tuyến dự phòng", "tuyến dự phòng", "Tự động", "chế độ tự động"},
  };
  for (const Row& r : rows) {
    const auto t = table(r.lang);
    EXPECT_EQ(t->backupRoute(), r.backupRoute) << r.lang;
    EXPECT_NE(t->backupRouteDesc().find(r.inDescription), std::string::npos) << r.lang;
    EXPECT_EQ(t->protocolAuto(), r.protocolAuto) << r.lang;
    // Any protocol name would do, as the words searched for belong to the table's text. They are
    // inflected to fit the sentence, so "Automatisch" appears there as "automatische Modus".
    EXPECT_NE(t->tempAutoDesc("X").find(r.autoInDescription), std::string::npos) << r.lang;
    // The device management entry is called what the device limit notice
    // calls it; the narrow header title may shorten it, never lengthen it.
    EXPECT_NE(t->deviceLimitExceededN(3).find(t->deviceManagement()), std::string::npos) << r.lang;
    // Lengths are counted in UTF-16 units and not in UTF-8 bytes, where a Thai letter takes three
    // and a Latin one mostly one. Equal length is allowed.
    EXPECT_LE(utf_text::toUtf16(t->deviceManagementTitle()).size(), utf_text::toUtf16(t->deviceManagement()).size())
        << r.lang;
  }
}

}  // namespace text_catalogue_test
