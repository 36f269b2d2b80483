#include "cartridge/inflate.h"

#include <algorithm>
#include <climits>

namespace zul::cartridge {

Inflater::Inflater(Format format, std::span<const std::string_view> pieces) : rest_(pieces) { start(format); }

Inflater::Inflater(Format format, std::string_view input) : single_(input), rest_(&single_, 1) { start(format); }

void Inflater::start(Format format) {
  const int bits = format == Format::kZlib ? MAX_WBITS : -MAX_WBITS;
  if (inflateInit2(&stream_, bits) != Z_OK) {
    error_ = stream_.msg != nullptr ? stream_.msg : "cannot start decompressor";
  }
  nextPiece();
}

Inflater::~Inflater() { inflateEnd(&stream_); }

bool Inflater::nextPiece() {
  while (stream_.avail_in == 0 && !rest_.empty()) {
    // Inputs are bounded by the cartridge size, far below the range of uInt.
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rest_.front().data()));
    stream_.avail_in = static_cast<uInt>(rest_.front().size());
    rest_ = rest_.subspan(1);
  }
  return stream_.avail_in != 0;
}

size_t Inflater::unconsumed() const {
  size_t n = stream_.avail_in;
  for (std::string_view piece : rest_) n += piece.size();
  return n;
}

size_t Inflater::Read(uint8_t* out, size_t n) {
  size_t total = 0;
  while (total < n && !ended_ && error_.empty()) {
    const uInt room = static_cast<uInt>(std::min<size_t>(n - total, UINT_MAX));
    stream_.next_out = out + total;
    stream_.avail_out = room;
    const int ret = inflate(&stream_, Z_NO_FLUSH);
    total += room - stream_.avail_out;
    if (ret == Z_STREAM_END) {
      ended_ = true;
    } else if (stream_.avail_in == 0 && nextPiece()) {
      // The piece is used up; the stream goes on in the next one.
      if (ret != Z_OK && ret != Z_BUF_ERROR) error_ = stream_.msg != nullptr ? stream_.msg : "decompression failed";
    } else if (ret == Z_BUF_ERROR || (ret == Z_OK && stream_.avail_in == 0 && stream_.avail_out > 0)) {
      // The whole input is in, the stream has not ended and there is room
      // left: the stream is truncated.
      error_ = "unexpected EOF";
    } else if (ret != Z_OK) {
      error_ = stream_.msg != nullptr ? stream_.msg : "decompression failed";
    }
  }
  return total;
}

bool Inflater::AtCleanEnd() {
  uint8_t extra = 0;
  return Read(&extra, 1) == 0 && ended_ && error_.empty();
}

}  // namespace zul::cartridge
