#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/l10n/plural_rules.h"
#include "app/l10n/text_keys.h"

namespace talpex {

// An argument as the tables read it: a text, or an integer.
using MessageArg = std::variant<std::string_view, std::int64_t>;

// The texts of one language, read once from the JSON data built into the
// library. A key the language does not define comes from its fall-back
// table (zh_TW falls back to zh). The data of a key is one of:
//   "text"                                   a fixed text, or a message with {param} places
//   {"plural": "count", "one": "...", "other": "..."}   a form chosen by the integer parameter
//   {"text": "... {part} ...", "part": {"plural": "limit", "one": "...", "other": "..."}}
//                                            a message with a noun phrase chosen by number
// "other" is required in every choice. Immutable after loading; safe to read
// from any thread.
class TextTable {
 public:
  // Throws FormatError naming the key when the data does not fit the catalogue.
  TextTable(std::string language, std::string_view json, const TextTable* fallback);

  const std::string& language() const noexcept { return _language; }
  const TextTable* fallback() const noexcept { return _fallback; }

  // True when this table has its own text for the key (not its fall-back's).
  bool defines(TextKey key) const;

  // The text of a fixed key. Allocates nothing.
  const std::string& fixedText(TextKey key) const;

  // A message with its arguments, one per parameter in call order, already of
  // the parameter's kind (an integer for an integer parameter).
  std::string render(TextKey key, std::span<const MessageArg> args) const;

  struct Segment {
    std::string literal;
    int param = -1;  // index of the parameter inserted here, or -1
    int part = -1;   // index of the chosen noun phrase inserted here, or -1
  };
  using Template = std::vector<Segment>;
  struct Choice {
    int param = -1;  // the integer parameter that picks the form
    std::array<std::optional<Template>, 6> forms;  // by PluralCategory
  };
  struct Entry {
    std::string fixed;          // fixed keys
    std::variant<Template, Choice> body;  // messages
    std::vector<Choice> parts;  // noun phrases referred to by Segment::part
  };

 private:
  // The entry and the table that holds it, searching the fall-backs.
  std::pair<const Entry*, const TextTable*> _find(TextKey key) const;

  std::string _language;
  const TextTable* _fallback;
  std::array<std::unique_ptr<Entry>, text_keys::count> _entries;
};

namespace text_table {

// The table of a locale name ("en", "zh", "zh_TW", "de", ...), built on first
// use and kept for the life of the process. StateError for a name that has
// no table.
const TextTable& forLanguage(std::string_view localeName);

}  // namespace text_table
}  // namespace talpex
