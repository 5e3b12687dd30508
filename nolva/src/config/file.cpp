// Mapping the TOML document onto `File`, with the reader's messages.
#include "config/file.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include <fmt/format.h>
#include <toml++/toml.h>
#include <utf8proc.h>

#include "config/nesting.hpp"
#include "debug_quote.hpp"

namespace nolva::config {

namespace {

using Keys = std::vector<std::string>;

std::string line_of(std::string_view text, std::size_t line) {
  // The reader counts columns after a byte-order mark, and shows none.
  std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  for (std::size_t n = 1; n < line; ++n) {
    auto nl = text.find('\n', start);
    if (nl == std::string_view::npos) return {};
    start = nl + 1;
  }
  auto end = text.find('\n', start);
  std::string out(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return out;
}

// Characters (UTF-8 scalars) in a text.
std::size_t char_count(std::string_view s) {
  return std::size_t(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The first `chars` characters of `text`, and the rest.
std::pair<std::string_view, std::string_view> split_at_char(std::string_view text, std::size_t chars) {
  std::size_t byte = 0;
  for (std::size_t n = 0; byte < text.size() && n < chars; ++n) {
    ++byte;
    while (byte < text.size() && (static_cast<unsigned char>(text[byte]) & 0xC0) == 0x80) ++byte;
  }
  return {text.substr(0, byte), text.substr(byte)};
}

// The reader quotes a word it met as it was, up to and with the line break
// that ended it ("saw 'tru\n'"): the report keeps the quote on its line.
std::string one_line_description(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\n' && c != '\r') out += c;
  return out;
}

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> words) {
  std::string out;
  if (words.size() == 2) return fmt::format("`{}` or `{}`", words[0], words[1]);
  for (std::size_t i = 0; i < words.size(); ++i) out += fmt::format("{}`{}`", i ? ", " : "", words[i]);
  return words.size() > 2 ? "one of " + out : out;
}

// What was found, in the reader's words.
std::string found_text(const toml::node& n) {
  if (auto s = n.as_string()) return "string " + debug_quoted(s->get());
  if (auto i = n.as_integer()) return fmt::format("integer `{}`", i->get());
  if (auto f = n.as_floating_point()) {
    auto t = fmt::format("{}", f->get());
    if (t.find_first_of(".eEna") == std::string::npos) t += ".0";
    return fmt::format("floating point `{}`", t);
  }
  if (auto b = n.as_boolean()) return fmt::format("boolean `{}`", b->get());
  if (n.is_array()) return "sequence";
  if (n.is_table()) return "map";
  return "datetime";
}

// The document reader: walks the parsed tree in the order of the text and
// stops at the first error.
class Mapper {
 public:
  explicit Mapper(std::string_view text) : text_(text) {}

  ReaderError error_at(const toml::source_region& region, std::string message, const Keys& keys) const {
    ReaderError e{std::move(message), std::nullopt, keys, {}};
    if (region.begin.line == 0) return e;
    Place p{region.begin.line, region.begin.column, 1};
    e.line_text = line_of(text_, p.line);
    const std::size_t line_chars = char_count(e.line_text);
    if (region.end.line == region.begin.line && region.end.column > region.begin.column)
      p.span = region.end.column - region.begin.column;
    else
      p.span = line_chars + 1 - std::min(line_chars + 1, p.column);
    // The reader places what it meets at a line's end past that line's last
    // character; the caret stays under the line.
    if (line_chars > 0 && p.column > line_chars) {
      p.column = line_chars;
      p.span = 1;
    }
    e.place = p;
    return e;
  }

  ReaderError invalid_type(const toml::node& n, std::string_view wanted, const Keys& keys) const {
    return error_at(n.source(), fmt::format("invalid type: {}, expected {}", found_text(n), wanted), keys);
  }

  // The entries of a table in the order they were written.
  static std::vector<std::pair<const toml::key*, const toml::node*>> in_text_order(const toml::table& t) {
    std::vector<std::pair<const toml::key*, const toml::node*>> out;
    for (const auto& [k, v] : t) out.emplace_back(&k, &v);
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      const auto& x = a.first->source().begin;
      const auto& y = b.first->source().begin;
      return x.line != y.line ? x.line < y.line : x.column < y.column;
    });
    return out;
  }

  template <typename E>
  std::expected<E, ReaderError> enumerated(const toml::node& n, std::span<const std::string_view> words,
                                           const Keys& keys) const {
    auto pick = [&](std::string_view word, const toml::source_region& where) -> std::expected<E, ReaderError> {
      for (std::size_t i = 0; i < words.size(); ++i)
        if (words[i] == word) return static_cast<E>(i);
      return std::unexpected(
          error_at(where, fmt::format("unknown variant `{}`, expected {}", word, one_of(words)), keys));
    };
    if (auto s = n.as_string()) return pick(s->get(), n.source());
    if (auto t = n.as_table()) {
      if (t->empty()) return std::unexpected(error_at(n.source(), "wanted exactly 1 element, found 0 elements", keys));
      if (t->size() > 1)
        return std::unexpected(error_at(n.source(), "wanted exactly 1 element, more than 1 element", keys));
      auto first = t->begin();  // the iterator owns the pair it yields
      const auto& [k, v] = *first;
      auto chosen = pick(k.str(), k.source());
      if (!chosen) return chosen;
      const bool empty = (v.is_table() && v.as_table()->empty()) || (v.is_array() && v.as_array()->empty());
      if (!empty) return std::unexpected(invalid_type(v, "unit variant", keys));
      return chosen;
    }
    return std::unexpected(error_at(n.source(), "wanted string or table", keys));
  }

  // One look setting by its position in `Wanted`.
  std::optional<ReaderError> setting(std::size_t index, const toml::node& n, Wanted& w, const Keys& keys) const {
    static constexpr std::array<std::string_view, 6> views{"git", "files", "shell", "queue", "pad", "ask"};
    static constexpr std::array<std::string_view, 2> sides{"left", "right"};
    static constexpr std::array<std::string_view, 2> themes{"dark", "light"};
    static constexpr std::array<std::string_view, 3> layouts{"auto", "one-column", "two-columns"};
    auto store = [](auto& field, auto result) -> std::optional<ReaderError> {
      if (!result) return result.error();
      field = *result;
      return std::nullopt;
    };
    switch (index) {
      case 0: return store(w.view, enumerated<View>(n, views, keys));
      case 1: return store(w.focus, enumerated<Side>(n, sides, keys));
      case 2:
        if (auto b = n.as_boolean()) {
          w.zoom = b->get();
          return std::nullopt;
        }
        return invalid_type(n, "a boolean", keys);
      case 3: return store(w.theme, enumerated<Theme>(n, themes, keys));
      default: return store(w.agent_layout, enumerated<AgentLayout>(n, layouts, keys));
    }
  }

  std::optional<ReaderError> host(const toml::node& n, Wire& wire, const Keys& keys) const {
    if (auto s = n.as_string()) {
      wire.host = s->get();
      return std::nullopt;
    }
    return invalid_type(n, "a string", keys);
  }

  std::optional<ReaderError> args(const toml::node& n, Wire& wire, const Keys& keys) const {
    auto a = n.as_array();
    if (!a) return invalid_type(n, "a sequence", keys);
    for (const auto& e : *a) {
      auto s = e.as_string();
      if (!s) return invalid_type(e, "a string", keys);
      wire.args.push_back(s->get());
    }
    return std::nullopt;
  }

  // A record read from a table (by key) or an array (by position). Fields
  // are named in record order; `required` fields must be present, fields
  // that may be missing in the array form are `defaulted`.
  struct Shape {
    std::string_view record;  // "Wanted", "Wire"
    std::span<const std::string_view> fields;
    std::size_t required_prefix;  // leading fields that are required in a table
  };

  template <typename Record, typename SetField>
  std::expected<Record, ReaderError> record(const toml::node& n, const Shape& shape, const Keys& keys,
                                            SetField set_field, std::optional<std::size_t> defaulted) const {
    Record r{};
    if (auto a = n.as_array()) {
      for (std::size_t i = 0; i < shape.fields.size(); ++i) {
        if (i >= a->size()) {
          if (defaulted && i == *defaulted) continue;
          return std::unexpected(error_at(
              n.source(),
              fmt::format("invalid length {}, expected struct {} with {} elements", i, shape.record,
                          shape.fields.size()),
              keys));
        }
        if (auto e = set_field(i, (*a)[i], r, keys)) return std::unexpected(*e);
      }
      return r;
    }
    auto t = n.as_table();
    if (!t) return std::unexpected(invalid_type(n, fmt::format("struct {}", shape.record), keys));
    std::vector<bool> seen(shape.fields.size(), false);
    for (const auto& [k, v] : in_text_order(*t)) {
      auto at = std::find(shape.fields.begin(), shape.fields.end(), k->str());
      Keys inner = keys;
      inner.emplace_back(k->str());
      if (at == shape.fields.end())
        return std::unexpected(error_at(
            k->source(), fmt::format("unknown field `{}`, expected {}", k->str(), one_of(shape.fields)), inner));
      auto i = std::size_t(at - shape.fields.begin());
      seen[i] = true;
      if (auto e = set_field(i, *v, r, inner)) return std::unexpected(*e);
    }
    for (std::size_t i = 0; i < shape.required_prefix; ++i)
      if (!seen[i])
        return std::unexpected(error_at(n.source(), fmt::format("missing field `{}`", shape.fields[i]), keys));
    return r;
  }

  std::expected<Wanted, ReaderError> wanted(const toml::node& n, const Keys& keys) const {
    static constexpr std::array<std::string_view, 5> fields{"view", "focus", "zoom", "theme", "agent-layout"};
    return record<Wanted>(
        n, Shape{"Wanted", fields, 0}, keys,
        [this](std::size_t i, const toml::node& v, Wanted& w, const Keys& k) { return setting(i, v, w, k); },
        std::nullopt);
  }

  std::expected<Wire, ReaderError> wire(const toml::node& n, const Keys& keys) const {
    static constexpr std::array<std::string_view, 7> fields{"host", "args", "view", "focus",
                                                            "zoom", "theme", "agent-layout"};
    return record<Wire>(
        n, Shape{"Wire", fields, 1}, keys,
        [this](std::size_t i, const toml::node& v, Wire& w, const Keys& k) -> std::optional<ReaderError> {
          if (i == 0) return host(v, w, k);
          if (i == 1) return args(v, w, k);
          return setting(i - 2, v, w.look, k);
        },
        std::size_t(1));
  }

  std::expected<File, ReaderError> file(const toml::table& doc) const {
    static constexpr std::array<std::string_view, 2> top{"defaults", "preset"};
    File f;
    for (const auto& [k, v] : in_text_order(doc)) {
      Keys keys{std::string(k->str())};
      if (k->str() == "defaults") {
        auto w = wanted(*v, keys);
        if (!w) return std::unexpected(w.error());
        f.defaults = *w;
      } else if (k->str() == "preset") {
        auto presets = v->as_table();
        if (!presets) return std::unexpected(invalid_type(*v, "a map", keys));
        for (const auto& [pk, pv] : in_text_order(*presets)) {
          Keys inner{"preset", std::string(pk->str())};
          auto w = wire(*pv, inner);
          if (!w) return std::unexpected(w.error());
          f.preset.emplace(std::string(pk->str()), std::move(*w));
        }
      } else {
        return std::unexpected(error_at(
            k->source(), fmt::format("unknown field `{}`, expected {}", k->str(), one_of(top)), keys));
      }
    }
    return f;
  }

  // A parse error of the reader; a key defined twice is "duplicate key",
  // placed on the key.
  // An error found in the text before the library reads it, placed on the
  // `length` bytes from byte `offset`.
  ReaderError error_at_byte(std::string message, std::size_t offset, std::size_t length) const {
    ReaderError e{std::move(message), std::nullopt, {}, {}};
    std::size_t line_start = 0, line = 1;
    for (auto nl = text_.find('\n'); nl != std::string_view::npos && nl < offset; nl = text_.find('\n', nl + 1)) {
      line_start = nl + 1;
      ++line;
    }
    // Columns count after a byte-order mark, as the library's do.
    const std::size_t from = line == 1 && text_.starts_with("\xEF\xBB\xBF") ? 3 : line_start;
    const std::size_t column = char_count(text_.substr(from, offset - std::min(offset, from))) + 1;
    e.line_text = line_of(text_, line);
    e.place = Place{line, column, std::max<std::size_t>(1, char_count(text_.substr(offset, length)))};
    return e;
  }

  // A text nested past `kMaxNesting`, placed on the part or value that goes
  // past the bound.
  ReaderError too_deep(const TooDeep& deep) const {
    return error_at_byte("recursion limit exceeded", deep.offset, deep.length);
  }

  // A byte that is no part of UTF-8, placed like any other error.
  std::optional<ReaderError> not_utf8() const {
    for (std::size_t i = 0; i < text_.size();) {
      utf8proc_int32_t cp = 0;
      const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text_.data() + i),
                                      utf8proc_ssize_t(text_.size() - i), &cp);
      if (n <= 0) return error_at_byte("stream did not contain valid UTF-8", i, 1);
      i += std::size_t(n);
    }
    return std::nullopt;
  }

