/*
 * Decodes PNG bytes into 8-bit RGBA and encodes RGBA back into PNG through libpng, with all input
 * and output held in memory. The reader and writer classes each own a libpng struct pair and an
 * ioState whose address libpng keeps as both its error pointer and its I/O pointer; the callbacks
 * read from or append to that state. Each libpng call that can fail runs inside a small function
 * that calls setjmp and returns false when onError jumps back, after which the caller takes the
 * message left in the state. Decoding reads the header first and checks the dimensions, and only
 * then sizes the pixel buffer and the row pointers.
 */
#include "cartridge/png_codec.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace zul::cartridge {
namespace {

// libpng reports errors by longjmp. Every function below that calls setjmp
// holds only trivially destructible locals, so no destructor is skipped;
// owning objects live in the callers.

struct ioState {
  // Bytes are read from input starting at pos; pos never passes input.size(), because readBytes
  // checks the remaining length before each copy.
  std::string_view input;  // reading
  size_t pos = 0;
  std::string* output = nullptr;  // writing
  // The last libpng error, cut by snprintf to 255 bytes plus the terminator; an empty string means
  // no error was reported.
  char message[256] = {};
};

void onError(png_structp png, png_const_charp msg) {
  auto* s = static_cast<ioState*>(png_get_error_ptr(png));
  // The text is copied before the jump, because the caller builds its error only after the setjmp
  // function has returned.
  std::snprintf(s->message, sizeof s->message, "%s", msg);
  png_longjmp(png, 1);
}

// Warnings are dropped; only errors end a decode or encode.
void onWarning(png_structp, png_const_charp) {}

void readBytes(png_structp png, png_bytep out, png_size_t n) {
  auto* s = static_cast<ioState*>(png_get_io_ptr(png));
  // Comparing against the remaining length, rather than pos + n, keeps the sum from overflowing.
  if (n > s->input.size() - s->pos) png_error(png, "unexpected EOF");
  std::memcpy(out, s->input.data() + s->pos, n);
  s->pos += n;
}

void writeBytes(png_structp png, png_bytep data, png_size_t n) {
  auto* s = static_cast<ioState*>(png_get_io_ptr(png));
  s->output->append(reinterpret_cast<const char*>(data), n);
}

// The output is a string in memory, so there is nothing to flush.
void flushNothing(png_structp) {}

class reader {
 public:
  explicit reader(std::string_view input) {
    state_.input = input;
    // libpng keeps the address of state_, which is why copying is deleted; each step runs only if
    // the one before it succeeded, so ok() is false after any failed step.
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state_, onError, onWarning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
    if (info_ != nullptr) png_set_read_fn(png_, &state_, readBytes);
  }
  ~reader() {
    // Null is passed for any struct that was never created, so this destructor also works after a
    // partial construction.
    png_destroy_read_struct(png_ != nullptr ? &png_ : nullptr, info_ != nullptr ? &info_ : nullptr, nullptr);
  }
  reader(const reader&) = delete;
  reader& operator=(const reader&) = delete;

  bool ok() const { return info_ != nullptr; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }
  // With no recorded message, the failure came from construction, before any callback could run.
  std::string message() const { return state_.message[0] != 0 ? state_.message : "cannot start PNG decoder"; }

 private:
  ioState state_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

bool readHeader(png_structp png, png_infop info) {
  // setjmp returns nonzero when onError jumps back here.
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  return true;
}

// Asks for 8-bit RGBA whatever the stored format, then reads the pixels and
// the chunks after them up to IEND.
bool readPixels(png_structp png, png_infop info, png_bytepp rows, size_t rowBytes) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_expand(png);  // palette to RGB, low-depth grey to 8 bits, tRNS to alpha
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // After the transforms, each row must be width * 4 bytes, the size the row pointers were laid
  // out for; for example, width 100 gives 400.
  if (png_get_rowbytes(png, info) != rowBytes || png_get_bit_depth(png, info) != 8) {
    png_error(png, "unexpected pixel layout after conversion");
  }
  png_read_image(png, rows);
  // Reading on to IEND means errors in the chunks after the image data also fail the decode.
  png_read_end(png, nullptr);
  return true;
}

class writer {
 public:
  explicit writer(std::string* out) {
    state_.output = out;
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state_, onError, onWarning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
    if (info_ != nullptr) png_set_write_fn(png_, &state_, writeBytes, flushNothing);
  }
  ~writer() {
    png_destroy_write_struct(png_ != nullptr ? &png_ : nullptr, info_ != nullptr ? &info_ : nullptr);
  }
  writer(const writer&) = delete;
  writer& operator=(const writer&) = delete;

