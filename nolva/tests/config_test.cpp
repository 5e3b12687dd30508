/*
 * Checks how nolva turns config text or a config file into presets and defaults, and the exact
 * wording of every refusal. `config_from_text` parses, validates and orders presets, recording the
 * given path. `load_config_from` and `load_config` first decide whether there is a readable
 * regular file at all, treating an absent file or folder as an empty config with no path. Every
 * refusal begins with the same header naming the file. Reader, encoding and file-kind failures end
 * with a shared explanation; preset-rule refusals carry only their own reason.
 */
#include "config.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/host.hpp"
#include "platform/path_text.hpp"
#include "skip.hpp"
#include "test_files.hpp"

namespace nolva {
namespace {

const std::filesystem::path kFile = "/home/u/.config/nolva/nolva.toml";

// Every expected refusal starts with this prefix, so the cases below compare only what follows it.
std::string refusal_head() { return "nolva refused its config file:\n  " + kFile.string() + "\n\n"; }

// Appended after parse, UTF-8, size and file-kind failures, never after a preset-rule refusal,
// which ends with its own reason instead.
constexpr const char* kReasonA =
    "A config file that is there and cannot be read is refused rather than ignored: it names the programs `+` "
    "can start, so carrying on would mean starting something other than what it asks for. Fix it or move it "
    "aside — having no config file at all is an ordinary state.";

// Names and hosts are trimmed but `args` entries keep their blanks, and `[defaults]` is read
// alongside the presets.
TEST(ConfigFromText, AcceptsTrimsAndOrdersPresets) {
  auto got = config_from_text("[preset.\" b \"]\nhost = \" codex \"\nargs = [\" x \"]\n[preset.a]\nhost = \"y\"\n"
                              "[defaults]\ntheme = \"light\"\n",
                              kFile);
  ASSERT_TRUE(got.has_value()) << got.error();
  ASSERT_EQ(got->presets.size(), 2u);
  // Keys sort before trimming: the leading blank comes first.
  EXPECT_EQ(got->presets[0].name, "b");
  EXPECT_EQ(got->presets[0].host, "codex");
  EXPECT_EQ(got->presets[0].args, (std::vector<std::string>{" x "}));
  EXPECT_EQ(got->presets[1].name, "a");
  EXPECT_EQ(got->path, kFile);
  EXPECT_EQ(got->defaults.theme, Theme::Light);

  // Empty text is a valid, empty config, yet the path is still recorded, unlike a missing file,
  // which leaves `path` empty.
  auto empty = config_from_text("", kFile);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->presets.empty());
  EXPECT_EQ(empty->path, kFile);
}

TEST(ConfigFromText, RefusesFaultyPresetsWithTheirMessages) {
  struct Case { const char* what; const char* text; std::string reason; };
  const std::string builtin_head =
      "`[preset.Claude]` takes the name of an agent nolva already knows, so `+Claude` would mean two things and "
      "one of them would be unreachable with nothing on screen saying why. ";
  // Only the first refusal is reported. In the last case `[preset.help]` sorts before
  // `[preset.zed]`, so its reserved-word refusal wins over zed's blank host. In "same name after
  // trimming", `" w"` and `w` both become `w`, hence the doubled name in the message.
  const Case cases[] = {
      {"blank name", "[preset.\"  \"]\nhost = \"x\"\n",
       "a preset with a blank name is one nothing can select: a `+` with nothing behind it is refused, so there "
       "would be no way to type it. Give it a name or delete it."},
      {"built-in name, nothing else", "[preset.Claude]\nhost = \"claude\"\n",
       builtin_head +
           "Its `host` is `Claude` as well, and `Claude` is built into nolva now, so this preset has nothing left "
           "to add: delete it, and `+Claude` starts `Claude` without it."},
      {"built-in name, empty args count as nothing", "[preset.codex]\nhost = \"codex\"\nargs = []\n",
       "`[preset.codex]` takes the name of an agent nolva already knows, so `+codex` would mean two things and "
       "one of them would be unreachable with nothing on screen saying why. Its `host` is `codex` as well, and "
       "`codex` is built into nolva now, so this preset has nothing left to add: delete it, and `+codex` starts "
       "`codex` without it."},
      {"built-in name that sets more", "[preset.codex]\nhost = \"codex\"\nzoom = true\n",
       "`[preset.codex]` takes the name of an agent nolva already knows, so `+codex` would mean two things and "
       "one of them would be unreachable with nothing on screen saying why. Its `host` is `codex` as well, and "
       "`codex` is built into nolva now, so `+codex` starts it without this preset. To keep what else the preset "
       "sets, rename it to `[preset.my-codex]` and leave `host = \"codex\"` as it is."},
      {"built-in name, other host", "[preset.drovan]\nhost = \"other\"\n",
       "`[preset.drovan]` takes the name of an agent nolva already knows, so `+drovan` would mean two things and "
       "one of them would be unreachable with nothing on screen saying why. Rename the preset — "
       "`[preset.my-drovan]` — and leave its `host` line as it is."},
      {"help or version", "[preset.Version]\nhost = \"x\"\n",
       "`[preset.Version]` takes one of nolva's own two words, so `+Version` would never reach it: `+help` and "
       "`+version` are answered before the table is consulted at all. Rename the preset."},
      {"same name in two cases", "[preset.work]\nhost = \"x\"\n[preset.Work]\nhost = \"y\"\n",
       "`[preset.Work]` and `[preset.work]` are two presets nolva cannot tell apart: a name behind a `+` is "
       "matched without regard to case, exactly as `nolva +Claude` and `nolva +claude` are one request. Rename "
       "one of them."},
      {"same name after trimming", "[preset.\" w\"]\nhost = \"x\"\n[preset.w]\nhost = \"y\"\n",
       "`[preset.w]` and `[preset.w]` are two presets nolva cannot tell apart: a name behind a `+` is matched "
       "without regard to case, exactly as `nolva +Claude` and `nolva +claude` are one request. Rename one of "
       "them."},
      {"blank host", "[preset.w]\nhost = \"   \"\n",
       "`[preset.w]` has a blank `host`, which names nothing to start. `host` is one of the agents nolva knows — "
       "`claude` or `copilot` or `codex` or `drovan` — or any program on PATH, spelled as you would type it "
       "after a `+`."},
      {"only the first faulty preset", "[preset.zed]\nhost = \"\"\n[preset.help]\nhost = \"x\"\n",
       "`[preset.help]` takes one of nolva's own two words, so `+help` would never reach it: `+help` and "
       "`+version` are answered before the table is consulted at all. Rename the preset."},
  };
  for (const auto& c : cases) {
    auto got = config_from_text(c.text, kFile);
    ASSERT_FALSE(got.has_value()) << c.what;
    // Exact equality: a preset refusal ends at its reason, with no `kReasonA` after it.
    EXPECT_EQ(got.error(), refusal_head() + c.reason) << c.what;
  }
}

// The column points at the offending byte, and the caret row is as wide as its `\xff`-style
// escape, four characters per byte. In the third case the byte-order mark is consumed, so `\x80`
// is reported at column 1.
TEST(ConfigFromText, ReaderAndEncodingFailuresCarryReasonA) {
  // A byte that is no part of UTF-8 is placed like every other error: a
  // stray byte, a sequence cut short, one past a byte-order mark.
  struct Case {
    std::string text;
    std::string report;
  } cases[] = {
      {"a = \xFF\n", "line 1, column 5\n  |\n1 | a = \\xff\n  |     ^^^^\n"},
      {"[defaults]\nview = \"é\xE2\x82\"\n",
       "line 2, column 10\n  |\n2 | view = \"é\\xe2\\x82\"\n  |          ^^^^^^^^\n"},
      {"\xEF\xBB\xBF\x80", "line 1, column 1\n  |\n1 | \\x80\n  | ^^^^\n"},
  };
  // Each report is followed by a blank pair of lines and then `kReasonA`, the same tail as a type
  // error.
  for (const auto& c : cases)
    EXPECT_EQ(config_from_text(c.text, kFile).error(),
              refusal_head() + "TOML parse error at " + c.report + "stream did not contain valid UTF-8\n\n\n" + kReasonA)
        << c.text;
  // A value of the wrong type in `[defaults]` is refused like malformed text, with the caret under
  // the value's single character.
  EXPECT_EQ(config_from_text("[defaults]\nzoom = 1\n", kFile).error(),
            refusal_head() +
                "TOML parse error at line 2, column 8\n  |\n2 | zoom = 1\n  |        ^\n"
                "invalid type: integer `1`, expected a boolean\n\n\n" +
                kReasonA);
  // A host that is not installed loads without complaint.
  EXPECT_TRUE(config_from_text("[preset.w]\nhost = \"no-such-program-anywhere\"\n", kFile).has_value());
}

// A missing file and a file in a missing folder are both the ordinary empty state: no presets and
// no recorded path.
TEST(LoadConfigFrom, MissingFolderOrFileIsTheEmptyConfig) {
  scratch::ScratchDir dir;
  for (const auto& missing : {dir.path() / "nolva.toml", dir.path() / "no-folder" / "nolva.toml"}) {
    auto got = load_config_from(missing);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(got->presets.empty());
    EXPECT_FALSE(got->path.has_value());
  }
  // Having no config location at all behaves the same as a missing file.
  auto none = load_config_from(std::nullopt);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->path.has_value());

