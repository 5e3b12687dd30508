// What a pattern cannot match without: texts of which every match holds one,
// within the text it consumes or looks ahead at, so from the search's start
// on. A search over a line with none of them can be skipped. Found by reading
// the pattern; anything this does not understand gives no texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nolva::panes::viewer::highlight {

// The texts, or none when the pattern promises nothing this can see.
std::vector<std::string> required_literals(std::string_view source);

}  // namespace nolva::panes::viewer::highlight
