/*
 * Tests the streaming multipart/form-data reader and the two header parsers beside it. Body feeds
 * a string through a BodyReader a bounded number of bytes per call. ReadAll drives MultipartReader
 * with NextPart and then ReadData until the end or the first error, flattening each part to
 * "name|filename|data" or "error: message". The body cases each run with unlimited, 1-byte and
 * 3-byte reads, so delimiters and header lines split across reads must yield the same parts.
 * Separate tests cover the header block limit, ReadData limits and skipping, parts larger than the
 * reader's buffer, and a read error that persists.
 */
#include "http/multipart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace zul::http {
namespace {

// A body handed out at most chunk bytes per read; counts the bytes taken.
struct Body {
  std::string bytes;
  // chunk caps each read; the default leaves n and the bytes left as the only bounds.
  size_t chunk = std::numeric_limits<size_t>::max();
  // pos counts the bytes handed out, so a test can tell how far the reader got.
  size_t pos = 0;

  BodyReader Reader() {
    // The lambda keeps a pointer to this Body, so the Body must outlive the reader that uses it.
    return [this](char* buf, size_t n) -> Result<size_t> {
      // Returns 0 once every byte is handed out, which marks the end of the body.
      size_t take = std::min({n, chunk, bytes.size() - pos});
      std::memcpy(buf, bytes.data() + pos, take);
      pos += take;
      return take;
    };
  }
};

// Every part as "name|filename|data", or the first failure's message.
std::vector<std::string> ReadAll(const std::string& body, size_t chunk) {
  Body b{body, chunk};
  // Boundary "b" makes "--b" the delimiter line and "--b--" the closing one.
  MultipartReader reader(b.Reader(), "b");
  std::vector<std::string> out;
  for (;;) {
    auto part = reader.NextPart();
    if (!part) {
      out.push_back("error: " + part.error().message());
      return out;
    }
    // A successful but empty result, not an error, means the closing boundary was reached.
    if (!*part) return out;
    auto data = reader.ReadData(std::numeric_limits<size_t>::max());
    if (!data) {
      out.push_back("error: " + data.error().message());
      return out;
    }
    out.push_back((*part)->name + "|" + (*part)->filename + "|" + *data);
  }
}

// Ends in the blank line that closes the header block, so the part's data follows directly.
const std::string kFileHeader = "Content-Disposition: form-data; name=\"f\"; filename=\"a.png\"\r\n\r\n";

TEST(MultipartReaderTest, Bodies) {
  struct Case {
    const char* what;
    std::string body;
    std::vector<std::string> parts;
  };
  // The cases pin the delimiter rule: only CRLF, then "--b", then optional blanks and CRLF or
  // "--", ends a part. Other dashes, CRs and a "--b" not at a line start stay data. A longer line
  // such as "--bc" is an error, and bare LF line ends are refused. Text before the first boundary
  // and after the closing one is ignored. Only Content-Disposition is kept from the headers, with
  // names matched in any case.
  const Case cases[] = {
      {"one file", "--b\r\n" + kFileHeader + "DATA\r\n--b--\r\n", {"f|a.png|DATA"}},
      {"preamble and epilogue are ignored", "junk\r\n--b\r\n" + kFileHeader + "DATA\r\n--b--\r\nafter\r\n--b\r\n",
       {"f|a.png|DATA"}},
      {"a form field and a file, in order",
       "--b\r\nContent-Disposition: form-data; name=\"t\"\r\n\r\ntext\r\n--b\r\n" + kFileHeader + "X\r\n--b--",
       {"t||text", "f|a.png|X"}},
      {"empty data", "--b\r\n" + kFileHeader + "\r\n--b--", {"f|a.png|"}},
      {"a part without headers", "--b\r\n\r\nraw\r\n--b--", {"||raw"}},
      {"other headers are dropped",
       "--b\r\nContent-Type: image/png\r\nX-Other:  v \r\n" + kFileHeader + "D\r\n--b--", {"f|a.png|D"}},
      {"header names in any case",
       "--b\r\ncontent-DISPOSITION: FORM-DATA; NAME=x; FileName=y.png\r\n\r\nD\r\n--b--", {"x|y.png|D"}},
      {"CRLF, dashes and the boundary without CRLF before it are data",
       "--b\r\n" + kFileHeader + "l1\r\nl2\r\n-\r\n--\r-b--b\r\n--b--", {"f|a.png|l1\r\nl2\r\n-\r\n--\r-b--b"}},
      {"blanks after a boundary", "--b \t\r\n" + kFileHeader + "D\r\n--b  \r\n" + kFileHeader + "E\r\n--b--",
       {"f|a.png|D", "f|a.png|E"}},
      {"only the closing boundary", "--b--", {}},
      {"a longer boundary in the data ends the part badly", "--b\r\n" + kFileHeader + "D\r\n--bc\r\n--b--",
       {"f|a.png|D", "error: multipart: malformed boundary line"}},
      {"missing final boundary", "--b\r\n" + kFileHeader + "DATA", {"error: multipart: unexpected end of body"}},
      {"missing final boundary after CRLF", "--b\r\n" + kFileHeader + "DATA\r\n",
       {"error: multipart: unexpected end of body"}},
      {"a body that ends in the boundary line", "--b\r\n" + kFileHeader + "D\r\n--b",
       {"f|a.png|D", "error: multipart: unexpected end of body"}},
      {"empty body", "", {"error: multipart: unexpected end of body"}},
      {"no boundary at all", "just text\r\n", {"error: multipart: unexpected end of body"}},
      {"headers without their end", "--b\r\nContent-Disposition: form-data\r\n",
       {"error: multipart: unexpected end of body"}},
      {"bare LF line ends", "--b\nContent-Disposition: form-data; name=f\n\nD\n--b--",
       {"error: multipart: malformed boundary line"}},
      {"bare LF inside the header block", "--b\r\nContent-Disposition: form-data\nX: y\r\n\r\nD\r\n--b--",
       {"error: multipart: malformed part header"}},
      {"header without a colon", "--b\r\nContent-Disposition form-data\r\n\r\nD\r\n--b--",
       {"error: multipart: malformed part header"}},
      {"folded header line", "--b\r\nContent-Disposition: form-data;\r\n name=f\r\n\r\nD\r\n--b--",
       {"error: multipart: malformed part header"}},
      {"repeated Content-Disposition", "--b\r\n" + kFileHeader.substr(0, kFileHeader.size() - 2) + kFileHeader + "D\r\n--b--",
       {"error: multipart: repeated Content-Disposition"}},
      {"unterminated quote in Content-Disposition",
       "--b\r\nContent-Disposition: form-data; filename=\"a.png\r\n\r\nD\r\n--b--",
       {"error: multipart: malformed Content-Disposition"}},
      {"a failure after a good part", "--b\r\n" + kFileHeader + "D\r\n--b\r\nbad\r\n\r\nE\r\n--b--",
       {"f|a.png|D", "error: multipart: malformed part header"}},
  };
  for (const Case& c : cases) {
    // Whole-body, 1-byte and 3-byte reads must give identical results.
    for (size_t chunk : {std::numeric_limits<size_t>::max(), size_t{1}, size_t{3}}) {
      EXPECT_EQ(ReadAll(c.body, chunk), c.parts) << c.what << " (chunk " << chunk << ")";
    }
  }
}

TEST(MultipartReaderTest, HeaderBlockLimit) {
  // The block, its final empty line included, may be kMaxPartHeaders bytes.
  const std::string start = "Content-Disposition: form-data; name=f; filename=a\r\nX: ";
  for (size_t extra : {size_t{0}, size_t{1}}) {
    // The block is start, filler and the closing "\r\n\r\n", so its length is kMaxPartHeaders +
    // extra. Exactly the limit is accepted, and one byte more is refused.
    std::string filler(kMaxPartHeaders - start.size() - 4 + extra, 'v');
    std::string body = "--b\r\n" + start + filler + "\r\n\r\nD\r\n--b--";
    std::vector<std::string> want = {"f|a|D"};
    if (extra) want = {"error: multipart: part headers too long"};
    EXPECT_EQ(ReadAll(body, std::numeric_limits<size_t>::max()), want) << extra;
    // 7-byte reads give the same verdict, so the count holds across reads.
    EXPECT_EQ(ReadAll(body, 7), want) << extra;
  }
  // Blanks after a boundary are bounded as well.
  std::string padded = "--b" + std::string(kMaxBoundaryPadding + 1, ' ') + "\r\n" + kFileHeader + "D\r\n--b--";
  // kMaxBoundaryPadding + 1 blanks after the delimiter make the boundary line malformed, here read
  // 5 bytes at a time.
  EXPECT_EQ(ReadAll(padded, 5), std::vector<std::string>{"error: multipart: malformed boundary line"});
}

TEST(MultipartReaderTest, ReadDataStopsAtTheLimit) {
  const std::string body = "--b\r\n" + kFileHeader + "0123456789\r\n--b\r\n" + kFileHeader + "next\r\n--b--";
  struct Case {
    size_t limit;
    std::string data;
  };
  // The limits fall below, at and above the 10 data bytes. ReadData returns at most limit bytes,
  // and limit 11 still returns only the part's 10.
  for (const Case& c : {Case{0, ""}, Case{4, "0123"}, Case{10, "0123456789"}, Case{11, "0123456789"}}) {
    // 2-byte reads put the limit and the delimiter in separate reads.
    Body b{body, 2};
    MultipartReader reader(b.Reader(), "b");
    ASSERT_TRUE(reader.NextPart().value());
    EXPECT_EQ(reader.ReadData(c.limit).value(), c.data) << c.limit;
    // What was left of the part is skipped.
    auto next = reader.NextPart();
    ASSERT_TRUE(next && *next) << c.limit;
    EXPECT_EQ(reader.ReadData(100).value(), "next");
    // After the closing boundary NextPart succeeds with no part.
    EXPECT_FALSE(reader.NextPart().value());
  }
}

TEST(MultipartReaderTest, LargePartsStreamThroughTheBuffer) {
  // A part far larger than the buffer, with near-delimiters throughout, is
  // skipped or read in pieces; nothing after the closing boundary is read.
  std::string big;
  while (big.size() < 3 * MultipartReader::kBufferSize) big += "\r\n--\r\n-b\r\n--c";
  // Follows the closing boundary so the test can show it is left unread.
  const std::string epilogue(10000, 'e');
  Body b{"--b\r\n" + kFileHeader + big + "\r\n--b\r\n" + kFileHeader + big + "\r\n--b--" + epilogue, 4096};
  MultipartReader reader(b.Reader(), "b");
  // The first big part is skipped by calling NextPart again without reading its data.
  ASSERT_TRUE(reader.NextPart().value());
  ASSERT_TRUE(reader.NextPart().value());
  // A limit one past the size takes the whole second part.
  EXPECT_EQ(reader.ReadData(big.size() + 1).value(), big);
  EXPECT_FALSE(reader.NextPart().value());
  // The reader stopped after the closing boundary, before every byte of the epilogue was handed
  // out.
  EXPECT_LT(b.pos, b.bytes.size());
}

TEST(MultipartReaderTest, ReadFailureSticks) {
  int calls = 0;
  MultipartReader reader(
      [&calls](char* buf, size_t) -> Result<size_t> {
        // The first read supplies only the opening delimiter line; every later read fails.
        if (++calls > 1) return Fail("connection lost");
        std::memcpy(buf, "--b\r\n", 5);
        return size_t{5};
      },
      "b");
  auto part = reader.NextPart();
  ASSERT_FALSE(part);
  EXPECT_EQ(part.error().message(), "connection lost");
  // Once a read has failed, NextPart and ReadData keep returning that same error.
  EXPECT_EQ(reader.NextPart().error().message(), "connection lost");
  EXPECT_EQ(reader.ReadData(10).error().message(), "connection lost");
}

TEST(FormBoundaryTest, ContentTypes) {
  struct Case {
    std::string content_type;
    std::string boundary;  // or the error
  };
  // b70 is 70 characters long; the case with one more is refused.
  const std::string b70(70, 'x');
  // The media type and parameter names match in any case, and parameters are split on ';' with
  // optional blanks. A quoted boundary drops backslash escapes and may hold spaces, ':' and '?'.
  // An empty value, a trailing space, a quote inside or '*' is an invalid boundary. A repeated
  // boundary, a parameter without '=', an unclosed quote or a missing ';' is a malformed
  // Content-Type.
  const Case cases[] = {
      {"multipart/form-data; boundary=abc", "abc"},
      {"Multipart/Form-Data;BOUNDARY=abc", "abc"},
      {"multipart/form-data; charset=utf-8; boundary=\"a b:c?\"", "a b:c?"},
      {"multipart/form-data; boundary=\"a\\b\"", "ab"},
      {"multipart/form-data; boundary=x;", "x"},
      {"multipart/form-data; boundary=" + b70, b70},
      {"multipart/form-data; boundary=" + b70 + "x", "multipart: invalid boundary"},
      {"multipart/form-data; boundary=\"\"", "multipart: invalid boundary"},
      {"multipart/form-data; boundary=\"abc \"", "multipart: invalid boundary"},
      {"multipart/form-data; boundary=\"a\\\"b\"", "multipart: invalid boundary"},
      {"multipart/form-data; boundary=a*b", "multipart: invalid boundary"},
      {"multipart/form-data", "multipart: missing boundary"},
      {"multipart/form-data; name=x", "multipart: missing boundary"},
      {"", "multipart: not multipart/form-data"},
      {"application/json", "multipart: not multipart/form-data"},
      {"multipart/mixed; boundary=x", "multipart: not multipart/form-data"},
      {"multipart/form-data; boundary=a; boundary=b", "multipart: malformed Content-Type"},
      {"multipart/form-data; boundary", "multipart: malformed Content-Type"},
      {"multipart/form-data; boundary=\"abc", "multipart: malformed Content-Type"},
      {"multipart/form-data boundary=x", "multipart: malformed Content-Type"},
      {"multipart", "multipart: malformed Content-Type"},
  };
  for (const Case& c : cases) {
    auto got = FormBoundary(c.content_type);
    // Each case compares the boundary or the error message as one string.
    EXPECT_EQ(got ? *got : got.error().message(), c.boundary) << c.content_type;
  }
}

TEST(ParseDispositionTest, Values) {
  struct Case {
    std::string value;
    std::string want;  // "type|name|filename", or the error
  };
  // The type comes back lower-cased and parameter names match in any case. Quoted values drop
  // their escapes and keep UTF-8 bytes. filename* is ignored, leaving filename empty. A name given
  // twice in any case, an unclosed quote or trailing backslash, an unquoted value with a space, an
  // empty value or an empty type is malformed.
  const Case cases[] = {
      {"form-data; name=\"f\"; filename=\"a.png\"", "form-data|f|a.png"},
      {"form-data;name=f;filename=a.png", "form-data|f|a.png"},
      {"Form-Data; NAME=f", "form-data|f|"},
      {"form-data; filename=\"a\\\"b\\\\c.png\"", "form-data||a\"b\\c.png"},
      {"form-data; filename=\"caf\xc3\xa9 1.png\"", "form-data||caf\xc3\xa9 1.png"},
      {"form-data; filename=\"\"", "form-data||"},
      {"form-data; filename*=UTF-8''a.png", "form-data||"},
      {"attachment; filename=a.png", "attachment||a.png"},
      {"form-data;", "form-data||"},
      {"form-data; name=x; NAME=y", "multipart: malformed Content-Disposition"},
      {"form-data; filename=\"abc", "multipart: malformed Content-Disposition"},
      {"form-data; filename=\"abc\\", "multipart: malformed Content-Disposition"},
      {"form-data; filename=a b", "multipart: malformed Content-Disposition"},
      {"form-data; filename=", "multipart: malformed Content-Disposition"},
      {"; name=x", "multipart: malformed Content-Disposition"},
      {"", "multipart: malformed Content-Disposition"},
  };
  for (const Case& c : cases) {
    auto got = ParseDisposition(c.value);
    // A parsed result is flattened to "type|name|filename" so it compares against the same string
    // as an error message.
    EXPECT_EQ(got ? got->type + "|" + got->name + "|" + got->filename : got.error().message(), c.want) << c.value;
  }
}

}  // namespace
}  // namespace zul::http