  auto file = dir.write("nolva.toml", "[preset.w]\nhost = \"x\"\n");
  // Once a file is actually read, its path is recorded, as `config_from_text` does.
  auto read = load_config_from(file);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->path, file);

  // A folder where the file should be cannot be read: refused, not ignored.
  std::filesystem::create_directories(dir.path() / "d" / "nolva.toml");
  // Exists but is a directory, so the open fails with an OS error rather than being taken as
  // absent.
  auto unreadable = load_config_from(dir.path() / "d" / "nolva.toml");
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_TRUE(unreadable.error().starts_with("nolva refused its config file:\n  " +
                                             (dir.path() / "d" / "nolva.toml").string() + "\n\n"));
  // Opening a folder to read: EISDIR on POSIX, ERROR_ACCESS_DENIED on Windows.
  const int folder_error = platform::host_is_windows() ? 5 : 21;
  EXPECT_TRUE(unreadable.error().ends_with("(os error " + std::to_string(folder_error) + ")\n\n" + std::string(kReasonA)))
      << unreadable.error();
}

// A named pipe in the file's place is refused at once; nolva does not wait
// for something to write to it.
TEST(LoadConfigFrom, RefusesAPipeWithoutWaitingOnIt) {
  NOLVA_SKIP_ON_WINDOWS("a named pipe made with mkfifo");
  scratch::ScratchDir dir;
  const auto pipe = dir.path() / "nolva.toml";
  // The path is single-quoted for the shell, so the scratch folder's name cannot split the
  // command.
  ASSERT_EQ(std::system(("mkfifo '" + pipe.string() + "'").c_str()), 0);
  // Opening a FIFO for reading would block until a writer appears; this call returning at all
  // shows the file kind is checked first.
  auto refused = load_config_from(pipe);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "nolva refused its config file:\n  " + pipe.string() + "\n\nNot a regular file\n\n" +
                                 std::string(kReasonA));
}

