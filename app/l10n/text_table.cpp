/*
 * Loads the embedded language data into text tables and renders texts from them. forLanguage
 * builds a table on demand; its constructor hands each JSON member to parseEntry, which turns
 * message strings into lists of literals and numbered places, so bad data fails at load and not
 * while a screen is drawn. Rendering looks the key up along the fall-back chain, picks plural
 * forms by the argument values and joins the pieces. Built tables are shared behind one mutex and
 * kept, since callers and dependent tables hold references to them.
 */
#include "app/l10n/text_table.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/json_read.h"

namespace talpex::embedded {
extern const char l10n_en[];
extern const std::size_t l10n_en_size;
extern const char l10n_zh[];
extern const std::size_t l10n_zh_size;
extern const char l10n_zh_TW[];
extern const std::size_t l10n_zh_TW_size;
extern const char l10n_de[];
extern const std::size_t l10n_de_size;
extern const char l10n_es[];
extern const std::size_t l10n_es_size;
extern const char l10n_fr[];
extern const std::size_t l10n_fr_size;
extern const char l10n_id[];
extern const std::size_t l10n_id_size;
extern const char l10n_ru[];
extern const std::size_t l10n_ru_size;
extern const char l10n_th[];
extern const std::size_t l10n_th_size;
extern const char l10n_vi[];
extern const std::size_t l10n_vi_size;
}  // namespace talpex::embedded

