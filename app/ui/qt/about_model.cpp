/*
 * Ties the about page's QML object to its AboutController: completion opens the link, snapshots
 * come back into show(), and the page's entries are posted to the controller.
 */
#include "app/ui/qt/about_model.h"

#include <QPointer>

namespace talpex {

void AboutModel::componentComplete() {
  // QPointer turns null once the model is destroyed, so a snapshot delivered after that is
  // dropped.
  QPointer<AboutModel> self(this);
  _link.open([](AppShell& shell) { return AboutController::create(SettingsParts::of(shell)); },
             [](const AboutSnapshot& snapshot) { return snapshot; },
             [self](const AboutSnapshot& snapshot) {
               if (self) self->show(snapshot);
             });
}

void AboutModel::show(const AboutSnapshot& snapshot) {
  _version = QString::fromStdString(snapshot.versionText);
  // Emitted for each snapshot, even when the text is the same.
  emit changed();
}

void AboutModel::visitWebsite() {
  _link.post([](AboutController& c) { c.visitWebsite(); });
}

void AboutModel::termsOfService() {
  _link.post([](AboutController& c) { c.termsOfService(); });
}

void AboutModel::privacyPolicy() {
  _link.post([](AboutController& c) { c.privacyPolicy(); });
}

void AboutModel::suggestionFeedback() {
  _link.post([](AboutController& c) { c.suggestionFeedback(); });
}

void AboutModel::softwareUpdate() {
  _link.post([](AboutController& c) { c.softwareUpdate(); });
}

}  // namespace talpex
