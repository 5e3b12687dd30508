// The sequence diagram parser and the sequence entry: statements read into
// participants, messages, notes and blocks, and the words any picture must
// show. Drawing and listing live beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "panes/viewer/markdown_palette.hpp"
#include "tui/text.hpp"

namespace nolva::panes::viewer::mermaid::seq {

inline constexpr std::size_t kMaxParticipants = 128;
inline constexpr std::size_t kMaxCountedItems = 256;

enum class ArrowHead : std::uint8_t { Plain = 0, Filled = 1, Async = 2, Crossed = 3 };
enum class ActivationMark : std::uint8_t { Deactivate = 0, Activate = 1, NoMark = 2 };
enum class NotePosition : std::uint8_t { LeftOf = 0, RightOf = 1, Over = 2 };

struct Message {
  std::optional<std::uint64_t> number;
  std::string label;
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  bool dotted = false;
  bool both_ends = false;
  ArrowHead head = ArrowHead::Plain;
  ActivationMark mark = ActivationMark::NoMark;
  friend bool operator==(const Message&, const Message&) = default;
};

struct Note {
  std::string label;
  std::uint64_t first_participant = 0;
  std::uint64_t second_participant = 0;
  NotePosition position = NotePosition::Over;
  friend bool operator==(const Note&, const Note&) = default;
};

struct BlockStart {
  std::string keyword;
  std::string label;
  friend bool operator==(const BlockStart&, const BlockStart&) = default;
};

struct Divider {
  std::string keyword;
  std::string label;
  friend bool operator==(const Divider&, const Divider&) = default;
};

struct BlockEnd {
  friend bool operator==(const BlockEnd&, const BlockEnd&) = default;
};

struct Activation {
  std::uint64_t participant = 0;
  bool activate = true;
  friend bool operator==(const Activation&, const Activation&) = default;
};

using SequenceItem = std::variant<Message, Note, BlockStart, Divider, BlockEnd, Activation>;

struct SequenceDiagram {
  std::vector<std::string> participants;
  std::unordered_map<std::string, std::uint64_t> ids;
  std::vector<SequenceItem> items;
  std::optional<std::string> title;
};

// The body statements read into a diagram; none when the block cannot be
// drawn at all.
std::optional<SequenceDiagram> parse_sequence_diagram(const std::vector<std::string>& body);

// The participant named by `id` (declared when new; relabelled when an
// alias is given), or none when the id or the label is empty.
std::optional<std::uint64_t> declare_participant(SequenceDiagram& diagram, std::string_view id,
                                                 std::optional<std::string_view> alias);

// The text after a keyword that begins it (ASCII case-insensitive) and is
// followed by white space or nothing.
std::optional<std::string_view> note_position_rest(std::string_view text, std::string_view keyword);

// "<number>. <label>", "<number>." or the label.
std::string numbered_label(const Message& message);

// The words a picture or a listing of the diagram must show.
std::vector<std::string> required_words(const SequenceDiagram& diagram);

// The sequence entry: a picture, else a listing, else none.
std::optional<std::vector<tui::Line>> render_sequence_diagram(const std::vector<std::string>& body,
                                                              std::uint16_t width,
                                                              const MarkdownPalette& palette);

}  // namespace nolva::panes::viewer::mermaid::seq