// A profile folder named beyond ASCII: the file there is the one read, and a
// refusal names it in UTF-8.
TEST(LoadConfig, AProfileFolderNamedBeyondAsciiIsReadAndNamedAsItIs) {
  scratch::ScratchDir dir;
  const std::string profile = "Zo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC";
  // The override value goes through `path_from_utf8` and `path_to_utf8`, so the non-ASCII folder
  // name reaches the environment as the same characters on both hosts.
  scratch::EnvOverride env(platform::host_is_windows() ? "APPDATA" : "XDG_CONFIG_HOME",
                           platform::path_to_utf8(dir.path() / platform::path_from_utf8(profile)));
  const auto file = dir.write(profile + "/nolva/nolva.toml", "[preset.w]\nhost = \"x\"\n");
  // The file is expected at `<base>/nolva/nolva.toml` under whichever variable was overridden.
  ASSERT_EQ(config_file_path(), file);
  auto read = load_config();
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->path, file);
  EXPECT_EQ(read->presets.size(), 1u);

  // An unterminated table header makes the same file unparseable, so the refusal must name the
  // non-ASCII path in UTF-8.
  dir.write(profile + "/nolva/nolva.toml", "[preset.w\n");
  auto refused = load_config();
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("nolva refused its config file:\n  " + platform::path_to_utf8(*config_file_path()) + "\n\n"))
      << refused.error();
}

TEST(LoadConfigFrom, RefusesAFileOverOneMebibyteWithoutReadingItAll) {
  scratch::ScratchDir dir;
  // Size refusals have their own message but still end with `kReasonA`.
  const std::string refused = "file is larger than 1 MiB (1048576 bytes)\n\n\n" + std::string(kReasonA);
  // Exactly 1 MiB of comment is a file; one byte more is not.
  std::string comment = "#" + std::string((1u << 20) - 2, 'x') + "\n";
  EXPECT_TRUE(load_config_from(dir.write("full.toml", comment)).has_value());
  auto over = load_config_from(dir.write("over.toml", comment + "\n"));
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), "nolva refused its config file:\n  " + (dir.path() / "over.toml").string() + "\n\n" + refused);
}

// A link to a device, even one that never ends, is no file: refused unread.
TEST(LoadConfigFrom, ALinkToADeviceIsRefusedUnread) {
  NOLVA_SKIP_ON_WINDOWS("a symbolic link to /dev/zero");
  scratch::ScratchDir dir;
  // The link itself is not a regular file's name; reading through it would never reach end of
  // file, so the check must follow the link and refuse the device it points to.
  std::filesystem::create_symlink("/dev/zero", dir.path() / "zero.toml");
  auto zero = load_config_from(dir.path() / "zero.toml");
  ASSERT_FALSE(zero.has_value());
  EXPECT_TRUE(zero.error().ends_with("Not a regular file\n\n" + std::string(kReasonA))) << zero.error();
}

}  // namespace
}  // namespace nolva
