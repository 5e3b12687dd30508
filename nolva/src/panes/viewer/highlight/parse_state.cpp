// Parsing one line with a grammar: the rule loop of TextMate grammars (first
// match wins, begin pushes, end pops, while checked at each line start), with
// guards against rules that match without advancing and a bound on steps.
#include "panes/viewer/highlight/parse_state.hpp"

#include <algorithm>
#include <optional>

#include "panes/viewer/highlight/grammar.hpp"

namespace nolva::panes::viewer::highlight {
namespace {

// A line may take this many matches, plus this many per byte, counting the
// matches inside captures; more is a runaway and the line is refused.
constexpr std::size_t kBaseSteps = 1024;
constexpr std::size_t kStepsPerByte = 16;
// Captures parsed with patterns may hold captures parsed with patterns, each
// level a nested call: past this depth the line is a runaway too, before a
// grammar whose capture takes its whole match again exhausts the stack.
constexpr std::size_t kMaxCaptureDepth = 64;

struct Work {
  int enter = -1;   // where the frame was entered on this line
  int anchor = -1;  // the anchor (\G) in force below the frame
};

// The scopes in force around a capture, which the grammar's injections see
// inside it: the first `frames` frames of the stack (the last without its
// content scope unless `last_content`), then the scope of the rule that
// matched when it is not on the stack.
struct Around {
  const std::vector<StackFrame>& stack;
  std::size_t frames;
  bool last_content = true;
  Scope matched = kNoScope;
};

class LineParser {
public:
  LineParser(const Grammar& g, std::string_view line, ScopeOps& ops)
      : g_(g), line_(line), ops_(ops), limit_(kBaseSteps + kStepsPerByte * line.size()),
        stamp_(g.next_stamp()) {}

  std::optional<ParseError> error;

  void push(std::size_t pos, Scope s) {
    for (Scope part : scope_parts(s)) ops_.push_back({pos, ScopeOp::Kind::Push, part, 1});
  }
  void pop(std::size_t pos, Scope s) {
    const auto n = scope_parts(s).size();
    if (n > 0) ops_.push_back({pos, ScopeOp::Kind::Pop, kNoScope, std::uint32_t(n)});
  }
  void pop_frame(std::size_t pos, const StackFrame& f) {
    pop(pos, f.content_scope);
    pop(pos, f.name_scope);
  }

  // Whether `regex` matches in subject starting in [pos, limit). Searches
  // run to the end of the line and are kept for the rest of it, and so is
  // where a pattern ruled out by its leading bytes could first begin.
  bool search(RegexId id, std::string_view subject, std::size_t pos, std::size_t limit, bool allow_a,
              bool allow_g, Captures& out) {
    const Regex& re = g_.regex(id);
    // With \A and \G ruled out a search gives the same answer from every
    // start up to its match, so one search serves the whole line.
    const bool cacheable = subject.size() == line_.size() && !(re.uses_a() && allow_a) &&
                           !(re.uses_g() && allow_g);
    std::size_t earliest = std::string_view::npos;
    bool known_earliest = false;
    if (cacheable) {
      const SearchSlot& s = g_.slot(id);
      if (s.stamp == stamp_ && s.from <= pos) {
        if (s.searched && (!s.found || std::size_t(s.captures.begin()) >= pos)) {
          if (!s.found || std::size_t(s.captures.begin()) >= limit) return false;
          out = s.captures;
          return true;
        }
        if (!s.searched && pos <= s.earliest) {
          // Nothing between here and there can start a match: no need to
          // look at those bytes again, for every step of a long line.
          if (s.earliest >= limit) return false;
          earliest = s.earliest;
          known_earliest = true;
        }
      }
    }
    // A pattern that cannot begin a match before the best found so far
    // cannot win here: it is neither searched nor compiled until it can.
    if (!known_earliest) {
      earliest = re.earliest_match(subject, pos, allow_a, allow_g);
      g_.counts().scanned_bytes += std::min(earliest, subject.size()) - std::min(pos, subject.size());
      if (cacheable) {
        SearchSlot& s = g_.slot(id);
        s.stamp = stamp_;
        s.from = pos;
        s.searched = earliest == std::string_view::npos;
        s.found = false;
        s.earliest = earliest;
      }
    }
    if (earliest >= limit) return false;
    ++g_.counts().searches;
    auto r = re.search(subject, pos, allow_a, allow_g, out);
    if (!r) {
      error = ParseError::RegexLimit;
      return false;
    }
    if (cacheable) {
      SearchSlot& s = g_.slot(id);
      s.stamp = stamp_;
      s.from = pos;
      s.searched = true;
      s.found = *r;
      if (*r) s.captures = out;
    }
    return *r && std::size_t(out.begin()) < limit;
  }

