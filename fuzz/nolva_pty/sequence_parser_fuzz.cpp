// The sequence parser over arbitrary bytes: the same dispatches whether the
// bytes come whole or cut anywhere, stopping after each event included.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "nolva_pty/frames.hpp"
#include "nolva_pty/sequence_parser.hpp"

namespace {

// Records each dispatch as a string so that two parser runs can be compared; returning true asks
// the parser to stop after that dispatch, which happens only in the cut run and only for
// dispatches that classify_csi or classify_esc map to an event.
struct Recorder {
  std::vector<std::string> seen;
  bool stop_on_events = false;
  bool csi(const nolva::pty::CsiDispatch& d) {
    std::string s = "C" + std::string(d.intermediates) + d.final_byte + (d.overlong ? "!" : "");
    // A dispatch must carry no more parameter groups than CsiParams::kMaxValues.
    if (d.params.size() > nolva::pty::CsiParams::kMaxValues) std::abort();
    for (std::size_t i = 0; i < d.params.size(); ++i) {
      for (auto v : d.params[i]) s += "," + std::to_string(v);
      s += ";";
    }
    seen.push_back(std::move(s));
    return stop_on_events && nolva::pty::classify_csi(d).has_value();
  }
  bool esc(const nolva::pty::EscDispatch& d) {
    seen.push_back("E" + std::string(d.intermediates) + d.final_byte + (d.overlong ? "!" : ""));
    return stop_on_events && nolva::pty::classify_esc(d).has_value();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks a piece length from 1 to 17 and is not parsed itself; e.g. 0x22 (34)
  // gives 1 + 34 % 17 = 1.
  const std::size_t step = 1 + data[0] % 17;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  nolva::pty::SequenceParser whole_parser;
  Recorder whole;
  // Nothing stops the whole run, so it must take every byte.
  if (whole_parser.advance(bytes, whole) != bytes.size()) std::abort();

  nolva::pty::SequenceParser cut_parser;
  Recorder cut;
  cut.stop_on_events = true;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const std::string_view piece = rest.substr(0, step);
    const std::size_t used = cut_parser.advance(piece, cut);
    // Each call must take at least one byte, or the loop would never end; bytes a stop leaves
    // unread open the next piece.
    if (used == 0 || used > piece.size()) std::abort();
    rest.remove_prefix(used);
  }
  if (whole.seen != cut.seen) std::abort();
  return 0;
}
