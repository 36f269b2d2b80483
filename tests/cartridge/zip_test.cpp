/*
 * Tests the cartridge ZIP reader and writer against archives assembled field by field. sample()
 * builds a two-entry ZipArchive from the fixtures. Each rejected case edits fields through
 * sampleWith or patches raw bytes, then expects ParseZIP and ScanZIP (with a predicate that keeps
 * nothing) to fail with the same error text. Further tests cover four areas: the streaming path on
 * a page far larger than the Deflate window, accepted variations and their output order, the 8 MiB
 * per-file and 32 MiB total expansion limits, and BuildZIP's fixed header bytes, round trip and
 * input limits.
 */
#include "cartridge/zip.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cartridge/error.h"
#include "cartridge/fixtures.h"
#include "platform/digest.h"

namespace zul::cartridge {
namespace {

using namespace fixtures;

// Shared by the sample archive, the stream-replacing cases and the Accepts checks, so every
// expected size, CRC and content comes from this one string.
const std::string kPage = "# Hello\n\nSome words, some words, some words.\n";

// A valid payload: a stored manifest and a deflated page.
ZipArchive sample() {
  ZipArchive a;
  // Entry 0 is stored and entry 1 is deflated (method 8). The cases below address them by index,
  // so reordering them changes what each case tests.
  a.entries = {zipEntry("manifest.json", "{}"), zipEntry("pages/index.md", kPage, 8)};
  return a;
}

// Keep predicate for ScanZIP that declines every name: files are still checked as they stream
// past, but their content is not retained.
bool keepNothing(std::string_view) { return false; }

// Serializes only after change runs, so each case's edits reach the bytes the parser sees, whether
// or not they are consistent.
std::string sampleWith(const std::function<void(ZipArchive&)>& change) {
  ZipArchive a = sample();
  change(a);
  return a.bytes();
}

// Sets a little-endian 16-bit field at pos.
std::string patch16(std::string bytes, size_t pos, uint16_t v) {
  // Low byte first, on a copy taken by value. For example, 500 (0x01F4) writes 0xF4 at pos and
  // 0x01 at pos + 1.
  bytes[pos] = static_cast<char>(v);
  bytes[pos + 1] = static_cast<char>(v >> 8);
  return bytes;
}

// Offset of the first central directory header signature, or npos if there is none; the tests
// treat it as where the directory starts.
size_t centralAt(const std::string& bytes) { return bytes.find("PK\x01\x02"); }

// Raw Deflate that yields all of data but never ends its last block.
std::string unfinishedDeflate(const std::string& data) {
  z_stream s{};
  // Negative window bits select raw Deflate, with no zlib header or trailer, which is the form a
  // ZIP entry stores.
  deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound sizes a finished stream; the 16 extra bytes leave room for the empty block that a
  // sync flush appends.
  std::string out(deflateBound(&s, static_cast<uLong>(data.size())) + 16, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  // A sync flush emits every input byte and byte-aligns the output, but unlike Z_FINISH it never
  // marks a final block. An inflater therefore reaches the end of input still expecting more.
  deflate(&s, Z_SYNC_FLUSH);
  // Trim the buffer to the bytes actually written.
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// Replaces the page's compressed bytes, keeping both headers in step.
std::function<void(ZipArchive&)> pageStored(std::string stored) {
  // stored is captured by value, so the returned function stays usable after pageStored returns.
  return [stored](ZipArchive& a) {
    a.entries[1].stored = stored;
    // Both compressed sizes follow the new bytes. The only disagreement left is between the stream
    // and the declared expanded size and CRC.
    a.entries[1].central.csize = a.entries[1].local.csize = static_cast<uint32_t>(stored.size());
  };
}

// One rejected input: name labels failures, input builds the bytes afresh on each call, and
// message is the exact error text both parsers must give.
struct FailCase {
  const char* name;
  std::function<std::string()> input;
  std::string message;
};

TEST(ParseZIP, Rejects) {
  // Grouped by the parsing stage each case targets. Each case changes as little of the sample as
  // it can, so the expected message pins down which check fires.
  const FailCase cases[] = {
      // End of central directory.
      {"21 bytes", [] { return std::string("PK\x05\x06", 4) + std::string(17, '\0'); },
       "zip: INVALID_ZIP: missing classic EOCD"},
      {"archive comment", [] { return sampleWith([](auto& a) { a.comment = "hi"; }); },
       "zip: INVALID_ZIP: missing classic EOCD"},
      {"disk 1", [] { return sampleWith([](auto& a) { a.disk = 1; }); }, "zip: INVALID_ZIP: incoherent EOCD"},
      {"central on disk 1", [] { return sampleWith([](auto& a) { a.cdDisk = 1; }); },
       "zip: INVALID_ZIP: incoherent EOCD"},
      {"entries on disk differ", [] { return sampleWith([](auto& a) { a.onDisk = 1; }); },
       "zip: INVALID_ZIP: incoherent EOCD"},
      {"zero entries", [] { return sampleWith([](auto& a) { a.total = 0; }); },
       "zip: INVALID_ZIP: incoherent EOCD"},
      {"513 entries",
       [] {
         ZipArchive a;
         // 513 is one past the 512-entry bound that BuildZIP.Rejects shows. Every record here is
         // well formed, so only the count can cause the rejection.
         for (int i = 0; i < 513; i++) a.entries.push_back(zipEntry("f" + std::to_string(i), "x"));
         return a.bytes();
       },
       "zip: INVALID_ZIP: incoherent EOCD"},
      {"directory offset off by one", [] { return sampleWith([](auto& a) { a.cdOffset = 1; }); },
       "zip: INVALID_ZIP: incoherent EOCD"},
      {"directory size too small", [] { return sampleWith([](auto& a) { a.cdSize = 46; }); },
       "zip: INVALID_ZIP: incoherent EOCD"},
      // Central records.
      {"garbage where the directory starts",
       [] {
         // The unaltered archive gives the offset where the directory starts. A 50-byte gap is
         // inserted there, the EOCD is pointed at the gap, and its size is widened by 50, so the
         // record found at that offset is not a central header.
         const std::string good = sample().bytes();
         return sampleWith([&](auto& a) {
           a.gap = std::string(50, 'g');
           a.cdOffset = static_cast<uint32_t>(centralAt(good));
           // Directory size is everything after its start, minus the 22-byte EOCD, plus the gap.
           // For example, a directory at 120 in a 250-byte file gives 250 - 22 - 120 + 50 = 158.
           a.cdSize = static_cast<uint32_t>(good.size() - 22 - centralAt(good) + 50);
         });
       },
       "zip: INVALID_ZIP: invalid central record"},
      {"name past the EOCD",
       [] {
         const std::string b = sample().bytes();
         // Bytes 28 and 29 of a central header are its name length. 500 makes the first name run
         // past the end of the file.
         return patch16(b, centralAt(b) + 28, 500);
       },
       "zip: INVALID_ZIP: truncated central record"},
      {"version needed 45", [] { return sampleWith([](auto& a) { a.entries[0].central.version = 45; }); },
       "zip: INVALID_ZIP: central record outside the v1 profile"},
      {"version needed 0", [] { return sampleWith([](auto& a) { a.entries[0].central.version = 0; }); },
       "zip: INVALID_ZIP: central record outside the v1 profile"},
      {"data descriptor flag",
       [] { return sampleWith([](auto& a) { a.entries[1].central.flags = 0x0008; }); },
       "zip: INVALID_ZIP: central record outside the v1 profile"},
      {"encryption flag", [] { return sampleWith([](auto& a) { a.entries[1].central.flags = 0x0801; }); },
       "zip: INVALID_ZIP: central record outside the v1 profile"},
      {"method 12", [] { return sampleWith([](auto& a) { a.entries[1].central.method = 12; }); },
       "zip: INVALID_ZIP: central record outside the v1 profile"},
      {"extra field", [] { return sampleWith([](auto& a) { a.entries[0].centralExtra = "UT\x01\x00x"; }); },
       "zip: INVALID_ZIP: central record outside the v1 profile"},
      {"entry comment", [] { return sampleWith([](auto& a) { a.entries[0].centralComment = "c"; }); },
       "zip: INVALID_ZIP: central record outside the v1 profile"},
      {"disk start 1", [] { return sampleWith([](auto& a) { a.entries[0].disk = 1; }); },
       "zip: INVALID_ZIP: central record outside the v1 profile"},
      {"ZIP64 compressed size",
       [] { return sampleWith([](auto& a) { a.entries[1].central.csize = 0xFFFFFFFF; }); },
       "zip: INVALID_ZIP: central record outside the v1 profile"},
      {"ZIP64 size", [] { return sampleWith([](auto& a) { a.entries[1].central.usize = 0xFFFFFFFF; }); },
       "zip: INVALID_ZIP: central record outside the v1 profile"},
      {"ZIP64 offset", [] { return sampleWith([](auto& a) { a.entries[1].offset = 0xFFFFFFFF; }); },
       "zip: INVALID_ZIP: central record outside the v1 profile"},
      {"stored with unequal sizes",
       [] { return sampleWith([](auto& a) { a.entries[0].central.usize = 3; }); },
       "zip: INVALID_ZIP: stored entry has unequal sizes"},
      {"directory attribute", [] { return sampleWith([](auto& a) { a.entries[0].external = 0x10; }); },
       "zip: INVALID_ZIP: directory or non-regular entry"},
      {"Unix directory", [] { return sampleWith([](auto& a) { a.entries[0].external = 0x41ED0000; }); },
       "zip: INVALID_ZIP: directory or non-regular entry"},
      {"Unix symbolic link", [] { return sampleWith([](auto& a) { a.entries[0].external = 0xA1FF0000; }); },
       "zip: INVALID_ZIP: directory or non-regular entry"},
      {"upper-case name", [] { return sampleWith([](auto& a) { a.entries[1].name = "pages/Index.md"; }); },
       "zip: INVALID_PATH: \"pages/Index.md\": invalid character 'I' in path segment"},
      {"directory name", [] { return sampleWith([](auto& a) { a.entries[1].name = "pages/"; }); },
       "zip: INVALID_PATH: \"pages/\": path has a forbidden separator"},
      {"escaping name", [] { return sampleWith([](auto& a) { a.entries[1].name = "../x.md"; }); },
       "zip: INVALID_PATH: \"../x.md\": invalid path segment \"..\""},
      {"shared local header", [] { return sampleWith([](auto& a) { a.entries[1].offset = 0; }); },
       "zip: INVALID_ZIP: duplicate local offset"},
      {"fewer records than the EOCD says", [] { return sampleWith([](auto& a) { a.total = 3; }); },
       "zip: INVALID_ZIP: EOCD record count differs from central directory"},
      {"more records than the EOCD says", [] { return sampleWith([](auto& a) { a.total = 1; }); },
       "zip: INVALID_ZIP: EOCD record count differs from central directory"},
      // The file set.
      {"duplicate name", [] { return sampleWith([](auto& a) { a.entries[1].name = "manifest.json"; }); },
       "zip: INVALID_PATH: duplicate path \"manifest.json\""},
      {"file then directory", [] { return sampleWith([](auto& a) { a.entries[0].name = "pages"; }); },
       "zip: INVALID_PATH: file/directory collision"},
      {"directory then file",
       [] { return sampleWith([](auto& a) { a.entries.push_back(zipEntry("pages/index.md/x", "y")); }); },
       "zip: INVALID_PATH: file/directory collision"},
      // Local records.
      {"gap between local records", [] { return sampleWith([](auto& a) { a.entries[1].offset = 1; }); },
       "zip: INVALID_ZIP: local records are not contiguous from offset zero"},
      {"bad local signature",
       [] {
         std::string b = sample().bytes();
         // Index 3 is the last byte of the signature of the local header at offset zero.
         b[3] = 9;
         return b;
       },
       "zip: INVALID_ZIP: local records are not contiguous from offset zero"},
      {"local version differs", [] { return sampleWith([](auto& a) { a.entries[0].local.version = 10; }); },
       "zip: INVALID_ZIP: local and central headers disagree for \"manifest.json\""},
      {"local flags differ", [] { return sampleWith([](auto& a) { a.entries[0].local.flags = 0x0800; }); },
       "zip: INVALID_ZIP: local and central headers disagree for \"manifest.json\""},
      {"local method differs", [] { return sampleWith([](auto& a) { a.entries[1].local.method = 0; }); },
       "zip: INVALID_ZIP: local and central headers disagree for \"pages/index.md\""},
      {"local date differs", [] { return sampleWith([](auto& a) { a.entries[1].local.date = 0x5021; }); },
       "zip: INVALID_ZIP: local and central headers disagree for \"pages/index.md\""},
      {"local CRC is zero (data descriptor style)",
       [] { return sampleWith([](auto& a) { a.entries[1].local.crc = 0; }); },
       "zip: INVALID_ZIP: local and central headers disagree for \"pages/index.md\""},
      {"local size differs", [] { return sampleWith([](auto& a) { a.entries[1].local.usize += 1; }); },
       "zip: INVALID_ZIP: local and central headers disagree for \"pages/index.md\""},
      {"local extra field",
       [] { return sampleWith([](auto& a) { a.entries[0].localExtra = "UT\x01\x00x"; }); },
       "zip: INVALID_ZIP: invalid local name or extra field"},
      {"local name differs",
       [] { return sampleWith([](auto& a) { a.entries[0].localName = "manifest.jsoN"; }); },
       "zip: INVALID_ZIP: invalid local name or extra field"},
      {"local name past the end", [] { return patch16(sample().bytes(), 26, 0xFFFF); },
       "zip: INVALID_ZIP: invalid local name or extra field"},
      {"compressed data past the end",
       [] {
         // Both sizes are raised together, so the headers agree and only the payload bound is
         // exceeded.
         return sampleWith([](auto& a) { a.entries[1].central.csize = a.entries[1].local.csize = 100000; });
       },
       "zip: INVALID_ZIP: compressed data exceeds payload"},
      // Expansion.
      {"more than 8 MiB declared",
       [] {
         // 8388609 is one byte above 8 MiB. The stream still expands to kPage, yet the limit error
         // is expected rather than a size mismatch.
         return sampleWith([](auto& a) { a.entries[1].central.usize = a.entries[1].local.usize = 8388609; });
       },
       "zip: LIMIT_EXCEEDED: expanded content limit exceeded"},
      {"expands short",
       [] { return sampleWith([](auto& a) { a.entries[1].central.usize = a.entries[1].local.usize += 1; }); },
       "zip: INVALID_ZIP: expanded size mismatch for \"pages/index.md\""},
      {"expands long",
       [] { return sampleWith([](auto& a) { a.entries[1].central.usize = a.entries[1].local.usize -= 1; }); },
       "zip: INVALID_ZIP: expanded size mismatch for \"pages/index.md\""},
      {"corrupt stream", [] { return sampleWith(pageStored("\xff\xff\xff\xff\xff\xff")); },
       "zip: INVALID_ZIP: expanded size mismatch for \"pages/index.md\""},
      {"garbage byte after the stream", [] { return sampleWith(pageStored(rawDeflate(kPage) + "!")); },
       "zip: INVALID_ZIP: incomplete deflate consumption for \"pages/index.md\""},
      {"second stream after the stream",
       [] { return sampleWith(pageStored(rawDeflate(kPage) + rawDeflate(""))); },
       "zip: INVALID_ZIP: incomplete deflate consumption for \"pages/index.md\""},
      {"stream without its end", [] { return sampleWith(pageStored(unfinishedDeflate(kPage))); },
       "zip: INVALID_ZIP: incomplete deflate consumption for \"pages/index.md\""},
      {"deflated CRC wrong",
       [] { return sampleWith([](auto& a) { a.entries[1].central.crc = a.entries[1].local.crc ^= 1; }); },
       "zip: INVALID_ZIP: size or CRC mismatch for \"pages/index.md\""},
      {"stored CRC wrong",
       [] { return sampleWith([](auto& a) { a.entries[0].central.crc = a.entries[0].local.crc ^= 1; }); },
       "zip: INVALID_ZIP: size or CRC mismatch for \"manifest.json\""},
      // Nothing between the data and the central directory.
      {"gap before the directory", [] { return sampleWith([](auto& a) { a.gap = "x"; }); },
       "zip: INVALID_ZIP: gap before central directory"},
  };
  // input is called once per parser, so each parser gets its own freshly built bytes.
  for (const FailCase& c : cases) {
    // Result converts to false on failure; error() is read only after that is asserted.
    const Result<std::vector<File>> got = ParseZIP(c.input());
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message(), c.message) << c.name;
    // Files checked as they pass by, without keeping them, fail alike.
    const Result<std::vector<Entry>> scanned = ScanZIP(c.input(), {true, keepNothing});
    ASSERT_FALSE(scanned) << c.name;
    EXPECT_EQ(scanned.error().message(), c.message) << c.name;
  }
}

// A deflated file many times the size of the window that files not kept
// pass through: its checks, and the hash computed on the way.
TEST(ScanZIP, ChecksFilesNotKeptThroughTheWindow) {
  // A fixed seed and multiply-add steps give the same words on every run. The text grows until it
  // holds at least 200000 bytes, many windows long.
  uint32_t x = 5;
  std::string big;
  while (big.size() < 200000) big += "word" + std::to_string((x = x * 1664525u + 1013904223u) >> 20) + " ";
  // Replaces the sample page with big, deflated, then lets change edit that entry's headers or
  // stored bytes before serializing.
  const auto bigPage = [&](const std::function<void(ZipEntry&)>& change) {
    ZipArchive a = sample();
    a.entries[1] = zipEntry("pages/index.md", big, 8);
    change(a.entries[1]);
    return a.bytes();
  };
  const struct {
    const char* name;
    std::string input;
    std::string message;  // empty when accepted
  } cases[] = {
      {"accepted", bigPage([](ZipEntry&) {}), ""},
      {"expands long", bigPage([](ZipEntry& e) { e.central.usize = e.local.usize -= 1; }),
       "zip: INVALID_ZIP: expanded size mismatch for \"pages/index.md\""},
      {"expands long by a window", bigPage([](ZipEntry& e) { e.central.usize = e.local.usize -= 32768; }),
       "zip: INVALID_ZIP: expanded size mismatch for \"pages/index.md\""},
      {"expands short", bigPage([](ZipEntry& e) { e.central.usize = e.local.usize += 1; }),
       "zip: INVALID_ZIP: expanded size mismatch for \"pages/index.md\""},
      {"CRC wrong", bigPage([](ZipEntry& e) { e.central.crc = e.local.crc ^= 0x80000000; }),
       "zip: INVALID_ZIP: size or CRC mismatch for \"pages/index.md\""},
      {"garbage after the stream",
       bigPage([](ZipEntry& e) {
         e.stored += "!";
         // The extra byte is counted in both compressed sizes, so the only fault is the trailing
         // garbage after the stream's end.
         e.central.csize = e.local.csize += 1;
       }),
       "zip: INVALID_ZIP: incomplete deflate consumption for \"pages/index.md\""},
  };
  for (const auto& c : cases) {
    // Every case runs twice: once with a null predicate, where content is kept, and once with
    // keepNothing. Both runs must give the same outcome.
    for (const bool kept : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (kept ? ", kept" : ", not kept"));
      const Result<std::vector<Entry>> got = ScanZIP(c.input, {true, kept ? nullptr : keepNothing});
      if (!c.message.empty()) {
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message(), c.message);
        continue;
      }
      ASSERT_TRUE(got) << got.error().message();
      const Entry& page = (*got)[1];
      // The hash must cover the whole text even when content is dropped, so it has to be computed
      // while the file streams past.
      EXPECT_EQ(page.sha256, platform::Sha256Hex(big));
      // Content that was not kept reads as empty.
      EXPECT_EQ(page.content(), kept ? big : "");
      EXPECT_EQ((*got)[0].content(), "{}");  // stored: a view, always there
      EXPECT_EQ((*got)[0].sha256, platform::Sha256Hex("{}"));
    }
  }
}

TEST(ParseZIP, Accepts) {
  const struct {
    const char* name;
    std::function<void(ZipArchive&)> change;
    std::vector<std::string> order;  // names in the expected output order
  } cases[] = {
      {"sample", [](ZipArchive&) {}, {"manifest.json", "pages/index.md"}},
      {"UTF-8 flag",
       [](ZipArchive& a) { a.entries[0].central.flags = a.entries[0].local.flags = 0x0800; },
       {"manifest.json", "pages/index.md"}},
      {"any time and date",
       [](ZipArchive& a) {
         // Time and date are arbitrary but equal in both headers. As Rejects shows, only a
         // disagreement between the headers is an error.
         a.entries[0].central.time = a.entries[0].local.time = 0xBEEF;
         a.entries[0].central.date = a.entries[0].local.date = 0;
       },
       {"manifest.json", "pages/index.md"}},
      {"non-Unix host ignores the mode",
       [](ZipArchive& a) {
         // This is the same external value that Rejects refuses as a symbolic link under the
         // default host. Here it is accepted because madeBy names another host.
         a.entries[0].madeBy = 0x0014;
         a.entries[0].external = 0xA1FF0000;
       },
       {"manifest.json", "pages/index.md"}},
      {"Unix host without a mode",
       [](ZipArchive& a) { a.entries[0].external = 0; },
       {"manifest.json", "pages/index.md"}},
      {"physical order differs from the directory",
       [](ZipArchive& a) {
         // The expected output lists entry 1 first, following this order.
         a.order = {1, 0};
       },
       {"pages/index.md", "manifest.json"}},
      {"empty files",
       [](ZipArchive& a) {
         // Zero-length entries are accepted both stored and deflated.
         a.entries.push_back(zipEntry("empty.txt", ""));
         a.entries.push_back(zipEntry("empty.md", "", 8));
       },
       {"manifest.json", "pages/index.md", "empty.txt", "empty.md"}},
      {"similar names do not collide",
       [](ZipArchive& a) { a.entries.push_back(zipEntry("pages-x/index.md", "x")); },
       {"manifest.json", "pages/index.md", "pages-x/index.md"}},
  };
  for (const auto& c : cases) {
    ZipArchive a = sample();
    c.change(a);
    const Result<std::vector<File>> got = ParseZIP(a.bytes());
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    std::vector<std::string> names;
    for (const File& f : *got) {
      names.push_back(f.name);
      // Only the two sample files have fixed contents to compare; added entries are checked by
      // name and order alone.
      if (f.name == "pages/index.md") {
        EXPECT_EQ(f.data, kPage) << c.name;
      }
      if (f.name == "manifest.json") {
        EXPECT_EQ(f.data, "{}") << c.name;
      }
    }
    EXPECT_EQ(names, c.order) << c.name;
  }
}

TEST(ParseZIP, ExpandedLimits) {
  // One maximal file of zero bytes, deflated once and reused for all four entries.
  const std::string full(kMaxFileBytes, '\0');
  const std::string fullDeflated = rawDeflate(full);
  // Four files of exactly 8 MiB reach the 32 MiB total; one more byte fails.
  ZipArchive a;
  for (int i = 0; i < 4; i++) {
    ZipEntry e = zipEntry("f" + std::to_string(i), "", 8);
    e.stored = fullDeflated;
    e.central.csize = static_cast<uint32_t>(fullDeflated.size());
    e.central.usize = static_cast<uint32_t>(full.size());
    e.central.crc = crc(full);
    // The local header copies every central field, so the two headers agree.
    e.local = e.central;
    a.entries.push_back(e);
  }
  const Result<std::vector<File>> ok = ParseZIP(a.bytes());
  ASSERT_TRUE(ok) << ok.error().message();
  // Index 3 is the fourth file, which brings the expanded total to exactly 32 MiB.
  EXPECT_EQ((*ok)[3].data.size(), kMaxFileBytes);
  // One more byte of content makes the total 32 MiB plus 1, and the whole archive is refused.
  a.entries.push_back(zipEntry("one-more", "x"));
  EXPECT_EQ(ParseZIP(a.bytes()).error().message(), "zip: LIMIT_EXCEEDED: expanded content limit exceeded");
}

TEST(BuildZIP, RoundTripsWithFixedHeaders) {
  const std::vector<File> files = {
      {"manifest.json", "{\"a\":1}"}, {"pages/index.md", kPage}, {"empty.txt", ""}};
  // Both methods must give back the same names, in the same order, with the same data.
  for (int method : {kMethodStore, kMethodDeflate}) {
    const Result<std::string> built = BuildZIP(files, method);
    ASSERT_TRUE(built) << built.error().message();
    const Result<std::vector<File>> back = ParseZIP(*built);
    ASSERT_TRUE(back) << back.error().message();
    ASSERT_EQ(back->size(), files.size());
    for (size_t i = 0; i < files.size(); i++) {
      EXPECT_EQ((*back)[i].name, files[i].name);
      EXPECT_EQ((*back)[i].data, files[i].data);
    }
    // Every record is built from the same fixed values: version 20, no
    // flags, the method, time 0, date 1980-01-01; made by Unix 2.0, mode 0644.
    const std::string& b = *built;
    // The ten bytes after the version-needed start, in order: version 20, flags, method low and
    // high byte, time, and date 0x0021. Both methods used here fit in the low byte.
    const std::string fixed =
        std::string("\x14\0\0\0", 4) + static_cast<char>(method) + std::string("\0\0\0\x21\0", 5);
    // Offset 4 is the first local header's version-needed field.
    EXPECT_EQ(b.substr(4, 10), fixed);
    const size_t central = centralAt(b);
    // A central record has a made-by field first, so its shared fields start at 6 instead of 4.
    EXPECT_EQ(b.substr(central + 4, 2), std::string("\x14\x03", 2));
    EXPECT_EQ(b.substr(central + 6, 10), fixed);
    // Offset 38 of a central header holds the external attributes; the upper 16 bits carry the
    // Unix mode.
    EXPECT_EQ(b.substr(central + 38, 4), std::string("\0\0\xa4\x81", 4));
  }
  // Deflate is applied even where it makes a file larger.
  const Result<std::string> tiny = BuildZIP({{"a", "x"}}, kMethodDeflate);
  ASSERT_TRUE(tiny);
  // Offset 8 of the local header is the method, still 8 for a one-byte file.
  EXPECT_EQ(tiny->substr(8, 2), std::string("\x08\0", 2));
  // String() renders the name followed by the data length in bytes.
  EXPECT_EQ(File({"a.md", "hello"}).String(), "a.md (5 bytes)");
}

TEST(BuildZIP, Rejects) {
  // n files named f0, f1 and so on, each holding one byte.
  const auto many = [](size_t n) {
    std::vector<File> files;
    for (size_t i = 0; i < n; i++) files.push_back({"f" + std::to_string(i), "x"});
    return files;
  };
  // Each case trips one rule. The method is 0 or 8 except where the method itself is under test.
  const struct {
    const char* name;
    std::vector<File> files;
    int method;
    std::string message;
  } cases[] = {
      {"method 12", {{"a", "x"}}, 12, "zip: INVALID_ZIP: unsupported compression method 12"},
      {"no files", {}, 0, "zip: LIMIT_EXCEEDED: entry count outside 1..512"},
      {"513 files", many(513), 0, "zip: LIMIT_EXCEEDED: entry count outside 1..512"},
      {"bad path",
       {{"a", "x"}, {"B.md", "x"}},
       8,
       "zip: INVALID_PATH: \"B.md\": invalid character 'B' in path segment"},
      {"duplicate", {{"a", "x"}, {"a", "y"}}, 8, "zip: INVALID_PATH: duplicate path \"a\""},
      {"file then directory",
       {{"a", "x"}, {"b", "y"}, {"a/b.md", "z"}},
       0,
       "zip: INVALID_PATH: file/directory collision between \"a/b.md\" and \"a\""},
      {"directory then file",
       {{"a/b/c.md", "x"}, {"a/b", "y"}},
       0,
       "zip: INVALID_PATH: file/directory collision between \"a/b\" and \"a/b/c.md\""},
      {"empty manifest",
       {{"manifest.json", ""}},
       0,
       "zip: LIMIT_EXCEEDED: manifest size outside 1..16384 bytes"},
      {"large manifest",
       {{"manifest.json", std::string(16385, ' ')}},
       0,
       "zip: LIMIT_EXCEEDED: manifest size outside 1..16384 bytes"},
      {"empty signature",
       {{"signature.sig", ""}},
       0,
       "zip: LIMIT_EXCEEDED: signature size outside 1..1024 bytes"},
      {"large signature",
       {{"signature.sig", std::string(1025, 's')}},
       0,
       "zip: LIMIT_EXCEEDED: signature size outside 1..1024 bytes"},
      {"file over 8 MiB",
       {{"a", std::string(kMaxFileBytes + 1, '\0')}},
       0,
       "zip: LIMIT_EXCEEDED: expanded content limit exceeded"},
  };
  for (const auto& c : cases) {
    const Result<std::string> got = BuildZIP(c.files, c.method);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message(), c.message) << c.name;
  }
  // The bounds themselves are accepted.
  EXPECT_TRUE(BuildZIP(many(512), 0));
  EXPECT_TRUE(
      BuildZIP({{"manifest.json", std::string(16384, ' ')}, {"signature.sig", std::string(1024, 's')}}, 0));
  EXPECT_TRUE(BuildZIP({{"a", std::string(kMaxFileBytes, '\0')}}, kMethodDeflate));
}

}  // namespace
}  // namespace zul::cartridge
