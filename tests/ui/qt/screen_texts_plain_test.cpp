// The screens show no rich text: Qt 6.4 reads a rich text's images from the
// file system without the engine's URL interceptors, so the one wall there
// is that every item of the screens' QML that lays a text out reads it as
// plain text. Besides the text items themselves, the controls lay out their
// `text`, `title` or `placeholderText` in an item of the style's, which
// reads markup (Qt's automatic format): each such control must bring an item
// of its own in that place, itself checked here. Checked over the sources,
// so that a new item cannot miss it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace talpex {
namespace screen_texts_plain_test {
namespace {

namespace fs = std::filesystem;

// What each item type must set so that no text of it is read as markup: a
// plain text format, or (for a control) the property holding the item that
// lays its texts out, as the Basic style's QML files show them: an
// IconLabel, CheckLabel, Text or Label for a button's, menu item's or tool
// tip's `text`; a Label or Text for a dialog's or group box's `title`; a
// delegate of the same kind for the texts of a model and a menu's titles.
const std::map<std::string, std::string>& required() {
  static const std::map<std::string, std::string> table = [] {
    std::map<std::string, std::string> t;
    for (const char* type : {"Text", "Label", "TextEdit", "TextArea"}) t[type] = "textFormat";
    for (const char* type : {"Button", "CheckBox", "CheckDelegate", "DelayButton", "ItemDelegate", "MenuBarItem",
                             "MenuItem", "RadioButton", "RadioDelegate", "RoundButton", "SwipeDelegate", "Switch",
                             "SwitchDelegate", "TabButton", "ToolButton", "ToolTip", "TreeViewDelegate"}) {
      t[type] = "contentItem";
    }
    t["Dialog"] = "header";
    t["GroupBox"] = "label";
    for (const char* type : {"ComboBox", "DialogButtonBox", "Menu", "MenuBar", "Tumbler", "HorizontalHeaderView",
                             "VerticalHeaderView", "DayOfWeekRow", "MonthGrid", "WeekNumberColumn"}) {
      t[type] = "delegate";
    }
    return t;
  }();
  return table;
}

// The style's own text items (QtQuick.Controls.impl), which read markup and
// have no plain format.
const std::set<std::string>& styleTexts() {
  static const std::set<std::string> types = {"IconLabel", "CheckLabel", "PlaceholderText", "ClippedText"};
  return types;
}

// Texts laid out by an item of the style's that no item can replace: a text
// field's or area's placeholder, and the shared tool tip of the attached
// properties. The screens draw their own.
const std::vector<std::pair<std::regex, std::string>>& neverUsed() {
  static const std::vector<std::pair<std::regex, std::string>> uses = {
      {std::regex(R"(\bplaceholderText\b)"), "placeholderText"},
      {std::regex(R"(\bToolTip\s*\.\s*(text\b|show\s*\())"), "ToolTip.text"},
  };
  return uses;
}

// The item's own properties: its body with nested objects left out.
std::string ownLines(const std::string& qml, std::size_t open) {
  std::string own;
  int depth = 1;
  for (std::size_t i = open + 1; i < qml.size() && depth > 0; ++i) {
    if (qml[i] == '{') ++depth;
    if (qml[i] == '}') --depth;
    if (depth == 1 && qml[i] != '}') own += qml[i];
  }
  return own;
}

std::string lineOf(const std::string& file, const std::string& qml, std::size_t at) {
  return file + ":" + std::to_string(1 + std::count(qml.begin(), qml.begin() + static_cast<long>(at), '\n'));
}

// Every object declaration in `qml` ("Type {", "Module.Type {"): the type
// and the offset of its "{".
std::vector<std::pair<std::string, std::size_t>> objects(const std::string& qml) {
  static const std::regex object(R"((^|[^\w.])(?:[A-Za-z_]\w*\.)?([A-Z]\w*)\s*\{)");
  std::vector<std::pair<std::string, std::size_t>> found;
  for (auto m = std::sregex_iterator(qml.begin(), qml.end(), object); m != std::sregex_iterator(); ++m) {
    found.emplace_back((*m)[2].str(), m->position(0) + m->length(0) - 1);
  }
  return found;
}

// "file:line what" of every text in `qml` that may be read as markup.
std::vector<std::string> richReaders(const std::string& file, const std::string& qml) {
  static const std::regex plain(R"(\btextFormat\s*:\s*(Text|TextEdit)\.PlainText\b)");
  std::vector<std::string> found;
  for (const auto& [type, open] : objects(qml)) {
    if (styleTexts().count(type) != 0) found.push_back(lineOf(file, qml, open) + " " + type + " is the style's");
    const auto rule = required().find(type);
    if (rule == required().end()) continue;
    const std::string own = ownLines(qml, open);
    const bool mended = rule->second == "textFormat"
                            ? std::regex_search(own, plain)
                            : std::regex_search(own, std::regex("\\b" + rule->second + R"(\s*:)"));
    if (!mended) found.push_back(lineOf(file, qml, open) + " " + type + " needs its own " + rule->second);
  }
  for (const auto& [use, name] : neverUsed()) {
    for (auto m = std::sregex_iterator(qml.begin(), qml.end(), use); m != std::sregex_iterator(); ++m) {
      found.push_back(lineOf(file, qml, static_cast<std::size_t>(m->position(0))) + " " + name);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST(ScreenTextsPlainTest, TheCheckFindsEveryKindOfReader) {
  struct Case {
    std::string qml;
    std::string found;  // "" when it passes
  };
  const std::vector<Case> cases = {
      {"Text { text: t }", "a.qml:1 Text needs its own textFormat"},
      {"Label {\n  text: t\n  Text { textFormat: Text.PlainText }\n}", "a.qml:1 Label needs its own textFormat"},
      {"TextArea { textFormat: TextEdit.RichText }", "a.qml:1 TextArea needs its own textFormat"},
      {"Text { textFormat: Text.PlainText; text: t }", ""},
      {"CheckBox { text: t }", "a.qml:1 CheckBox needs its own contentItem"},
      {"Button { text: t }", "a.qml:1 Button needs its own contentItem"},
      {"QQC.MenuItem { action: a }", "a.qml:1 MenuItem needs its own contentItem"},
      {"ToolTip { text: t }", "a.qml:1 ToolTip needs its own contentItem"},
      {"Button {\n  text: t\n  contentItem: Text { textFormat: Text.PlainText; text: parent.text }\n}", ""},
      {"Button { contentItem: ButtonLabel { text: parent.text } }", ""},
      {"Button {\n  contentItem: IconLabel { text: parent.text }\n}", "a.qml:2 IconLabel is the style's"},
      {"Dialog { title: t }", "a.qml:1 Dialog needs its own header"},
      {"Dialog { title: t; header: Text { textFormat: Text.PlainText; text: t } }", ""},
      {"GroupBox { title: t }", "a.qml:1 GroupBox needs its own label"},
      {"ComboBox { model: m }", "a.qml:1 ComboBox needs its own delegate"},
      {"Menu { title: t }", "a.qml:1 Menu needs its own delegate"},
      {"TextField { placeholderText: t }", "a.qml:1 placeholderText"},
      {"TextField { placeholderTextColor: c }", ""},
      {"Item {\n  ToolTip.visible: true\n  ToolTip.text: t\n}", "a.qml:3 ToolTip.text"},
      {"MouseArea { onClicked: ToolTip.show(t) }", "a.qml:1 ToolTip.text"},
      {"PrimaryButton { text: t }", ""},  // checked in its own file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.qml);
    const auto found = richReaders("a.qml", c.qml);
    EXPECT_EQ(found, c.found.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.found});
  }
}

// Every type of the installed Basic style whose QML lays a text out in an
// item of the style's (a text item, or a control that does so in turn) is
// one the check knows, or one whose placeholder the screens never use. A
// build without Qt (the sanitizer pass) does not know where the style is and
// leaves the case out: the plain pass runs it.
#ifdef TALPEX_QT_QML_DIR
TEST(ScreenTextsPlainTest, TheCheckKnowsEveryControlThatLaysOutAText) {
  const fs::path basic = fs::path(TALPEX_QT_QML_DIR) / "QtQuick/Controls/Basic";
  const std::set<std::string> placeholdersOnly = {"TextField", "TextArea"};
  std::vector<std::string> unknown;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(basic)) {
    if (entry.path().extension() != ".qml") continue;
    ++files;
    const std::string type = entry.path().stem().string();
    const std::string qml = testkit::readFile(entry.path());
    const auto found = objects(qml);
    // The first is the file's own type (T.<type>).
    const bool laysOut = std::any_of(found.begin() + (found.empty() ? 0 : 1), found.end(), [&](const auto& object) {
      return styleTexts().count(object.first) != 0 || required().count(object.first) != 0;
    });
    if (laysOut && required().count(type) == 0 && placeholdersOnly.count(type) == 0) unknown.push_back(type);
  }
  EXPECT_GT(files, 50) << basic;
  EXPECT_EQ(unknown, std::vector<std::string>{});
}
#endif

TEST(ScreenTextsPlainTest, EveryTextOfTheScreensIsPlain) {
  const fs::path root = fs::path(TALPEX_SOURCE_DIR) / "app/ui/qml";
  std::vector<std::string> found;
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().extension() != ".qml") continue;
    ++files;
    const auto rich = richReaders(fs::relative(entry.path(), root).string(), testkit::readFile(entry.path()));
    found.insert(found.end(), rich.begin(), rich.end());
  }
  EXPECT_GT(files, 0);
  EXPECT_EQ(found, std::vector<std::string>{});
}

}  // namespace
}  // namespace screen_texts_plain_test
}  // namespace talpex
