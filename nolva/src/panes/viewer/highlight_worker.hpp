// Texts highlighted on a worker thread for a page built on the main one, so
// that a long or hostile file never holds a key while it is coloured: the
// page shows such a text plain until its highlighting arrives, then is built
// again with exactly what highlight_text gives. Small texts, up to
// kHighlightAtOnceBytes a page, are highlighted at once, so that a page that
// changes often does not blink plain. The worker takes only texts of the
// page last built, in the order the page asked for them.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "panes/viewer/highlight.hpp"

namespace nolva::panes::viewer {

inline constexpr std::size_t kHighlightAtOnceBytes = 8 * 1024;

class BackgroundHighlighter {
 public:
  BackgroundHighlighter();
  ~BackgroundHighlighter();
  BackgroundHighlighter(BackgroundHighlighter&&) noexcept;
  BackgroundHighlighter& operator=(BackgroundHighlighter&&) noexcept;

  // A page is about to be built: the texts the page before it asked for
  // are kept until it is built, so that those it asks for again are found,
  // done or not, and the worker begins none of the others meanwhile.
  void start_page();
  // The page is built: every text it did not ask for is dropped, done or
  // not, and the worker gives up the one it was highlighting for another
  // page, so that it turns to the page shown at once.
  void finish_page();

  // highlight_text(text, syntax, light) once it is made: at once for a
  // small text while the page's share lasts, else once the worker has made
  // it; until then none, and the text is queued (once) for the worker.
  std::shared_ptr<const HighlightedText> find(std::string_view text, Syntax syntax, bool light);

  // True once, when every text asked for is done and some arrived since the
  // last call: the page is to be built again.
  bool take_arrived();

  // Whether texts asked for are still being highlighted.
  bool busy() const;

  // For tests: a held worker starts no further text until let go.
  void hold(bool on);
  // For tests: a held worker highlights the next text it would take, and
  // this returns once it is done (at once when there is none).
  void let_one();
  // For tests: waits until every text asked for is done (the worker not held).
  void wait_until_done() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace nolva::panes::viewer
