// A workspace and a drafts folder beside it in a scratch folder, with edit
// sessions opened on its files as the files view opens them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "disk/open.hpp"
#include "panes/viewer/edit/session.hpp"
#include "platform/process.hpp"
#include "sync/clock.hpp"
#include "../../../test_files.hpp"

namespace nolva::panes::viewer::testing {

namespace fs = std::filesystem;

using scratch::slurp;

inline void put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Runs a program to its end; false when it cannot be run or fails.
inline bool run(std::vector<std::string> args) {
  platform::ProcessSpec spec;
  spec.program = args.front();
  spec.args.assign(args.begin() + 1, args.end());
  auto out = platform::run_process(spec);
  return out && out->exit.success();
}

class EditFixture : public ::testing::Test {
 protected:
  EditFixture() {
    fs::create_directories(root_);
    root_ = fs::canonical(root_);
    drafts = scratch_.path() / "drafts";
  }

  const fs::path& root() const { return root_; }
  fs::path write(const std::string& relative, const std::string& bytes) {
    fs::path p = root_ / relative;
    fs::create_directories(p.parent_path());
    put(p, bytes);
    return p;
  }

  // A session on an existing file, as `e` on its page starts it.
  EditSession open(const std::string& relative) {
    auto opened = disk::open_for_edit(root_ / relative, root_);
    EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error().describe());
    return new_edit_session(start_from_opened(std::move(*opened)), drafts, clock);
  }

  // A session on a file that does not exist yet.
  EditSession open_new(const std::string& relative) {
    EditStart start;
    start.config = edit_buffer_config(editor::TabMode::Spaces, disk::LineEnding::Lf, false);
    start.given_path = root_ / relative;
    start.canonical = root_ / relative;
    return new_edit_session(std::move(start), drafts, clock);
  }

  static void type(EditSession& s, std::string_view text) {
    (void)editor::paste_as_edit(s.editor, text);
  }

  scratch::ScratchDir scratch_;
  fs::path root_ = scratch_.path() / "ws";
  std::optional<fs::path> drafts;
  sync::FakeClock clock;
};

}  // namespace nolva::panes::viewer::testing
