/*
 * Checks index_has_submodules against index files that real git writes in a temporary repository,
 * and against bytes that are not an index at all. Each case creates a repository in a given object
 * format, stages files, may insert a gitlink entry by hand, then runs extra git steps that rewrite
 * the index in another layout. The raw index bytes are then read back and compared with the
 * three-way answer: true or false for what the entries hold, nullopt when the answer cannot be
 * told. object_name_bytes turns the format name into the object name length the reader needs.
 */
#include "panes/git/index_submodules.hpp"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "repo_fixture.hpp"
#include "../../skip.hpp"

namespace nolva::panes::git {
namespace {

using testing::TempRepo;

// Reads the index whole in binary mode; if the file cannot be opened the result is an empty
// string.
std::string index_of(const TempRepo& repo) {
  std::ifstream in(repo.path() / ".git" / "index", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Indexes as git writes them, each way it lays entries out: the answer is
// what they hold, and none where the entries are not all in the file.
TEST(IndexHasSubmodules, ReadsEachLayoutGitWrites) {
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  struct Case {
    const char* what;
    const char* format;
    std::vector<std::vector<std::string>> steps;  // after a few files are added
    bool gitlink;
    std::optional<bool> expected;
  };
  const std::vector<Case> cases = {
      {"version 2", "sha1", {}, false, false},
      {"version 2, a submodule", "sha1", {}, true, true},
      {"version 3 (intent to add), a submodule", "sha1", {{"add", "-N", "later.txt"}}, true, true},
      {"version 4", "sha1", {{"update-index", "--index-version", "4"}}, false, false},
      {"version 4, a submodule", "sha1", {{"update-index", "--index-version", "4"}}, true, true},
      {"SHA-256, a submodule", "sha256", {}, true, true},
      {"SHA-256", "sha256", {}, false, false},
      {"split", "sha1", {{"update-index", "--split-index"}}, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempRepo repo;
    repo.git({"init", "-q", "--object-format=" + std::string(c.format)});
    for (const char* name : {"a.txt", "lib/deep/b.txt", "lib/deep/c.txt", "later.txt"}) repo.write(name, name);
    repo.git({"add", "a.txt", "lib"});
    if (c.gitlink) {
      // A gitlink needs an object name of the repository's length, 40 hex digits for sha1 and 64
      // for sha256; mode 160000 is what marks the entry as a submodule.
      const std::string oid(c.format == std::string("sha1") ? 40 : 64, '1');
      repo.git({"update-index", "--add", "--cacheinfo", "160000," + oid + ",lib/sub"});
    }
    // The steps run after the gitlink is added, so the version 4 and split rewrites must carry it.
    // With --split-index the entries are no longer all in this file, hence the nullopt.
    for (const auto& step : c.steps) repo.git(step);
    const auto bytes = object_name_bytes(c.format);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(index_has_submodules(index_of(repo), *bytes), c.expected);
  }
}

TEST(IndexHasSubmodules, BytesNotOfAnIndexTellNothing) {
  NOLVA_SKIP_WITHOUT_PROGRAM("git");
  TempRepo repo;
  repo.init();
  repo.write("a.txt", "a");
  repo.git({"add", "a.txt"});
  repo.git({"update-index", "--add", "--cacheinfo", "160000," + std::string(40, '1') + ",sub"});
  const std::string index = index_of(repo);
  // This proves the undamaged index answers true with 20-byte names, so each nullopt below comes
  // from the damage alone.
  ASSERT_EQ(index_has_submodules(index, 20), true);
  // Empty input, a bare signature, a file cut in half, a wrong signature and 100 zero bytes each
  // must be refused rather than read as having no submodules.
  for (const std::string& bytes : {std::string(), std::string("DIRC"), index.substr(0, index.size() / 2),
                                   "XXXX" + index.substr(4), std::string(100, '\0')})
    EXPECT_EQ(index_has_submodules(bytes, 20), std::nullopt) << bytes.size();
  EXPECT_EQ(object_name_bytes("sha3"), std::nullopt);
}

}  // namespace
}  // namespace nolva::panes::git
