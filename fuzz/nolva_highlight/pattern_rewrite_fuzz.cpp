// Random patterns and subjects: the engine's own reading of a pattern (words
// factored into prefix trees, a search skipped for want of a required text)
// finds exactly what Oniguruma finds in the pattern as written.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "panes/viewer/highlight/regex.hpp"
#include "panes/viewer/highlight/required.hpp"

using namespace nolva::panes::viewer::highlight;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The pattern, a NUL, then the subject.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  if (nul == std::string_view::npos || nul > 512 || size - nul > 256) return 0;
  // Grammars are JSON, so their patterns are well-formed UTF-8.
  const std::string pattern = well_formed_utf8(input.substr(0, nul));
  const std::string subject = well_formed_utf8(input.substr(nul + 1));
  const Regex reference(pattern, true), engine(pattern);
  const RequiredTexts required(required_literals(pattern));
  for (std::size_t start = 0; start <= subject.size(); ++start) {
    Captures want, got;
    const auto w = reference.search(subject, start, true, true, want);
    const auto g = engine.search(subject, start, true, true, got);
    if (!w || !g) continue;  // a backtracking bound: either may give up first
    if (*w != *g || (*w && want.groups != got.groups)) {
      std::fprintf(stderr, "pattern %s finds differently from %zu\n", pattern.c_str(), start);
      std::abort();
    }
    if (*w && !required.possible_in(subject, start)) {
      std::fprintf(stderr, "pattern %s matched without a required text\n", pattern.c_str());
      std::abort();
    }
  }
  return 0;
}
