// The screens show no rich text: Qt 6.4 reads a rich text's images from the
// file system without the engine's URL interceptors, so the one wall there
// is that every text item of the screens' QML reads its text as plain text.
// Checked over the sources, so that a new item cannot miss it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace talpex {
namespace screen_texts_plain_test {
namespace {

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

// "file:line Type" of every text item in `qml` that does not set a plain
// text format of its own.
std::vector<std::string> richReaders(const std::string& file, const std::string& qml) {
  static const std::regex item(R"((^|[^\w.])(Text|Label|TextEdit|TextArea)\s*\{)");
  static const std::regex plain(R"(\btextFormat\s*:\s*(Text|TextEdit)\.PlainText\b)");
  std::vector<std::string> found;
  for (auto m = std::sregex_iterator(qml.begin(), qml.end(), item); m != std::sregex_iterator(); ++m) {
    const std::size_t open = m->position(0) + m->length(0) - 1;
    if (std::regex_search(ownLines(qml, open), plain)) continue;
    const auto line = 1 + std::count(qml.begin(), qml.begin() + static_cast<long>(open), '\n');
    found.push_back(file + ":" + std::to_string(line) + " " + (*m)[2].str());
  }
  return found;
}

TEST(ScreenTextsPlainTest, TheCheckFindsAnItemWithoutPlainText) {
  EXPECT_EQ(richReaders("a.qml", "Item {\n  Text { text: t; textFormat: Text.PlainText }\n  Label {\n"
                                 "    text: t\n    Text { textFormat: Text.PlainText }\n  }\n}\n"),
            std::vector<std::string>{"a.qml:3 Label"});
  EXPECT_EQ(richReaders("b.qml", "TextArea { textFormat: TextEdit.RichText }\nMyText {}\n"),
            std::vector<std::string>{"b.qml:1 TextArea"});
}

TEST(ScreenTextsPlainTest, EveryTextItemOfTheScreensIsPlain) {
  const std::filesystem::path root = std::filesystem::path(TALPEX_SOURCE_DIR) / "app/ui/qml";
  std::vector<std::string> found;
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.path().extension() != ".qml") continue;
    ++files;
    const auto rich = richReaders(std::filesystem::relative(entry.path(), root).string(), testkit::readFile(entry.path()));
    found.insert(found.end(), rich.begin(), rich.end());
  }
  EXPECT_GT(files, 0);
  EXPECT_EQ(found, std::vector<std::string>{});
}

}  // namespace
}  // namespace screen_texts_plain_test
}  // namespace talpex