  ReaderError parse_error(const toml::parse_error& err) const {
    std::string description = one_line_description(err.description());
    auto region = err.source();
    ReaderError e = error_at(region, description, {});
    constexpr std::string_view redefine = "cannot redefine existing";
    if (description.find(redefine) == std::string::npos) return e;
    e.message = "duplicate key";
    auto open = description.find('\'');
    auto close = open == std::string::npos ? open : description.find('\'', open + 1);
    if (close == std::string::npos || !e.place) return e;
    std::string name = description.substr(open + 1, close - open - 1);
    // Byte offset of the error's column in the line, then the nearest
    // occurrence of the key's text: before it (a key = value), else after
    // it (a table header).
    const std::size_t chars_before = e.place->column - std::min<std::size_t>(e.place->column, 1);
    const std::size_t byte = split_at_char(e.line_text, chars_before).first.size();
    auto at = byte == 0 ? std::string::npos : e.line_text.rfind(name, byte - 1);
    if (at == std::string::npos) at = e.line_text.find(name, byte);
    if (at == std::string::npos) return e;
    e.place->column = char_count(std::string_view(e.line_text).substr(0, at)) + 1;
    e.place->span = std::max<std::size_t>(1, char_count(name));
    return e;
  }

 private:
  std::string_view text_;
};

}  // namespace