namespace talpex {
namespace {

struct TableSource {
  std::string_view language;
  std::string_view json;       // the embedded data
  std::string_view fallback;   // empty: must define every key
};

// Every language but zh_TW holds all keys itself, so a key missing from its
// data fails the load. zh_TW holds only the texts that differ from zh.
constexpr std::size_t kTableCount = 10;

// The order of the rows matters: forLanguage looks for a fall-back among the earlier rows. With
// zh_TW ahead of zh, no fall-back would be found and the load would fail on the first text zh_TW
// leaves out.
const std::array<TableSource, kTableCount>& sources() {
  static const std::array<TableSource, kTableCount> list = {{
      {"en", {embedded::l10n_en, embedded::l10n_en_size}, ""},
      {"zh", {embedded::l10n_zh, embedded::l10n_zh_size}, ""},
      {"zh_TW", {embedded::l10n_zh_TW, embedded::l10n_zh_TW_size}, "zh"},
      {"de", {embedded::l10n_de, embedded::l10n_de_size}, ""},
      {"es", {embedded::l10n_es, embedded::l10n_es_size}, ""},
      {"fr", {embedded::l10n_fr, embedded::l10n_fr_size}, ""},
      {"id", {embedded::l10n_id, embedded::l10n_id_size}, ""},
      {"ru", {embedded::l10n_ru, embedded::l10n_ru_size}, ""},
      {"th", {embedded::l10n_th, embedded::l10n_th_size}, ""},
      {"vi", {embedded::l10n_vi, embedded::l10n_vi_size}, ""},
  }};
  return list;
}

[[noreturn]] void fail(std::string_view language, std::string_view key, std::string_view why) {
  throw FormatError("Text table " + std::string(language) + ", key " + std::string(key) + ": " +
                    std::string(why));
}

// What the parsers need to resolve names and report errors. partNames runs parallel to
// Entry::parts: the index found here is the one append later uses there.
struct Context {
  std::string_view language;
  TextKey key;
  std::span<const ParamSpec> params;
  std::vector<std::string> partNames;  // names usable as {part} in the message body
};

// The result doubles as the index into the render arguments: for devicesUsage, "used" is 0 and
// "limit" is 1. An unknown name gives -1, the mark for "no parameter" in a Segment.
int paramIndex(const Context& cx, std::string_view name) {
  for (std::size_t i = 0; i < cx.params.size(); ++i) {
    if (cx.params[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// Splits a text into literals and places: "Sent to {address}." becomes the literal "Sent to ",
// parameter 0 and the literal ".". A parameter takes precedence over a part of the same name.
// There is no escape for "{", while a "}" outside a place is ordinary text.
TextTable::Template parseTemplate(const Context& cx, std::string_view text, bool allowParts) {
  TextTable::Template out;
  std::string literal;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '{') {
      literal.push_back(text[i++]);
      continue;
    }
    const std::size_t close = text.find('}', i);
    if (close == std::string_view::npos) fail(cx.language, text_keys::name(cx.key), "unclosed {");
    const std::string_view name = text.substr(i + 1, close - i - 1);
    TextTable::Segment place;
    place.param = paramIndex(cx, name);
    if (place.param < 0 && allowParts) {
      for (std::size_t p = 0; p < cx.partNames.size(); ++p) {
        if (cx.partNames[p] == name) place.part = static_cast<int>(p);
      }
    }
    if (place.param < 0 && place.part < 0) {
      fail(cx.language, text_keys::name(cx.key), "unknown place {" + std::string(name) + "}");
    }
    if (!literal.empty()) out.push_back({std::move(literal), -1, -1});
    // A moved-from string has an unspecified value, so it is cleared before the next literal is
    // gathered.
    literal.clear();
    out.push_back(std::move(place));
    i = close + 1;
  }
  if (!literal.empty()) out.push_back({std::move(literal), -1, -1});
  return out;
}

// Reads an object such as {"plural": "count", "one": "...", "other": "..."}. Members besides
// "plural" must be named after a plural category, so a misspelt form fails the load instead of
// being ignored.
TextTable::Choice parseChoice(const Context& cx, const Json& node) {
  const std::string_view key = text_keys::name(cx.key);
  TextTable::Choice choice;
  const Json* by = json_read::find(node, "plural");
  if (by == nullptr || !by->is_string()) fail(cx.language, key, "a choice needs \"plural\"");
  choice.param = paramIndex(cx, by->get<std::string>());
  if (choice.param < 0 || cx.params[static_cast<std::size_t>(choice.param)].kind != ParamKind::integer) {
    fail(cx.language, key, "\"plural\" must name an integer parameter");
  }
  for (const auto& [name, form] : node.items()) {
    if (name == "plural") continue;
    const auto category = plural_rules::fromName(name);
    if (!category || !form.is_string()) fail(cx.language, key, "bad form \"" + name + "\"");
    // Parts are not allowed inside a form. This keeps append from recursing further than from a
    // body into the form of one part.
    choice.forms[static_cast<std::size_t>(*category)] = parseTemplate(cx, form.get<std::string>(), false);
  }
  // choose falls back to this form without a check when the category of a number has none of its
  // own.
  if (!choice.forms[static_cast<std::size_t>(PluralCategory::other)]) {
    fail(cx.language, key, "a choice needs an \"other\" form");
  }
  return choice;
}

std::unique_ptr<TextTable::Entry> parseEntry(std::string_view language, TextKey key, const Json& node) {
  auto entry = std::make_unique<TextTable::Entry>();
  Context cx{language, key, text_keys::params(key), {}};
  // A fixed text is stored as it stands and not parsed, so braces in it stay literal.
  if (!text_keys::isMessage(key)) {
    if (!node.is_string()) fail(language, text_keys::name(key), "a fixed text must be a string");
    entry->fixed = node.get<std::string>();
    if (entry->fixed.empty()) fail(language, text_keys::name(key), "empty text");
    return entry;
  }
  if (node.is_string()) {
    entry->body = parseTemplate(cx, node.get<std::string>(), false);
  } else if (node.is_object() && node.contains("plural")) {
    entry->body = parseChoice(cx, node);
  } else if (node.is_object() && node.contains("text") && node["text"].is_string()) {
    // The parts are read before the text, because parseTemplate resolves {part} against the names
    // gathered here. Name and choice are pushed together to keep their indices equal.
    for (const auto& [name, part] : node.items()) {
      if (name == "text") continue;
      if (!part.is_object()) fail(language, text_keys::name(key), "bad part \"" + name + "\"");
      cx.partNames.push_back(name);
      entry->parts.push_back(parseChoice(cx, part));
    }
    entry->body = parseTemplate(cx, node["text"].get<std::string>(), true);
  } else {
    fail(language, text_keys::name(key), "a message must be a string or an object");
  }
  return entry;
}

void appendValue(std::string& out, const MessageArg& value) {
  if (const auto* text = std::get_if<std::string_view>(&value)) {
    out += *text;
    return;
  }
  // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room. It adds no grouping: 1234567 stays "1234567".
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, std::get<std::int64_t>(value)).ptr;
  out.append(digits, end);
}

// The argument at choice.param must hold an integer, or std::get throws. Example in Russian: 22
// ends in 2 and lies outside 12 to 14, so "few" is chosen; if the data has no such form, "other"
// is used.
const TextTable::Template& choose(const TextTable::Choice& choice, std::string_view language,
                                  std::span<const MessageArg> args) {
  const auto n = std::get<std::int64_t>(args[static_cast<std::size_t>(choice.param)]);
  const auto& form = choice.forms[static_cast<std::size_t>(plural_rules::cardinal(language, n))];
  return form ? *form : *choice.forms[static_cast<std::size_t>(PluralCategory::other)];
}

// A segment is one of three things, told apart by which index is not negative: an argument, a part
// whose form is chosen now, or otherwise a literal.
void append(std::string& out, const TextTable::Template& tpl, std::span<const MessageArg> args,
            const TextTable::Entry& entry, std::string_view language) {
  for (const auto& seg : tpl) {
    if (seg.param >= 0) {
      appendValue(out, args[static_cast<std::size_t>(seg.param)]);
    } else if (seg.part >= 0) {
      const auto& part = entry.parts[static_cast<std::size_t>(seg.part)];
      append(out, choose(part, language, args), args, entry, language);
    } else {
      out += seg.literal;
    }
  }
}

}  // namespace

// The fall-back is held as a plain pointer and must outlive this table. With one, keys may be
// missing here; without one, a missing key throws, which is what lets _find end its walk at an
// entry.
TextTable::TextTable(std::string language, std::string_view json, const TextTable* fallback)
    : _language(std::move(language)), _fallback(fallback) {
  if (!json.empty()) {
    const Json doc = json_read::parse(json);
    if (!doc.is_object()) fail(_language, "(all)", "the table must be a JSON object");
    for (const auto& [name, node] : doc.items()) {
      const auto key = text_keys::find(name);
      if (!key) fail(_language, name, "not a key of the catalogue");
      _entries[static_cast<std::size_t>(*key)] = parseEntry(_language, *key, node);
    }
  }
  if (_fallback == nullptr) {
    for (TextKey key : text_keys::all()) {
      if (!defines(key)) fail(_language, text_keys::name(key), "missing");
    }
  }
}

// Looks at this table's own entries and not at the fall-back's.
bool TextTable::defines(TextKey key) const { return _entries[static_cast<std::size_t>(key)] != nullptr; }

// Returns the table that holds the entry along with it, since render needs that table's language:
// a text zh_TW takes from zh is rendered by the rule for "zh".
std::pair<const TextTable::Entry*, const TextTable*> TextTable::_find(TextKey key) const {
  for (const TextTable* t = this; t != nullptr; t = t->_fallback) {
    if (const auto& e = t->_entries[static_cast<std::size_t>(key)]) return {e.get(), t};
  }
  // Unreachable: a table without fall-back defines every key.
  throw StateError("No text for " + std::string(text_keys::name(key)));
}

// Meant for fixed texts: for a message, parseEntry fills body and leaves fixed untouched. The
// reference lives as long as the table holding the entry.
const std::string& TextTable::fixedText(TextKey key) const { return _find(key).first->fixed; }

// args follow the order of text_keys::params and must cover the places used. A body
// "{used}/{limit}" with "2" and "5" gives "2/5".
std::string TextTable::render(TextKey key, std::span<const MessageArg> args) const {
  const auto [entry, holder] = _find(key);
  if (!text_keys::isMessage(key)) return entry->fixed;
  // Plural forms follow the rule of the language the text is written in.
  const std::string_view language = holder->_language;
  const Template& body = std::holds_alternative<Template>(entry->body)
                             ? std::get<Template>(entry->body)
                             : choose(std::get<Choice>(entry->body), language, args);
  std::string out;
  append(out, body, args, *entry, language);
  return out;
}

namespace text_table {

// The name must equal a row's language exactly: "zh_HK" or "zh-TW" throws StateError, so callers
// map a locale to a table name first.
const TextTable& forLanguage(std::string_view localeName) {
  // Each table is built on its first use, after the table it falls back to
  // (fall-backs come earlier in the list), and then kept: a start reads only
  // the tables of its language.
  static std::mutex guard;
  // Slots match the rows of sources(). Being held by pointer, a table keeps its address, which
  // returned references and fall-back pointers depend on.
  static std::array<std::unique_ptr<const TextTable>, kTableCount> tables;
  const auto& list = sources();
  // Held while building, so two threads cannot fill one slot. The recursion goes through build and
  // not forLanguage, so the mutex is not locked twice.
  const std::lock_guard lock(guard);
  const auto build = [&](std::size_t i, const auto& self) -> const TextTable& {
    if (!tables[i]) {
      const TextTable* fallback = nullptr;
      // For zh_TW in row 2, row 1 matches "zh" and is built first if its slot is still empty.
      for (std::size_t j = 0; j < i; ++j) {
        if (list[j].language == list[i].fallback) fallback = &self(j, self);
      }
      // If the constructor throws, the slot stays empty and the next call tries again.
      tables[i] = std::make_unique<const TextTable>(std::string(list[i].language), list[i].json, fallback);
    }
    return *tables[i];
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].language == localeName) return build(i, build);
  }
  throw StateError("No text table for " + std::string(localeName));
}

}  // namespace text_table
}  // namespace talpex
