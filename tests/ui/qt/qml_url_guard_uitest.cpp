// The screens' QML engine reads only what the program was built with: a
// picture and a QML document that the test writes to a folder of its own
// load nothing, as an Image, through a Loader or Qt.createComponent, while
// the program's own pictures still do (Qt.openUrlExternally:
// qt_services_uitest).
#include <gtest/gtest.h>

#include <QImage>
#include <QLibraryInfo>
#include <QQuickItem>
#include <QUrl>
#include <QVariant>

#include <vector>

#include "app/ui/qt/qml_url_guard.h"
#include "testing/temp_dir.h"
#include "testing/ui/ui_app.h"
#include "testing/ui/ui_scene.h"

namespace talpex {
namespace qml_url_guard_uitest {
namespace {

using testkit::UiScene;

// QObject::property hands QML enum values to C++ as plain ints, so the tests compare with these
// numbers.
constexpr int kImageReady = 1;      // Image.Ready
constexpr int kComponentReady = 1;  // Component.Ready

// Each test gets a folder of its own with a well-formed picture and QML document, so a load that
// fails is not explained by broken content.
class QmlUrlGuardTest : public ::testing::Test {
 protected:
  QmlUrlGuardTest() {
    // The size is not zero on purpose: had the picture loaded, the Image's implicit width would be
    // 120.
    QImage picture(120, 90, QImage::Format_RGB32);
    picture.fill(Qt::red);
    picture.save(QString::fromStdString(dir.file("picture.png")), "PNG");
    testkit::writeFile(dir / "Outsider.qml", "import QtQuick\nRectangle { width: 70; height: 50 }\n");
  }

  // With its file scheme the URL is absolute; a bare path would be resolved against the URL of the
  // scene's own document.
  QString fileUrl(const char* name) const {
    return QUrl::fromLocalFile(QString::fromStdString(dir.file(name))).toString();
  }

  testkit::UiApp& app = testkit::UiApp::instance();
  // Members are initialised before the constructor's body, which already writes into this folder.
  testkit::TempDir dir;
};

TEST_F(QmlUrlGuardTest, FilesTheProgramWasNotBuiltWithLoadNothing) {
  UiScene scene;
  // One two-argument arg call fills every marker in a single pass, %2 in two places, so a percent
  // escape inside the first URL is not taken for a marker.
  scene.load(QStringLiteral("import QtQuick\nItem { width: 350; height: 440\n"
                            "  Image { objectName: \"picture\"; source: \"%1\" }\n"
                            "  Loader { objectName: \"loader\"; source: \"%2\" }\n"
                            "  property var made: Qt.createComponent(\"%2\")\n"
                            "  Image { objectName: \"own\"; source: \"qrc:/qt/qml/Talpex/Ui/assets/icons/app_logo.svg\" }\n"
                            "}\n")
                 .arg(fileUrl("picture.png"), fileUrl("Outsider.qml")));
  scene.grab();

  const QQuickItem& picture = scene.item(QStringLiteral("picture"));
  EXPECT_NE(picture.property("status").toInt(), kImageReady);
  EXPECT_EQ(picture.implicitWidth(), 0);
  // A Loader's item stays null until its source has loaded.
  EXPECT_EQ(scene.item(QStringLiteral("loader")).property("item").value<QObject*>(), nullptr);
  // Qt.createComponent can return a component whose loading failed, so the status decides and not
  // the pointer, which is asserted only because the next line dereferences it.
  const auto* made = scene.root().property("made").value<QObject*>();
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made->property("status").toInt(), kComponentReady);

  // The counterpart: without it, an engine that loaded no picture at all would satisfy the checks
  // above.
  const QQuickItem& own = scene.item(QStringLiteral("own"));
  EXPECT_EQ(own.property("status").toInt(), kImageReady);
  EXPECT_GT(own.implicitWidth(), 0);
}

TEST(QmlUrlGuardRuleTest, QtsOwnFolderPassesOnlyAsCodeAndCannotBeClimbedOutOf) {
  using Type = QQmlAbstractUrlInterceptor::DataType;
  const QString qt = QUrl::fromLocalFile(QLibraryInfo::path(QLibraryInfo::QmlImportsPath)).toString();
  struct Case {
    QString url;
    Type type;
    bool passes;
  };
  // The climbing URL and the "-other" one both begin with the text of Qt's folder, so a bare
  // prefix comparison would let them through. The type matters too: in that folder Button.qml
  // passes as QmlFile, while x.png is refused as UrlString.
  const std::vector<Case> cases{
      {qt + "/QtQuick/qmldir", Type::QmldirFile, true},
      {qt + "/QtQuick/Controls/Basic/Button.qml", Type::QmlFile, true},
      {qt + "/QtQuick/Controls/Basic/images/x.png", Type::UrlString, false},
      {qt + "/../../../../../tmp/Outsider.qml", Type::QmlFile, false},
      {qt + "-other/QtQuick/qmldir", Type::QmldirFile, false},
      {"file:///tmp/QtQuick/qmldir", Type::QmldirFile, false},
      {"http://127.0.0.1:9/qmldir", Type::QmldirFile, false},
      {"qrc:/qt/qml/Talpex/Ui/assets/icons/app_logo.svg", Type::UrlString, true},
      {"data:image/png;base64,iVBORw0KGgo=", Type::UrlString, false},
  };
  QmlUrlGuard guard;
  for (const Case& c : cases) EXPECT_EQ(guard.allows(QUrl(c.url), c.type), c.passes) << c.url.toStdString();
}

}  // namespace
}  // namespace qml_url_guard_uitest
}  // namespace talpex