std::string ReaderError::describe() const {
  // The file's own text, its words and keys in the message included, is
  // shown escaped: a control character in it must not act on the terminal.
  std::string out;
  if (place) {
    const std::string line_no = std::to_string(place->line);
    const std::string gutter(line_no.size() + 1, ' ');
    const std::size_t line_chars = char_count(line_text);
    const std::size_t room = line_chars + 1 > place->column ? line_chars + 1 - place->column : 0;
    const std::size_t carets = std::max<std::size_t>(1, std::min(place->span, room));
    // The carets stand under the escaped characters they point at.
    const std::size_t chars_before = place->column - std::min<std::size_t>(place->column, 1);
    const auto [before, from] = split_at_char(line_text, chars_before);
    const std::string_view under = split_at_char(from, carets).first;
    const std::size_t shown_column = char_count(debug_escaped(before)) + 1 + (chars_before - char_count(before));
    const std::size_t shown_carets = std::max(carets, char_count(debug_escaped(under)));
    out += fmt::format("TOML parse error at line {}, column {}\n", place->line, place->column);
    out += gutter + "|\n";
    out += fmt::format("{} | {}\n", line_no, debug_escaped(line_text));
    out += gutter + "|" + std::string(shown_column, ' ') + std::string(shown_carets, '^') + "\n";
    out += debug_escaped(message) + "\n";
    return out;
  }
  out += debug_escaped(message) + "\n";
  if (!keys.empty()) {
    std::string dotted;
    for (std::size_t i = 0; i < keys.size(); ++i) dotted += (i ? "." : "") + keys[i];
    out += fmt::format("in `{}`\n", debug_escaped(dotted));
  }
  return out;
}

std::expected<File, ReaderError> parse_config_file(std::string_view text) {
  Mapper mapper(text);
  if (auto bad = mapper.not_utf8()) return std::unexpected(*bad);
  if (auto deep = find_too_deep(text)) return std::unexpected(mapper.too_deep(*deep));
  toml::table doc;
  try {
    doc = toml::parse(text);
  } catch (const toml::parse_error& err) {
    return std::unexpected(mapper.parse_error(err));
  }
  return mapper.file(doc);
}

}  // namespace nolva::config
