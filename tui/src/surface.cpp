// The frame surface: resize, diff, cursor and swap around one render.
#include "tui/surface.hpp"

#include <algorithm>
#include <cstring>

namespace tui {

IoResult<Surface> Surface::full_screen(Backend& backend) {
  auto size = backend.size();
  if (!size) return std::unexpected(size.error());
  return Surface(backend, Rect{0, 0, size->columns, size->rows});
}

Surface::Surface(Backend& backend, Rect area) : backend_(&backend), area_(area) {
  buffers_[0].resize(area);
  buffers_[1].resize(area);
  changes_.reserve(area.area());
}

void Surface::diff(const Buffer& prev, const Buffer& next, std::vector<ChangedCell>& out) {
  out.clear();
  const Rect a = next.area();
  if (prev.area() != a || a.is_empty()) return;
  // Most of a frame is as it was: a row, then a short run of cells, alike
  // as plain memory is passed over in one comparison.
  constexpr std::uint16_t kRun = 8;
  for (std::uint16_t y = 0; y < a.height; ++y) {
    const Cell* p = prev.content().data() + std::size_t(y) * a.width;
    const Cell* n = next.content().data() + std::size_t(y) * a.width;
    if (std::memcmp(p, n, a.width * sizeof(Cell)) == 0) continue;
    for (std::uint16_t x = 0; x < a.width;) {
      const std::uint16_t end = std::uint16_t(x + std::min<std::uint16_t>(kRun, std::uint16_t(a.width - x)));
      if (std::memcmp(p + x, n + x, (end - x) * sizeof(Cell)) == 0) {
        x = end;
        continue;
      }
      for (; x < end; ++x)
        if (!n[x].covered && !(n[x] == p[x])) out.push_back({std::uint16_t(a.x + x), std::uint16_t(a.y + y), &n[x]});
    }
  }
}

IoResult<> Surface::clear() {
  if (auto r = backend_->clear(ClearKind::All); !r) return r;
  // A blank that never equals a real cell, so every cell is written next.
  Cell stale;
  stale.set_symbol("");
  stale.covered = false;
  auto& prev = buffers_[1 - current_].content();
  std::fill(prev.begin(), prev.end(), stale);
  return {};
}

IoResult<> Surface::resize(Rect area) {
  area_ = area;
  buffers_[0].resize(area);
  buffers_[1].resize(area);
  changes_.reserve(area.area());
  return clear();
}

IoResult<> Surface::autoresize() {
  auto size = backend_->size();
  if (!size) return std::unexpected(size.error());
  if (size->columns == area_.width && size->rows == area_.height) return {};
  // Shrinking the width may leave wrapped remains; clear once more first.
  if (size->columns < area_.width)
    if (auto r = backend_->clear(ClearKind::All); !r) return r;
  return resize(Rect{area_.x, area_.y, size->columns, size->rows});
}

IoResult<> Surface::hide_cursor() {
  if (auto r = backend_->hide_cursor(); !r) return r;
  hidden_cursor_ = true;
  return {};
}

IoResult<> Surface::show_cursor() {
  if (auto r = backend_->show_cursor(); !r) return r;
  hidden_cursor_ = false;
  return {};
}

IoResult<> Surface::set_cursor(Position p) { return backend_->set_cursor(p); }

IoResult<> Surface::finish(std::optional<Position> cursor) {
  diff(previous(), current(), changes_);
  if (auto r = backend_->draw(changes_); !r) return r;
  changes_.clear();
  if (cursor) {
    if (auto r = show_cursor(); !r) return r;
    if (auto r = set_cursor(*cursor); !r) return r;
  } else {
    if (auto r = hide_cursor(); !r) return r;
  }
  current_ = 1 - current_;
  current().reset();
  return backend_->flush();
}

}  // namespace tui
