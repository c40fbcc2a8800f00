/*
 * Defines the catalogue of texts once, as a macro list that takes two macros and applies one to
 * fixed texts and the other to messages. The enum below and the arrays behind the text_keys
 * functions are expansions of that list, so they share its order, and a key's numeric value serves
 * as its array index. A new key needs its line in the list and a higher count; a message also
 * needs a row of parameters in text_keys.cpp, and a language table without a fall-back must then
 * supply the text, or it fails to load.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace talpex {

// Every key of the text catalogue, in catalogue order, as
// FIXED(getter, "key") for a fixed text and MESSAGE(getter, "key") for a
// message with parameters. The getter is the key itself, except for "delete",
// which C++ reserves.
#define TALPEX_TEXT_KEYS(FIXED, MESSAGE) \
  FIXED(about, "about") \
  FIXED(account, "account") \
  FIXED(accountDisabledMessage, "accountDisabledMessage") \
  FIXED(accountDisabledTitle, "accountDisabledTitle") \
  FIXED(accountManageEntry, "accountManageEntry") \
  FIXED(announcements, "announcements") \
  FIXED(autoConnect, "autoConnect") \
  FIXED(autoLogin, "autoLogin") \
  FIXED(back, "back") \
  FIXED(backupRoute, "backupRoute") \
  FIXED(backupRouteDesc, "backupRouteDesc") \
  FIXED(cancel, "cancel") \
  FIXED(changeEmail, "changeEmail") \
  FIXED(changeEmailTitle, "changeEmailTitle") \
  FIXED(changePassword, "changePassword") \
  FIXED(changePasswordTitle, "changePasswordTitle") \
  FIXED(checkingUpdate, "checkingUpdate") \
  FIXED(checkUpdate, "checkUpdate") \
  MESSAGE(codeSentTo, "codeSentTo") \
  FIXED(codeSentToEmail5Min, "codeSentToEmail5Min") \
  FIXED(compatMode, "compatMode") \
  FIXED(compatModeDesc, "compatModeDesc") \
  FIXED(confirmChange, "confirmChange") \
  FIXED(confirmExit, "confirmExit") \
  FIXED(confirmExitMessage, "confirmExitMessage") \
  FIXED(confirmLogout, "confirmLogout") \
  FIXED(confirmNewPasswordHint, "confirmNewPasswordHint") \
  FIXED(confirmPassword, "confirmPassword") \
  MESSAGE(countdownSeconds, "countdownSeconds") \
  FIXED(currentEmail, "currentEmail") \
  FIXED(currentPassword, "currentPassword") \
  FIXED(currentPasswordHint, "currentPasswordHint") \
  MESSAGE(dailyQuotaMessage, "dailyQuotaMessage") \
  FIXED(dailyQuotaResetUnknownMessage, "dailyQuotaResetUnknownMessage") \
  FIXED(dailyQuotaTitle, "dailyQuotaTitle") \
  MESSAGE(daysCount, "daysCount") \
  FIXED(delete_, "delete") \
  FIXED(deleteDevice, "deleteDevice") \
  MESSAGE(deleteDeviceConfirm, "deleteDeviceConfirm") \
  FIXED(desktopEntryComment, "desktopEntryComment") \
  FIXED(desktopEntryGenericName, "desktopEntryGenericName") \
  FIXED(deviceDeleted, "deviceDeleted") \
  FIXED(deviceLimitExceeded, "deviceLimitExceeded") \
  MESSAGE(deviceLimitExceededN, "deviceLimitExceededN") \
  FIXED(deviceManagement, "deviceManagement") \
  FIXED(deviceManagementTitle, "deviceManagementTitle") \
  MESSAGE(devicesUsage, "devicesUsage") \
  MESSAGE(downloadingPercent, "downloadingPercent") \
  MESSAGE(downloadingWithPercent, "downloadingWithPercent") \
  FIXED(email, "email") \
  FIXED(errorAccountDisabled, "errorAccountDisabled") \
  FIXED(errorChangeEmailFailed, "errorChangeEmailFailed") \
  FIXED(errorChangePasswordFailed, "errorChangePasswordFailed") \
  FIXED(errorCheckFailed, "errorCheckFailed") \
  FIXED(errorCodeInvalid, "errorCodeInvalid") \
  FIXED(errorCodeSendFailed, "errorCodeSendFailed") \
  FIXED(errorCodeTooManyAttempts, "errorCodeTooManyAttempts") \
  FIXED(errorContentMinLength, "errorContentMinLength") \
  FIXED(errorCurrentPasswordWrong, "errorCurrentPasswordWrong") \
  FIXED(errorDeleteFailed, "errorDeleteFailed") \
  FIXED(errorDeviceLimit, "errorDeviceLimit") \
  FIXED(errorDeviceLimitReached, "errorDeviceLimitReached") \
  FIXED(errorDeviceRevoked, "errorDeviceRevoked") \
  MESSAGE(errorDownloadFailed, "errorDownloadFailed") \
  FIXED(errorDownloadRetry, "errorDownloadRetry") \
  FIXED(errorEmailAlreadyRegistered, "errorEmailAlreadyRegistered") \
  FIXED(errorEmailNotRegistered, "errorEmailNotRegistered") \
  FIXED(errorEmailOrPassword, "errorEmailOrPassword") \
  FIXED(errorEnterEmailPassword, "errorEnterEmailPassword") \
  FIXED(errorInvalidEmail, "errorInvalidEmail") \
  FIXED(errorLoadDevices, "errorLoadDevices") \
  FIXED(errorLoadFailed, "errorLoadFailed") \
  FIXED(errorLoginFailed, "errorLoginFailed") \
  FIXED(errorLoginRateLimited, "errorLoginRateLimited") \
  FIXED(errorNetworkConnection, "errorNetworkConnection") \
  FIXED(errorNewPasswordMinLength, "errorNewPasswordMinLength") \
  FIXED(errorNewPasswordMismatch, "errorNewPasswordMismatch") \
  FIXED(errorNewPasswordSameAsOld, "errorNewPasswordSameAsOld") \
  FIXED(errorPasswordIncorrect, "errorPasswordIncorrect") \
  MESSAGE(errorPortHeld, "errorPortHeld") \
  FIXED(errorRateLimited, "errorRateLimited") \
  FIXED(errorReplyFailed, "errorReplyFailed") \
  FIXED(errorServiceTurnedOff, "errorServiceTurnedOff") \
  FIXED(errorSubmitFailed, "errorSubmitFailed") \
  FIXED(errorValidation, "errorValidation") \
  FIXED(exit, "exit") \
  FIXED(exitApp, "exitApp") \
  FIXED(expired, "expired") \
  FIXED(expiresToday, "expiresToday") \
  FIXED(feedbackClosedBanner, "feedbackClosedBanner") \
  FIXED(feedbackContent, "feedbackContent") \
  FIXED(feedbackContentHint, "feedbackContentHint") \
  FIXED(feedbackHistory, "feedbackHistory") \
  FIXED(feedbackReplyHint, "feedbackReplyHint") \
  FIXED(feedbackStatusClosed, "feedbackStatusClosed") \
  FIXED(feedbackStatusPending, "feedbackStatusPending") \
  FIXED(feedbackStatusRead, "feedbackStatusRead") \
  FIXED(feedbackStatusReplied, "feedbackStatusReplied") \
  FIXED(feedbackSupport, "feedbackSupport") \
  FIXED(feedbackTitle, "feedbackTitle") \
  FIXED(feedbackYou, "feedbackYou") \
  FIXED(fetchFailed, "fetchFailed") \
  FIXED(forgotPassword, "forgotPassword") \
  FIXED(general, "general") \
  MESSAGE(hoursCount, "hoursCount") \
  FIXED(language, "language") \
  FIXED(languageSystem, "languageSystem") \
  FIXED(later, "later") \
  FIXED(launchOnStartup, "launchOnStartup") \
  FIXED(loading, "loading") \
  FIXED(logout, "logout") \
  FIXED(newEmail, "newEmail") \
  FIXED(newEmailHint, "newEmailHint") \
  FIXED(newPassword, "newPassword") \
  FIXED(newVersionFound, "newVersionFound") \
  MESSAGE(newVersionTitle, "newVersionTitle") \
  FIXED(noDevices, "noDevices") \
  FIXED(noFeedbackRecords, "noFeedbackRecords") \
  FIXED(notNow, "notNow") \
  FIXED(password, "password") \
  FIXED(passwordMinChars, "passwordMinChars") \
  FIXED(permanent, "permanent") \
  FIXED(planPremium, "planPremium") \
  FIXED(planStandard, "planStandard") \
  FIXED(planTrial, "planTrial") \
  FIXED(preparingInstall, "preparingInstall") \
  FIXED(privacyPolicy, "privacyPolicy") \
  FIXED(protocolAuto, "protocolAuto") \
  FIXED(referralCopied, "referralCopied") \
  FIXED(referralCopy, "referralCopy") \
  FIXED(referralDisabled, "referralDisabled") \
  FIXED(referralEntry, "referralEntry") \
  FIXED(referralLoadMore, "referralLoadMore") \
  FIXED(referralNoRecords, "referralNoRecords") \
  FIXED(referralPendingCount, "referralPendingCount") \
  FIXED(referralRecords, "referralRecords") \
  MESSAGE(referralReward, "referralReward") \
  MESSAGE(referralRewardBoth, "referralRewardBoth") \
  MESSAGE(referralRewardDaysBadge, "referralRewardDaysBadge") \
  FIXED(referralStatusCapped, "referralStatusCapped") \
  FIXED(referralStatusInvalid, "referralStatusInvalid") \
  FIXED(referralStatusPending, "referralStatusPending") \
  FIXED(referralStatusRevoked, "referralStatusRevoked") \
  FIXED(referralStatusRewarded, "referralStatusRewarded") \
  FIXED(referralSuccessCount, "referralSuccessCount") \
  FIXED(referralTotalRewardDays, "referralTotalRewardDays") \
  FIXED(referralYourCode, "referralYourCode") \
  FIXED(referralYourLink, "referralYourLink") \
  FIXED(registerTitle, "registerTitle") \
  MESSAGE(releaseDate, "releaseDate") \
  MESSAGE(remainingDuration, "remainingDuration") \
  FIXED(rememberMe, "rememberMe") \
  FIXED(renewNow, "renewNow") \
  FIXED(renewUpgrade, "renewUpgrade") \
  FIXED(requiredUpdate, "requiredUpdate") \
  FIXED(retry, "retry") \
  FIXED(save, "save") \
  FIXED(selectNode, "selectNode") \
  FIXED(sendCode, "sendCode") \
  FIXED(settings, "settings") \
  FIXED(signIn, "signIn") \
  FIXED(siteFilter, "siteFilter") \
  FIXED(siteFilterDesc, "siteFilterDesc") \
  FIXED(smartRouting, "smartRouting") \
  FIXED(softwareUpdate, "softwareUpdate") \
  FIXED(submit, "submit") \
  FIXED(submitFeedback, "submitFeedback") \
  FIXED(submitSuccess, "submitSuccess") \
  FIXED(subscriptionExpired, "subscriptionExpired") \
  FIXED(subscriptionExpiredMessage, "subscriptionExpiredMessage") \
  FIXED(successEmailChanged, "successEmailChanged") \
  FIXED(successPasswordChanged, "successPasswordChanged") \
  FIXED(suggestionFeedback, "suggestionFeedback") \
  MESSAGE(tempAutoDesc, "tempAutoDesc") \
  FIXED(termsOfService, "termsOfService") \
  FIXED(todayTrafficTitle, "todayTrafficTitle") \
  FIXED(trafficLabel, "trafficLabel") \
  FIXED(trafficLimitMessage, "trafficLimitMessage") \
  FIXED(trafficLimitTitle, "trafficLimitTitle") \
  MESSAGE(trafficResetsAt, "trafficResetsAt") \
  FIXED(trafficUnlimited, "trafficUnlimited") \
  FIXED(trayExit, "trayExit") \
  FIXED(trayShowWindow, "trayShowWindow") \
  FIXED(trialEndedMessage, "trialEndedMessage") \
  FIXED(trialEndedTitle, "trialEndedTitle") \
  FIXED(trialTrafficUsedUpMessage, "trialTrafficUsedUpMessage") \
  FIXED(trialTrafficUsedUpTitle, "trialTrafficUsedUpTitle") \
  FIXED(understood, "understood") \
  FIXED(unknownDevice, "unknownDevice") \
  FIXED(updateContent, "updateContent") \
  FIXED(updateNow, "updateNow") \
  FIXED(upToDate, "upToDate") \
  FIXED(verificationCode, "verificationCode") \
  FIXED(verificationCodeHint6, "verificationCodeHint6") \
  FIXED(viewDetails, "viewDetails") \
  FIXED(visitWebsite, "visitWebsite")

// Both macro arguments get this same expansion, because the enum makes no difference between fixed
// texts and messages. The getter is used rather than the key string, since an enumerator has to be
// a valid identifier: "delete" becomes delete_.
#define TALPEX_TEXT_KEY_ENUM(getter, key) getter,
// The values run without gaps from 0 in list order: about is 0, account is 1, visitWebsite is
// count - 1. Names, message flags and the entries of a TextTable are reached by casting a key to
// an index, so giving an enumerator an explicit value would break those lookups. Inserting a key
// shifts the numbers of the keys after it; the key's name, not its number, is what the language
// data is matched by.
enum class TextKey : std::uint16_t { TALPEX_TEXT_KEYS(TALPEX_TEXT_KEY_ENUM, TALPEX_TEXT_KEY_ENUM) };
#undef TALPEX_TEXT_KEY_ENUM

// What a message parameter accepts: a text, an integer (written in plain
// decimal digits), or any value in its ordinary text form.
enum class ParamKind { text, integer, any };

// One parameter of a message. Its position in the span from text_keys::params is also the position
// of its value among the arguments given to TextTable::render. For referralRewardBoth,
// "inviterDays" is position 0 and "friendDays" position 1, whatever order a translation mentions
// them in.
struct ParamSpec {
  // Matched exactly against a {place} in a message text and against the value of "plural" in a
  // choice. The view owns nothing; the parameter table fills it from string literals, which live
  // as long as the program.
  std::string_view name;
  // A plural choice may be made by an integer parameter alone; loading a table fails when "plural"
  // names a text or any parameter. So changing a kind here can make language data that loaded
  // before be refused.
  ParamKind kind;
};

// A value handed to a message through the generic interface.
using MessageValue = std::variant<std::string, std::int64_t>;

namespace text_keys {

inline constexpr std::size_t count = 196;

// The key as written in the language data, so TextKey::delete_ gives "delete". The value is used
// as an index without a range check: pass an enumerator, not a number cast to TextKey. The view
// stays valid for the life of the program.
std::string_view name(TextKey key);
// The reverse of name, by an exact, case-sensitive comparison: "delete" gives TextKey::delete_,
// while "delete_" gives nullopt. The loader of the text tables relies on that nullopt to refuse
// data with a key outside the catalogue.
std::optional<TextKey> find(std::string_view name);
// The parameters of a message in call order; empty for a fixed text.
std::span<const ParamSpec> params(TextKey key);
// True for the keys listed with MESSAGE. It decides how an entry is read and rendered: a fixed
// text is kept as one plain string, and a message is parsed into places and plural forms. Like
// name, it indexes without a range check.
bool isMessage(TextKey key);
// The keys in enum order, as a view of a constant array that needs no freeing. A table without a
// fall-back walks it after loading to find the first key it lacks.
std::span<const TextKey> all();

}  // namespace text_keys
}  // namespace talpex
