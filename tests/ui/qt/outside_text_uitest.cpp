// Text from outside the program (the backend's values) is drawn as the
// characters it holds, and the screens' QML engine fetches nothing: a value
// holding a tag and an image at a loopback listener shows literally, and the
// listener sees no connection. The screens are fed their models' snapshots;
// the device name, which only the device list's road fills, is checked on
// that road (account_screens_uitest).
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/feedback/feedback_view.h"
#include "app/ui/qt/announcement_dialogs_model.h"
#include "app/ui/qt/feedback_detail_screen_model.h"
#include "app/ui/qt/feedback_screen_model.h"
#include "app/ui/qt/referral_screen_model.h"
#include "testing/ui/loopback_probe.h"
#include "testing/ui/ui_app.h"
#include "testing/ui/ui_scene.h"

namespace talpex {
namespace outside_text_uitest {
namespace {

using testkit::LoopbackProbe;
using testkit::UiScene;

// The announcements' dialog is a popup over the window.
constexpr const char* kAnnouncements = "Item { width: 350; height: 440\n AnnouncementDialog {} }";

bool isText(const QQuickItem& item) {
  return item.inherits("QQuickText") || item.inherits("QQuickTextEdit") || item.inherits("QQuickTextInput");
}

// The shown text items whose text holds `value`, each checked to draw it as
// plain text (TextInput has no other way).
int plainHolders(const QQuickItem& from, const QString& value) {
  int found = 0;
  for (const QQuickItem* child : from.childItems()) {
    if (!child->isVisible()) continue;
    if (isText(*child) && child->property("text").toString().contains(value)) {
      ++found;
      const QVariant format = child->property("textFormat");
      EXPECT_TRUE(!format.isValid() || format.toInt() == Qt::PlainText)
          << child->objectName().toStdString() << " reads \"" << value.toStdString() << "\" in format "
          << format.toInt();
    }
    found += plainHolders(*child, value);
  }
  return found;
}

Announcement announcement(const std::string& title) {
  Announcement a;
  a.id = 1;
  a.title = title;
  a.content = "Nodes in Oslo.";
  return a;
}

class OutsideTextTest : public ::testing::Test {
 protected:
  // A backend value with both: the tag and the image.
  std::string markup() const { return (probe.boldTag() + probe.imageTag()).toStdString(); }

  testkit::UiApp& app = testkit::UiApp::instance();
  LoopbackProbe probe;
};

TEST_F(OutsideTextTest, TheEngineFetchesNothing) {
  // What a text read as markup, or a source bound to a backend value, would
  // ask for: neither reaches the listener, and the image fails at once.
  UiScene scene;
  scene.load(QStringLiteral("import QtQuick\nItem { width: 350; height: 440\n"
                            "  Text { textFormat: Text.RichText; text: '%1' }\n"
                            "  Image { objectName: \"picture\"; y: 100; source: \"%2\" } }\n")
                 .arg(probe.imageTag(), probe.url(QStringLiteral("picture.png"))));
  scene.grab();
  EXPECT_EQ(probe.connectionsAfter(), 0);
  EXPECT_EQ(scene.item(QStringLiteral("picture")).property("status").toInt(), 3);  // Image.Error
}

TEST_F(OutsideTextTest, MarkupFromTheBackendShowsAsTyped) {
  const std::string value = markup();
  const QString shown = QString::fromStdString(value);
  struct Case {
    const char* where;
    const char* qml;
    std::function<void(UiScene&)> show;
    int holders;  // the texts that carry the value
  };
  const std::vector<Case> cases = {
      {"a ticket's subject and an unknown status in the history", "FeedbackScreen {}",
       [&](UiScene& scene) {
         FeedbackSnapshot s;
         s.tab = 1;
         s.history = FeedbackSnapshot::History::list;
         s.cards = {FeedbackCard{"t-1", value, {"", "preview"}, feedback_view::statusChip(value), false, "2024-03-04"}};
         scene.root().findChild<FeedbackScreenModel*>()->show(s);
       },
       2},
      {"a ticket's subject over its thread", "FeedbackDetailScreen {}",
       [&](UiScene& scene) {
         FeedbackDetailSnapshot s;
         s.title = UiText::verbatim(value);
         s.phase = FeedbackDetailSnapshot::Phase::list;
         s.messages = std::make_shared<const std::vector<FeedbackBubble>>();
         scene.root().findChild<FeedbackDetailScreenModel*>()->show(s);
       },
       1},
      {"the referral code and link", "ReferralScreen {}",
       [&](UiScene& scene) {
         ReferralSnapshot s;
         s.phase = ReferralSnapshot::Phase::shown;
         s.code = value;
         s.link = value;
         scene.root().findChild<ReferralScreenModel*>()->show(s);
       },
       2},
      {"an announcement's title in the list", kAnnouncements,
       [&](UiScene& scene) {
         AnnouncementDialogSnapshot s;
         s.kind = AnnouncementDialogSnapshot::Kind::list;
         s.rows = {announcement(value)};
         scene.root().findChild<AnnouncementDialogsModel*>()->show(s);
       },
       1},
      {"an announcement's title over its text", kAnnouncements,
       [&](UiScene& scene) {
         AnnouncementDialogSnapshot s;
         s.kind = AnnouncementDialogSnapshot::Kind::detail;
         s.detail = announcement(value);
         scene.root().findChild<AnnouncementDialogsModel*>()->show(s);
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    UiScene scene;
    scene.load(QStringLiteral("import QtQuick\nimport Talpex.Ui\n%1\n").arg(QString::fromLatin1(c.qml)));
    c.show(scene);
    QTest::qWait(100);
    scene.grab();
    // Popups live in the window's overlay, beside the root.
    EXPECT_EQ(plainHolders(*scene.window().contentItem(), shown), c.holders);
    EXPECT_EQ(scene.warnings(), QStringList());
  }
  EXPECT_EQ(probe.connectionsAfter(), 0);
}

}  // namespace
}  // namespace outside_text_uitest
}  // namespace talpex
