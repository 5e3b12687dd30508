// An immutable stack whose copies share their frames: the parser's rule stack
// and the scope stack between lines. A copy costs one reference, so keeping a
// state per line costs only what each line pushed, however deep the nesting.
// Knows nothing of what it holds.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

namespace nolva::panes::viewer::highlight {

template <typename T>
class SharedStack {
public:
  SharedStack() = default;
  SharedStack(const SharedStack&) = default;
  SharedStack(SharedStack&& other) noexcept : top_(std::move(other.top_)) {}
  SharedStack& operator=(SharedStack other) noexcept {
    std::swap(top_, other.top_);
    return *this;
  }
  ~SharedStack() { release(std::move(top_)); }

  std::size_t size() const { return top_ ? top_->depth : 0; }
  bool empty() const { return top_ == nullptr; }

  // The values, outermost first.
  std::vector<T> values() const {
    std::vector<T> out(size());
    std::size_t i = out.size();
    for (const Node* n = top_.get(); n != nullptr; n = n->parent.get()) out[--i] = n->value;
    return out;
  }

  // Calls `f` on each value, innermost first.
  template <typename F>
  void for_each(F&& f) const {
    for (const Node* n = top_.get(); n != nullptr; n = n->parent.get()) f(n->value);
  }

  // The stack holding `values` (outermost first): frames this stack already
  // holds at the same depth with equal values are shared, the rest are new.
  SharedStack with_values(const std::vector<T>& values) const {
    std::vector<const std::shared_ptr<const Node>*> mine(size());
    std::size_t i = mine.size();
    for (const std::shared_ptr<const Node>* n = &top_; *n != nullptr; n = &(*n)->parent) mine[--i] = n;
    std::size_t keep = 0;
    while (keep < mine.size() && keep < values.size() && (*mine[keep])->value == values[keep]) ++keep;
    SharedStack out;
    if (keep > 0) out.top_ = *mine[keep - 1];
    for (std::size_t k = keep; k < values.size(); ++k)
      out.top_ = std::make_shared<const Node>(Node{values[k], std::move(out.top_), k + 1});
    return out;
  }

  // The frames `stacks` hold together, a frame they share counted once:
  // what keeping all of them costs.
  static std::size_t frames_held(std::span<const SharedStack> stacks) {
    std::unordered_set<const Node*> seen;
    for (const SharedStack& s : stacks)
      for (const Node* n = s.top_.get(); n != nullptr && seen.insert(n).second; n = n->parent.get()) {
      }
    return seen.size();
  }

  friend bool operator==(const SharedStack& a, const SharedStack& b) {
    if (a.size() != b.size()) return false;
    for (const Node *x = a.top_.get(), *y = b.top_.get(); x != y; x = x->parent.get(), y = y->parent.get())
      if (!(x->value == y->value)) return false;
    return true;
  }

private:
  struct Node {
    T value;
    std::shared_ptr<const Node> parent;
    std::size_t depth = 0;
  };

  // Frees a chain that only this stack holds one node at a time, so that a
  // deep stack does not recurse through every parent.
  static void release(std::shared_ptr<const Node> node) {
    while (node != nullptr && node.use_count() == 1) {
      std::shared_ptr<const Node> parent = node->parent;
      node.reset();
      node = std::move(parent);
    }
  }

  std::shared_ptr<const Node> top_;
};

}  // namespace nolva::panes::viewer::highlight
