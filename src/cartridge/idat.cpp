#include "cartridge/idat.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "cartridge/error.h"
#include "cartridge/inflate.h"

namespace zul::cartridge {
namespace {

platform::Error fail(std::string detail) { return Failure(kInvalidPNG, kOpPNG, std::move(detail)); }

// The scanlines pass through a window of whole rows of about this size
// (two rows at least): only each row's filter type is looked at, so the
// image is never held whole.
constexpr size_t kWindowBytes = 16384;

// The two-byte zlib header: deflate method, a window of at most 32 KiB, a
// valid check value and no preset dictionary. Returns the problem, or empty.
std::string zlibHeaderProblem(std::span<const std::string_view> pieces) {
  unsigned char head[2];
  size_t have = 0;
  for (std::string_view piece : pieces) {
    for (size_t i = 0; i < piece.size() && have < 2; i++) head[have++] = static_cast<unsigned char>(piece[i]);
  }
  if (have == 0) return "EOF";
  if (have < 2) return "unexpected EOF";
  const unsigned cmf = head[0];
  const unsigned flg = head[1];
  if ((cmf & 0x0f) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0) return "zlib: invalid header";
  if ((flg & 0x20) != 0) return "zlib: invalid dictionary";
  return "";
}

}  // namespace

Status validateIDAT(std::span<const std::string_view> pieces, uint32_t width, uint32_t height,
                    uint32_t channels) {
  if (std::string problem = zlibHeaderProblem(pieces); !problem.empty()) {
    return Fail(fail("invalid IDAT zlib stream: " + problem));
  }
  const size_t rowSize = size_t{width} * channels + 1;
  const size_t windowRows = std::max<size_t>(2, kWindowBytes / rowSize);
  // Left uninitialized: only the bytes the decompressor writes are read.
  std::unique_ptr<uint8_t[]> window(new uint8_t[windowRows * rowSize]);
  Inflater inflater(Inflater::Format::kZlib, pieces);

  // Rows are taken in order: a bad filter type in a complete row is found
  // before a truncation further on.
  size_t got = 0;
  for (size_t row = 0; row < height; row += windowRows) {
    const size_t rows = std::min<size_t>(windowRows, height - row);
    const size_t n = inflater.Read(window.get(), rows * rowSize);
    got += n;
    for (size_t offset = 0; offset < rows * rowSize; offset += rowSize) {
      if (n < offset + rowSize) {
        const std::string& why =
            inflater.error().empty() ? std::string(got == 0 ? "EOF" : "unexpected EOF") : inflater.error();
        return Fail(fail("truncated filtered scanlines: " + why));
      }
      if (window[offset] > 4) return Fail(fail(fmt::format("invalid row filter {}", window[offset])));
    }
  }
  if (!inflater.AtCleanEnd()) return Fail(fail("IDAT expands beyond expected scanlines"));
  if (inflater.unconsumed() != 0) return Fail(fail("residual bytes after IDAT zlib stream"));
  return {};
}

}  // namespace zul::cartridge
