// Internal: a zlib or raw Deflate decompressor over one whole input buffer.
//
// The decompressor is given the entire input at once and never reads past
// the end of the compressed stream: after the stream ends, unconsumed()
// tells exactly how many input bytes follow it, with no need to feed the
// input one byte at a time.
#ifndef ZUL_CARTRIDGE_INFLATE_H_
#define ZUL_CARTRIDGE_INFLATE_H_

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zul::cartridge {

class Inflater {
 public:
  enum class Format { kZlib, kRaw };

  Inflater(Format format, std::string_view input);
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Fills out with up to n bytes, stopping early only at the end of the
  // stream, at a decompression error or when the input runs out (then the
  // stream is truncated). Returns the number of bytes written.
  size_t Read(uint8_t* out, size_t n);

  // Reads once more: true when that read yields no data and reports the
  // clean end of the stream (checksum included for zlib).
  bool AtCleanEnd();

  // Set once the stream has ended cleanly.
  bool ended() const { return ended_; }
  // The first failure seen ("unexpected EOF" when the input ran out), or
  // empty. Once set, Read produces nothing more.
  const std::string& error() const { return error_; }
  // Input bytes the decompressor has not consumed.
  size_t unconsumed() const { return stream_.avail_in; }

 private:
  z_stream stream_{};
  bool ended_ = false;
  std::string error_;
};

}  // namespace zul::cartridge

#endif  // ZUL_CARTRIDGE_INFLATE_H_
