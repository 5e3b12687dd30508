// What a pattern cannot match without: texts of which every match holds one,
// within the text it consumes or looks ahead at, so from the search's start
// on. A search over a line with none of them can be skipped. Found by reading
// the pattern; anything this does not understand gives no texts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nolva::panes::viewer::highlight {

// The texts, or none when the pattern promises nothing this can see.
std::vector<std::string> required_literals(std::string_view source);

// A pattern's required texts, looked for in one pass over a subject.
class RequiredTexts {
public:
  RequiredTexts() = default;
  explicit RequiredTexts(std::vector<std::string> texts);

  // Whether one of the texts starts at or after `start`; true without texts.
  bool possible_in(std::string_view subject, std::size_t start) const;

private:
  std::vector<std::string> texts_;
  std::array<std::uint64_t, 4> first_bytes_{};
};

}  // namespace nolva::panes::viewer::highlight