  bool ok() const { return info_ != nullptr; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }
  std::string message() const { return state_.message[0] != 0 ? state_.message : "cannot start PNG encoder"; }

 private:
  ioState state_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// Rows are RGBA; for colour type 2 the encoder drops the fourth byte.
bool writeImage(png_structp png, png_infop info, uint32_t width, uint32_t height, bool opaque,
                png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, width, height, 8, opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // With RGB declared, the filler setting makes libpng skip the fourth byte of each input pixel.
  if (opaque) png_set_filler(png, 0, PNG_FILLER_AFTER);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

std::vector<png_bytep> rowPointers(uint8_t* pixels, uint32_t width, uint32_t height) {
  std::vector<png_bytep> rows(height);
  // Row y starts y * width * 4 bytes in, computed in size_t; for example, width 3 puts row 2 at
  // byte 24.
  for (uint32_t y = 0; y < height; y++) rows[y] = pixels + size_t{y} * width * 4;
  return rows;
}

}  // namespace

Result<PNGSize> decodePNGSize(std::string_view data) {
  reader r(data);
  if (!r.ok() || !readHeader(r.png(), r.info())) return Fail(r.message());
  return PNGSize{png_get_image_width(r.png(), r.info()), png_get_image_height(r.png(), r.info())};
}

Result<RGBAImage> decodePNG(std::string_view data, uint32_t maxDimension) {
  reader r(data);
  if (!r.ok() || !readHeader(r.png(), r.info())) return Fail(r.message());
  RGBAImage image;
  image.width = png_get_image_width(r.png(), r.info());
  image.height = png_get_image_height(r.png(), r.info());
  // This check runs before the resize, so an oversized header never gets its pixels allocated; for
  // example, 4096 by 1 against a limit of 2048 fails here.
  if (image.width == 0 || image.height == 0 || image.width > maxDimension || image.height > maxDimension) {
    return Fail("invalid or excessive dimensions");
  }
  image.pixels.resize(size_t{image.width} * image.height * 4);
  std::vector<png_bytep> rows = rowPointers(image.pixels.data(), image.width, image.height);
  if (!readPixels(r.png(), r.info(), rows.data(), size_t{image.width} * 4)) return Fail(r.message());
  return image;
}

Result<std::string> encodePNG(const RGBAImage& image) {
  // A buffer shorter than the rows would have libpng read past its end.
  if (image.pixels.size() != size_t{image.width} * image.height * 4)
    return Fail("pixel buffer size mismatch");
  bool opaque = true;
  // Alpha bytes sit at indices 3, 7, 11 and so on; a single value other than 255 makes the image
  // RGBA.
  for (size_t i = 3; i < image.pixels.size(); i += 4) opaque = opaque && image.pixels[i] == 0xff;
  std::string out;
  // out is declared before w so that it outlives the writer, which appends to it through the
  // state's pointer.
  writer w(&out);
  // libpng takes non-const row pointers but only reads them when writing.
  std::vector<png_bytep> rows =
      rowPointers(const_cast<uint8_t*>(image.pixels.data()), image.width, image.height);
  if (!w.ok() || !writeImage(w.png(), w.info(), image.width, image.height, opaque, rows.data())) {
    return Fail(w.message());
  }
  return out;
}

}  // namespace zul::cartridge
