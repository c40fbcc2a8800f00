/*
 * Checks a list model whose rows are maps of named fields: how the fields are read through roles,
 * and which signals a new list sends. Tests fill the model with replace, read it back through data
 * and value, and count modelReset and dataChanged with signal spies. A spy is attached only after
 * the first fill, so it sees just the replacement under test. The fixture brings up the
 * application before a test's body runs.
 */
#include "app/ui/qt/row_list.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <string>
#include <vector>

#include "testing/ui/ui_app.h"

namespace talpex {
namespace row_list_uitest {
namespace {

// Roles follow the order of the field names given to the constructor, starting at Qt::UserRole +
// 1; reordering those names shifts these numbers.
constexpr int kKey = Qt::UserRole + 1;
constexpr int kName = Qt::UserRole + 2;
constexpr int kOn = Qt::UserRole + 3;

QVariantMap row(const QString& key, const QString& name, bool on) {
  return {{QStringLiteral("key"), key}, {QStringLiteral("name"), name}, {QStringLiteral("on"), on}};
}

QList<QVariantMap> threeRows() { return {row("a", "A", true), row("b", "B", false), row("c", "C", false)}; }

class RowListTest : public ::testing::Test {
 protected:
  RowListTest() { testkit::UiApp::instance(); }
  // The second argument names the field that tells rows apart; a changed value there resets the
  // model, while a changed name or mark does not.
  RowList list{{"key", "name", "on"}, "key"};
};

TEST_F(RowListTest, RowsAreReadByRoleNames) {
  // The second row carries only its key, which makes its name the missing field read below.
  list.replace({row("a", "A", true), {{QStringLiteral("key"), QStringLiteral("b")}}});
  ASSERT_EQ(list.rowCount(), 2);
  EXPECT_EQ(list.roleNames(), (QHash<int, QByteArray>{{kKey, "key"}, {kName, "name"}, {kOn, "on"}}));
  EXPECT_EQ(list.data(list.index(0), kName).toString(), QStringLiteral("A"));
  EXPECT_EQ(list.data(list.index(0), kOn).toBool(), true);
  // A field the row lacks, an unknown role and a row past the end are invalid.
  EXPECT_FALSE(list.data(list.index(1), kName).isValid());
  EXPECT_FALSE(list.data(list.index(0), Qt::DisplayRole).isValid());
  EXPECT_FALSE(list.value(2, "key").isValid());
  EXPECT_EQ(list.value(1, "key").toString(), QStringLiteral("b"));
}

// What a second list does to a model that holds threeRows(): the same keys
// in the same order change in place (only the fields that differ), anything
// else resets it.
TEST_F(RowListTest, TheSameRowsChangeInPlaceOtherRowsReset) {
  struct Case {
    std::string what;
    QList<QVariantMap> next;
    bool reset;
    // One entry for each dataChanged expected, in row order; the roles are compared as a list, so
    // their order counts too.
    std::vector<std::pair<int, QList<int>>> changed;  // row, roles
  };
  // In "the mark moved", a goes from true to false and b from false to true, which gives two
  // signals with kOn alone and none for c. In "a name and a mark", row 2 changes two fields and
  // still sends one signal.
  const std::vector<Case> cases = {
      {"the same list", threeRows(), false, {}},
      {"the mark moved", {row("a", "A", false), row("b", "B", true), row("c", "C", false)}, false,
       {{0, {kOn}}, {1, {kOn}}}},
      {"a name and a mark", {row("a", "A", true), row("b", "B", false), row("c", "Zed", true)}, false,
       {{2, {kName, kOn}}}},
      {"a row more", {row("a", "A", true), row("b", "B", false), row("c", "C", false), row("d", "D", false)}, true,
       {}},
      {"a row less", {row("a", "A", true), row("b", "B", false)}, true, {}},
      {"another order", {row("b", "B", false), row("a", "A", true), row("c", "C", false)}, true, {}},
      {"another key", {row("a", "A", true), row("x", "B", false), row("c", "C", false)}, true, {}},
      {"no rows", {}, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh model for each case, so that every replacement starts from the same three rows.
    RowList model{{"key", "name", "on"}, "key"};
    model.replace(threeRows());
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    model.replace(c.next);
    EXPECT_EQ(resets.count(), c.reset ? 1 : 0);
    // Fatal on a mismatch, because the loop below reads the signals by index. For a reset the
    // expected list is empty, so no dataChanged may come along with it.
    ASSERT_EQ(changes.count(), static_cast<qsizetype>(c.changed.size()));
    for (std::size_t i = 0; i < c.changed.size(); ++i) {
      const auto args = changes.at(static_cast<qsizetype>(i));
      // First and last index name the same row: neighbouring changes, such as rows 0 and 1, are
      // not merged into one range.
      EXPECT_EQ(args.at(0).value<QModelIndex>().row(), c.changed[i].first);
      EXPECT_EQ(args.at(1).value<QModelIndex>().row(), c.changed[i].first);
      EXPECT_EQ(args.at(2).value<QList<int>>(), c.changed[i].second);
    }
    // Either way the model holds the new list.
    ASSERT_EQ(model.rowCount(), c.next.size());
    for (int r = 0; r < model.rowCount(); ++r) {
      EXPECT_EQ(model.value(r, "key"), c.next[r].value(QStringLiteral("key")));
      EXPECT_EQ(model.value(r, "name"), c.next[r].value(QStringLiteral("name")));
      EXPECT_EQ(model.value(r, "on"), c.next[r].value(QStringLiteral("on")));
    }
  }
}

TEST_F(RowListTest, NestedValuesCompareByContent) {
  // Each call builds a new nested map under the same row key, so equal rows share content and the
  // replacement stays in place.
  const auto labelled = [](const QString& key) {
    return QVariantMap{{QStringLiteral("key"), QStringLiteral("a")},
                       {QStringLiteral("name"), QVariantMap{{QStringLiteral("key"), key}}}};
  };
  list.replace({labelled("protocolAuto")});
  QSignalSpy changes(&list, &QAbstractItemModel::dataChanged);
  list.replace({labelled("protocolAuto")});
  EXPECT_EQ(changes.count(), 0);
  list.replace({labelled("compatMode")});
  // The spy is not cleared in between, so this is the total: 0 after the equal list, 1 after the
  // differing one.
  EXPECT_EQ(changes.count(), 1);
}

}  // namespace
}  // namespace row_list_uitest
}  // namespace talpex
