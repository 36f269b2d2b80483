// Internal: a zlib or raw Deflate decompressor over input already in memory.
//
// The decompressor is given the entire input at once, as one buffer or as
// consecutive pieces (the data of successive IDAT chunks), and never reads
// past the end of the compressed stream: after the stream ends, unconsumed()
// tells exactly how many input bytes follow it, with no need to feed the
// input one byte at a time. Output goes wherever the caller points it, so a
// stream can be checked through a small window.
#ifndef ZUL_CARTRIDGE_INFLATE_H_
#define ZUL_CARTRIDGE_INFLATE_H_

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zul::cartridge {

class Inflater {
 public:
  enum class Format { kZlib, kRaw };

  // pieces are read in order as one stream; they must outlive the Inflater.
  Inflater(Format format, std::span<const std::string_view> pieces);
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
  size_t unconsumed() const;

 private:
  void start(Format format);
  // Moves to the next non-empty piece once the current one is used up;
  // false when no input is left.
  bool nextPiece();

  z_stream stream_{};
  std::string_view single_;                  // the input of the one-buffer form
  std::span<const std::string_view> rest_;  // pieces not yet handed to zlib
  bool ended_ = false;
  std::string error_;
};

}  // namespace zul::cartridge

#endif  // ZUL_CARTRIDGE_INFLATE_H_
