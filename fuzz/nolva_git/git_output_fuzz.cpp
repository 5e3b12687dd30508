// git's outputs are another program's bytes: the status, numstat and log
// parsers, and the drawing of the rows they give, take any input without a
// crash, and every drawn row fits its width.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "panes/git/parse.hpp"
#include "panes/git/rows.hpp"
#include "text.hpp"

using namespace nolva::panes::git;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks a width, past 200 columns too; the rest is the
  // output.
  std::size_t width = data[0];
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string text = decode_lossy(bytes);

  GitSnapshot snap = parse_git_status(text);
  snap.staged = parse_numstat(text);
  snap.unstaged = parse_numstat(text);
  snap.commits = parse_git_log_output(text);
  if (snap.commits.size() > 6) snap.commits.resize(6);

  GitState state{GitState::Kind::Ready, std::make_unique<GitSnapshot>(std::move(snap)), {}};
  std::vector<GitRow> rows;
  std::vector<std::size_t> selectable;
  build_status_rows(state, "/repo", rows, selectable);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    tui::Line line = draw_git_rows(rows[i], width, i % 2 == 0, 1'700'000'000);
    if (nolva::spans_width(line.spans) > width) std::abort();
  }
  return 0;
}
