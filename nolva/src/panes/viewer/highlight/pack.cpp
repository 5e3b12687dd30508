// Reading the embedded pack: "NOLVAHL1", a 4-byte little-endian index length,
// a JSON index, then zlib-compressed pieces.
#include "panes/viewer/highlight/pack.hpp"

#include <zlib.h>

#include <cstring>

#include <nlohmann/json.hpp>

// The two symbols bound the embedded bytes, so the pack's length is the distance from the first to
// the second.
extern "C" const unsigned char nolva_highlight_pack[];
extern "C" const unsigned char nolva_highlight_pack_end[];

namespace nolva::panes::viewer::highlight {
namespace {

constexpr std::string_view kMagic = "NOLVAHL1";

// Piece offsets count from the start of the pieces area. The bound is tested as size > limit -
// offset so that no sum can overflow. For example, with limit 100, offset 90 and size 20, the test
// 20 > 10 rejects the piece. A field of the wrong JSON type makes get throw, and open_pack catches
// that.
std::optional<PackPiece> piece_of(const nlohmann::json& j, std::size_t limit) {
  if (!j.is_object() || !j.contains("offset") || !j.contains("size") || !j.contains("raw_size"))
    return std::nullopt;
  PackPiece p{j["offset"].get<std::size_t>(), j["size"].get<std::size_t>(),
              j["raw_size"].get<std::size_t>()};
  if (p.offset > limit || p.size > limit - p.offset) return std::nullopt;
  return p;
}

}  // namespace

std::span<const unsigned char> embedded_pack() {
  return {nolva_highlight_pack, std::size_t(nolva_highlight_pack_end - nolva_highlight_pack)};
}

std::expected<Pack, std::string> open_pack(std::span<const unsigned char> bytes) {
  const std::string bad = "The highlighting pack is damaged; nolva shows text without colours.";
  // The header is the eight magic bytes plus four length bytes, so anything shorter than twelve
  // bytes is refused before it is read.
  if (bytes.size() < kMagic.size() + 4 || std::memcmp(bytes.data(), kMagic.data(), kMagic.size()) != 0)
    return std::unexpected(bad);
  const unsigned char* l = bytes.data() + kMagic.size();
  // Little-endian: the bytes 10 00 00 00 (hex) give an index length of 16.
  const std::size_t n = std::size_t(l[0]) | std::size_t(l[1]) << 8 | std::size_t(l[2]) << 16 |
                        std::size_t(l[3]) << 24;
  const std::size_t head = kMagic.size() + 4;
  // The length is compared with what remains after the header rather than added to it, which
  // avoids overflow.
  if (n > bytes.size() - head) return std::unexpected(bad);
  Pack pack;
  // The pieces start right after the index and run to the end of the bytes.
  pack.pieces = bytes.subspan(head + n);
  try {
    // The at calls throw on a missing key, and the catch below turns that into the same
    // damaged-pack sentence.
    const auto index = nlohmann::json::parse(bytes.begin() + long(head), bytes.begin() + long(head + n));
    for (const auto& s : index.at("syntaxes")) {
      SyntaxReference ref;
      ref.name = s.at("name").get<std::string>();
      ref.scope = s.at("scope").get<std::string>();
      ref.file_extensions = s.at("extensions").get<std::vector<std::string>>();
      ref.first_line_match = s.at("first_line").get<std::string>();
      // Each syntax's index is its position in the list.
      ref.index = pack.syntaxes.size();
      pack.syntaxes.push_back(std::move(ref));
    }
    for (const auto& g : index.at("grammars")) {
      auto p = piece_of(g, pack.pieces.size());
      if (!p) return std::unexpected(bad);
      // emplace keeps the first grammar listed when two share a scope.
      pack.grammars.emplace(g.at("scope").get<std::string>(), *p);
    }
    for (const auto& t : index.at("themes")) {
      auto p = piece_of(t, pack.pieces.size());
      if (!p) return std::unexpected(bad);
      pack.themes.emplace_back(t.at("name").get<std::string>(), *p);
    }
    if (auto inj = index.find("injections"); inj != index.end())
      for (auto it = inj->begin(); it != inj->end(); ++it)
        pack.injections[it.key()] = it->get<std::vector<std::string>>();
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(bad);
  }
  return pack;
}

std::optional<std::string> inflate_piece(const Pack& pack, const PackPiece& piece) {
  // The buffer gets the recorded size. uncompress fails if the data would inflate to more, and the
  // size check rejects data that inflates to less.
  std::string out(piece.raw_size, '\0');
  uLongf size = piece.raw_size;
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, pack.pieces.data() + piece.offset,
                 uLong(piece.size)) != Z_OK ||
      size != piece.raw_size)
    return std::nullopt;
  return out;
}

}  // namespace nolva::panes::viewer::highlight