  RegexId end_regex(const StackFrame& f) {
    const Rule& r = g_.rule(f.rule);
    if (f.end_source.empty() || !r.end_has_back_references) return r.end;
    return g_.regex_for(f.end_source);
  }

  void captures(const CaptureList& list, const Captures& m, std::string_view subject,
                bool first_line, const Around& around) {
    if (list.empty()) return;
    std::vector<std::pair<int, Scope>> open;  // end, scope
    for (std::size_t i = 0; i < list.size() && i < m.groups.size() && !error; ++i) {
      if (!list[i]) continue;
      const auto [b, e] = m.groups[i];
      if (b < 0 || e <= b) continue;
      while (!open.empty() && open.back().first <= b) {
        pop(std::size_t(open.back().first), open.back().second);
        open.pop_back();
      }
      const CaptureRule& c = *list[i];
      const Scope name = c.name.resolve(line_, m);
      push(std::size_t(b), name);
      if (c.patterns != kNoRule) {
        // The capture's text is parsed on its own with the capture's patterns.
        const Scope content = c.content_name.resolve(line_, m);
        push(std::size_t(b), content);
        std::vector<StackFrame> stack{StackFrame{c.patterns, kNoScope, kNoScope, {}, false}};
        std::vector<Work> work{Work{b, -1}};
        // Injections see the scopes around the capture; only worked out for
        // a grammar that has injections.
        std::vector<Scope> outer;
        if (!g_.injections().empty()) {
          outer = prefix_;
          append_path(around.stack, around.frames, around.last_content, outer);
          for (Scope s : {around.matched, name, content})
            for (Scope part : scope_parts(s)) outer.push_back(part);
          std::swap(prefix_, outer);
        }
        if (++capture_depth_ > kMaxCaptureDepth)
          error = ParseError::Runaway;
        else
          tokenize(subject.substr(0, std::size_t(e)), std::size_t(b), stack, work, first_line && b == 0, -1);
        --capture_depth_;
        if (!g_.injections().empty()) std::swap(prefix_, outer);
        for (std::size_t k = stack.size(); k-- > 1;) pop_frame(std::size_t(e), stack[k]);
        pop(std::size_t(e), content);
        pop(std::size_t(e), name);
      } else {
        open.emplace_back(e, name);
      }
    }
    while (!open.empty()) {
      pop(std::size_t(open.back().first), open.back().second);
      open.pop_back();
    }
  }

  // Checks the while conditions of the open begin/while rules at the line
  // start; a failing one closes itself and everything above it.
  std::size_t check_while(std::vector<StackFrame>& stack, std::vector<Work>& work, int& anchor,
                          bool first_line) {
    std::size_t pos = 0;
    anchor = !stack.empty() && stack.back().begin_captured_eol ? 0 : -1;
    // The frames whose scopes stand in the operations so far. A condition
    // that takes text closes the frames above it and they open again after
    // it; they are opened only when something needs them, since the next
    // condition would close them again where they opened, and a text of
    // many nested quotes would cost the square of its depth on every line.
    std::size_t open = stack.size();
    auto open_to = [&](std::size_t n) {
      for (; open < n; ++open) {
        push(pos, stack[open].name_scope);
        push(pos, stack[open].content_scope);
      }
    };
    auto close_to = [&](std::size_t n) {
      for (; open > n; --open) pop_frame(pos, stack[open - 1]);
    };
    for (std::size_t i = 0; i < stack.size() && !error; ++i) {
      const Rule& r = g_.rule(stack[i].rule);
      if (r.kind != Rule::Kind::BeginWhile) continue;
      Captures m;
      const auto hit = g_.regex(end_regex(stack[i])).match_at(line_, pos, first_line && pos == 0, anchor == int(pos), m);
      if (!hit) {
        error = ParseError::RegexLimit;
        break;
      }
      if (*hit) {
        // The text the condition takes belongs to its rule, not to the
        // rules opened inside it: a quote's ">" is no part of its paragraph.
        // A condition that takes nothing has no captures to scope.
        if (std::size_t(m.end()) > pos) {
          open_to(i + 1);
          close_to(i + 1);
          captures(r.while_captures, m, line_, first_line, Around{stack, i + 1});
        }
        anchor = m.end();
        if (std::size_t(m.end()) > pos) pos = std::size_t(m.end());
        continue;
      }
      open_to(i);
      close_to(i);
      stack.resize(i);
      work.resize(i);
      break;
    }
    open_to(stack.size());
    return pos;
  }

