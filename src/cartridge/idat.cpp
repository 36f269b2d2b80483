#include "cartridge/idat.h"

#include <fmt/format.h>

#include <memory>

#include "cartridge/error.h"
#include "cartridge/inflate.h"

namespace zul::cartridge {
namespace {

platform::Error fail(std::string detail) { return Failure(kInvalidPNG, kOpPNG, std::move(detail)); }

// The two-byte zlib header: deflate method, a window of at most 32 KiB, a
// valid check value and no preset dictionary. Returns the problem, or empty.
std::string zlibHeaderProblem(std::string_view stream) {
  if (stream.empty()) return "EOF";
  if (stream.size() < 2) return "unexpected EOF";
  const auto cmf = static_cast<unsigned char>(stream[0]);
  const auto flg = static_cast<unsigned char>(stream[1]);
  if ((cmf & 0x0f) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0) return "zlib: invalid header";
  if ((flg & 0x20) != 0) return "zlib: invalid dictionary";
  return "";
}

}  // namespace

Status validateIDAT(std::string_view stream, uint32_t width, uint32_t height, uint32_t channels) {
  if (std::string problem = zlibHeaderProblem(stream); !problem.empty()) {
    return Fail(fail("invalid IDAT zlib stream: " + problem));
  }
  const size_t rowSize = size_t{width} * channels + 1;
  const size_t expected = rowSize * height;
  // Left uninitialized: only the bytes the decompressor writes are read.
  std::unique_ptr<uint8_t[]> rows(new uint8_t[expected]);
  Inflater inflater(Inflater::Format::kZlib, stream);
  const size_t got = inflater.Read(rows.get(), expected);

  // Rows are taken in order: a bad filter type in a complete row is found
  // before a truncation further on.
  for (size_t offset = 0; offset < expected; offset += rowSize) {
    if (got < offset + rowSize) {
      const std::string& why =
          inflater.error().empty() ? std::string(got == 0 ? "EOF" : "unexpected EOF") : inflater.error();
      return Fail(fail("truncated filtered scanlines: " + why));
    }
    if (rows[offset] > 4) return Fail(fail(fmt::format("invalid row filter {}", rows[offset])));
  }
  if (!inflater.AtCleanEnd()) return Fail(fail("IDAT expands beyond expected scanlines"));
  if (inflater.unconsumed() != 0) return Fail(fail("residual bytes after IDAT zlib stream"));
  return {};
}

}  // namespace zul::cartridge
