// A SAX handler builds the value so that depth and repeated keys are checked
// while parsing: nlohmann's own document parser keeps the last of a repeated
// key silently and knows no depth limit.
#include "json/strict_reader.hpp"

#include <fmt/format.h>

#include <exception>
#include <utility>
#include <vector>

#include "text.hpp"

namespace nolva::json {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Error descriptions quote a piece of the input; they stay one short line.
constexpr std::size_t kErrorColumns = 200;

class Builder {
 public:
  explicit Builder(RepeatedKeys repeated) : repeated_(repeated) {}

  Value take() { return std::move(root_); }
  const std::string& error() const { return error_; }

  bool null() { return put(Value(nullptr)); }
  bool boolean(bool v) { return put(Value(v)); }
  bool number_integer(Value::number_integer_t v) { return put(Value(v)); }
  bool number_unsigned(Value::number_unsigned_t v) { return put(Value(v)); }
  bool number_float(Value::number_float_t v, const Value::string_t&) { return put(Value(v)); }
  bool string(Value::string_t& v) { return put(Value(std::move(v))); }
  bool binary(Value::binary_t&) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) { return open(Value::object()); }
  bool start_array(std::size_t) { return open(Value::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Value::string_t& k) {
    Value& object = *open_.back();
    if (repeated_ == RepeatedKeys::Refuse && object.contains(k))
      return fail(fmt::format("the key \"{}\" is given twice in one object", k));
    // Map nodes do not move when siblings are added, so the slot stays valid
    // until its value arrives.
    slot_ = &object[std::move(k)];
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    std::string_view what = e.what();
    // Drop nlohmann's "[json.exception.parse_error.101] " tag.
    if (auto tag_end = what.find("] "); !what.empty() && what.front() == '[' && tag_end != what.npos)
      what.remove_prefix(tag_end + 2);
    return fail(std::string(what));
  }

 private:
  // Places a value where the parse stands and returns where it went.
  Value* place(Value&& v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Value& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    *slot_ = std::move(v);
    return slot_;
  }
  bool put(Value&& v) {
    place(std::move(v));
    return true;
  }
  bool open(Value&& container) {
    if (open_.size() >= kMaxDepth) return fail(fmt::format("the value nests deeper than {} levels", kMaxDepth));
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }
  bool fail(std::string text) {
    if (error_.empty()) error_ = std::move(text);
    return false;
  }

  RepeatedKeys repeated_;
  Value root_;
  std::vector<Value*> open_;
  Value* slot_ = nullptr;
  std::string error_;
};

}  // namespace

std::expected<Value, std::string> read_json(std::string_view text, const ReadLimits& limits) {
  if (text.size() > limits.max_bytes)
    return std::unexpected(
        fmt::format("the text is {} bytes long, more than the {} bytes nolva reads", text.size(), limits.max_bytes));
  if (text.starts_with(kByteOrderMark)) return std::unexpected(std::string("a byte-order mark stands before the value"));
  Builder builder(limits.repeated_keys);
  bool ok = false;
  try {
    ok = Value::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true, false);
  } catch (const std::exception& e) {
    return std::unexpected(fit_to_width(e.what(), kErrorColumns));
  }
  if (!ok) {
    std::string error = builder.error().empty() ? std::string("the text is not JSON") : builder.error();
    return std::unexpected(fit_to_width(error, kErrorColumns));
  }
  return builder.take();
}

std::string compact_json(const Value& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_string(std::string_view text) { return compact_json(Value(std::string(text))); }

}  // namespace nolva::json