  // The scopes of the first `frames` frames, outermost first.
  static void append_path(const std::vector<StackFrame>& stack, std::size_t frames, bool last_content,
                          std::vector<Scope>& out) {
    for (std::size_t i = 0; i < frames && i < stack.size(); ++i) {
      const StackFrame& f = stack[i];
      for (Scope part : scope_parts(f.name_scope)) out.push_back(part);
      if (i + 1 < frames || last_content)
        for (Scope part : scope_parts(f.content_scope)) out.push_back(part);
    }
  }

  // Whether each injection's selector holds for the scopes in force: those
  // around the capture being parsed, if any, then the stack's.
  const std::vector<char>& selected(const std::vector<StackFrame>& stack) {
    path_ = prefix_;
    append_path(stack, stack.size(), true, path_);
    if (selected_ == nullptr || path_ != selected_path_) {
      selected_ = &g_.injections_selected(path_);
      selected_path_ = path_;
    }
    return *selected_;
  }

  // Matches rules from pos on until the line ends or nothing matches, the
  // grammar's injections taking part where their selectors hold.
  void tokenize(std::string_view subject, std::size_t pos, std::vector<StackFrame>& stack,
                std::vector<Work>& work, bool first_line, int anchor = -1) {
    Captures best, found;
    while (!error && !stack.empty()) {
      const StackFrame& top = stack.back();
      const Rule& rule = g_.rule(top.rule);
      const bool allow_a = first_line && pos == 0;
      const bool allow_g = anchor == int(pos);
      RuleId best_rule = kNoRule;
      bool best_is_end = false;
      int best_at = -1;
      const bool full = stack.size() >= kMostOpenRules;
      auto consider = [&](RegexId re, RuleId r, bool is_end) {
        if (full && !is_end && g_.rule(r).kind != Rule::Kind::Match) return;
        const std::size_t limit = best_at < 0 ? subject.size() + 1 : std::size_t(best_at);
        if (search(re, subject, pos, limit, allow_a, allow_g, found)) {
          best_at = found.begin();
          std::swap(best, found);
          best_rule = r;
          best_is_end = is_end;
        }
      };
      const bool has_end = rule.kind == Rule::Kind::BeginEnd;
      const RegexId end = has_end ? end_regex(top) : kNoRegex;
      if (has_end && !rule.apply_end_pattern_last) consider(end, top.rule, true);
      for (const auto& [re, r] : g_.candidates(top.rule)) {
        if (best_at == int(pos) || error) break;
        consider(re, r, false);
      }
      if (has_end && rule.apply_end_pattern_last && best_at != int(pos) && !error)
        consider(end, top.rule, true);
      if (!g_.injections().empty() && !error) {
        // The grammar's injections: an earlier match wins, and on a tie
        // only an injection selected with "L:".
        const std::vector<char>& holds = selected(stack);
        int inj_at = -1, inj_priority = 0;
        RuleId inj_rule = kNoRule;
        Captures inj;
        for (std::size_t k = 0; k < holds.size(); ++k) {
          const Injection& injection = g_.injections()[k];
          if (inj_at == int(pos) || error || !holds[k]) continue;
          for (const auto& [re, r] : g_.candidates(injection.rule)) {
            if (full && g_.rule(r).kind != Rule::Kind::Match) continue;
            // Past the rules' own best match an injection cannot win.
            std::size_t limit = inj_at < 0 ? subject.size() + 1 : std::size_t(inj_at);
            if (best_at >= 0) limit = std::min(limit, std::size_t(best_at) + 1);
            if (search(re, subject, pos, limit, allow_a, allow_g, found)) {
              inj_at = found.begin();
              std::swap(inj, found);
              inj_rule = r;
              inj_priority = injection.selector.priority;
            }
            if (inj_at == int(pos) || error) break;
          }
        }
        if (inj_at >= 0 && (best_at < 0 || inj_at < best_at || (inj_at == best_at && inj_priority < 0))) {
          best_at = inj_at;
          std::swap(best, inj);
          best_rule = inj_rule;
          best_is_end = false;
        }
      }
      if (error || best_at < 0) return;
      if (++steps_ > limit_) {
        error = ParseError::Runaway;
        return;
      }

      const std::size_t mb = std::size_t(best.begin()), me = std::size_t(best.end());
      const bool advanced = me > pos;
      if (best_is_end) {
        const StackFrame popped = stack.back();
        const Work popped_work = work.back();
        pop(mb, popped.content_scope);
        captures(rule.end_captures, best, subject, first_line, Around{stack, stack.size(), false});
        pop(me, popped.name_scope);
        stack.pop_back();
        work.pop_back();
        anchor = popped_work.anchor;
        if (!advanced && popped_work.enter == int(pos)) {
          // Closed where it opened without moving on: stay inside it instead.
          push(me, popped.name_scope);
          push(me, popped.content_scope);
          stack.push_back(popped);
          work.push_back(popped_work);
          return;
        }
      } else {
        const Rule& r = g_.rule(best_rule);
        const Scope name = r.name.resolve(line_, best);
        push(mb, name);
        if (r.kind == Rule::Kind::Match) {
          captures(r.captures, best, subject, first_line, Around{stack, stack.size(), true, name});
          pop(me, name);
          if (!advanced) {
            // Neither advancing nor pushing: leave the innermost rule.
            if (stack.size() > 1) {
              pop_frame(me, stack.back());
              stack.pop_back();
              work.pop_back();
            }
            return;
          }
        } else {
          captures(r.begin_captures, best, subject, first_line, Around{stack, stack.size(), true, name});
          const Scope content = r.content_name.resolve(line_, best);
          push(me, content);
          StackFrame f{best_rule, name, content, {}, me == line_.size()};
          if (r.end_has_back_references)
            f.end_source = resolve_back_references(g_.regex(r.end).source(), line_, best);
          const int enter = int(pos);
          const bool repeats = !advanced && [&] {
            for (std::size_t k = stack.size(); k-- > 0 && work[k].enter == enter;)
              if (stack[k].rule == best_rule) return true;
            return false;
          }();
          if (repeats) {
            // The same rule again at the same place: undo it and stop here.
            pop(me, content);
            pop(me, name);
            return;
          }
          stack.push_back(std::move(f));
          work.push_back(Work{enter, anchor});
          anchor = int(me);
        }
      }
      if (me > pos) pos = me;
    }
  }

private:
  const Grammar& g_;
  std::string_view line_;
  ScopeOps& ops_;
  std::vector<Scope> path_;
  std::vector<Scope> prefix_;  // the scopes around the capture being parsed
  std::vector<Scope> selected_path_;
  const std::vector<char>* selected_ = nullptr;  // the grammar's answer for selected_path_
  std::size_t steps_ = 0;
  std::size_t capture_depth_ = 0;
  std::size_t limit_;
  std::uint64_t stamp_;
};

}  // namespace

std::expected<void, ParseError> parse_line(ParseState& state, std::string_view text, ScopeOps& ops) {
  if (!state.grammar) return std::unexpected(ParseError::NoGrammar);
  const std::string safe = well_formed_utf8(text);
  const std::string_view line = safe;
  const Grammar& g = *state.grammar;
  std::lock_guard lock(g.mutex());
  LineParser parser(g, line, ops);
  const bool first_line = state.first_line;
  // The line works on its own copy of the frames; the frames it leaves
  // alone stay shared with the state it started from.
  std::vector<StackFrame> stack = state.stack.values();
  if (stack.empty()) stack.push_back(StackFrame{g.root(), g.root_scope(), kNoScope, {}, false});
  if (first_line) {
    parser.push(0, stack.front().name_scope);
    state.first_line = false;
  }
  std::vector<Work> work(stack.size());
  int anchor = -1;
  const std::size_t pos = parser.check_while(stack, work, anchor, first_line);
  if (stack.empty()) {
    // Every frame closed, the grammar's own among them: start it again.
    stack.push_back(StackFrame{g.root(), g.root_scope(), kNoScope, {}, false});
    work.push_back(Work{});
    parser.push(pos, g.root_scope());
  }
  parser.tokenize(line, pos, stack, work, first_line, anchor);
  state.stack = state.stack.with_values(stack);
  if (parser.error) return std::unexpected(*parser.error);
  return {};
}

std::expected<ScopeOps, ParseError> parse_line(ParseState& state, std::string_view line) {
  ScopeOps ops;
  if (auto r = parse_line(state, line, ops); !r) return std::unexpected(r.error());
  return ops;
}

}  // namespace nolva::panes::viewer::highlight
