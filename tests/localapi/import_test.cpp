// Cartridge uploads through the API: records per file, and the limits on
// files, file size and the whole request at and beyond each bound.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api_fixture.h"
#include "platform/digest.h"

namespace zul::localapi {
namespace {

using testing::Answer;
using testing::APITest;
using testing::FakeRequest;

// This is 2 × 1048576 bytes, the largest file that is read in full.
constexpr size_t kMaxFile = 2097152;
// This is 21 × 1048576 bytes, the whole-request bound probed by RequestLimit.
constexpr size_t kMaxRequest = 22020096;

// The part ends with CRLF, so parts can be chained and kClose appended directly.
std::string FilePart(const std::string& filename, const std::string& bytes) {
  return "--XyZ\r\nContent-Disposition: form-data; name=\"files\"; filename=\"" + filename +
         "\"\r\nContent-Type: image/png\r\n\r\n" + bytes + "\r\n";
}
// The field has no filename, so the import gives it no record.
std::string FieldPart(const std::string& value) {
  return "--XyZ\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\n" + value + "\r\n";
}
const std::string kClose = "--XyZ--\r\n";

// A distinct valid cartridge.
std::string Cartridge(int n) {
  // A different name per n gives different bytes and so a different hash, which lets each
  // cartridge add its own object.
  storage::testing::Edition e;
  e.name = "item" + std::to_string(n);
  return storage::testing::Unsigned(e);
}

class ImportTest : public APITest {
 protected:
  // request_ is reset on every call, so consumed() afterwards covers only this upload.
  Answer Upload(std::string body, std::string content_type = "multipart/form-data; boundary=XyZ") {
    request_ = FakeRequest();
    request_.method = "POST";
    request_.path = "/api/import";
    request_.headers = {{"Content-Type", content_type}};
    request_.body = std::move(body);
    request_.chunk = 65536;
    return Send(request_);
  }
  // Stored counts the objects the library lists, so tests can see what an upload kept.
  size_t Stored() { return library_->List()->size(); }

  FakeRequest request_;
};

TEST_F(ImportTest, RecordsInUploadOrder) {
  const std::string good = Cartridge(1);
  std::string damaged = Cartridge(2);
  // XOR with a nonzero mask always changes the byte, so the cartridge no longer matches what was
  // packed.
  damaged[40] ^= 0x55;
  // The text field and the part with an empty filename make no record, so these four parts yield
  // two records in upload order.
  Answer a = Upload(FieldPart("text first") + FilePart("good.zul.png", good) + FilePart("", "skipped") +
                    FilePart("bad.png", damaged) + kClose);
  ASSERT_EQ(a.status(), 200) << a.response.body;
  EXPECT_THAT(a.keys(), ::testing::ElementsAre("imports"));
  const auto& imports = a["imports"].items();
  ASSERT_EQ(imports.size(), 2u);
  EXPECT_EQ(imports[0].find("name")->text(), "good.zul.png");
  const platform::Json* result = imports[0].find("result");
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->find("object")->find("hash")->text(), platform::Sha256Hex(good));
  EXPECT_EQ(result->find("object")->find("source")->text(), "browser-import");
  EXPECT_NE(result->find("disposition"), nullptr);
  EXPECT_NE(result->find("head"), nullptr);
  // The reason is not sent.
  EXPECT_EQ(platform::WriteJson(imports[1], platform::JsonStyle::kCompact),
            R"({"error":"cartridge rejected","name":"bad.png"})");
  // Only the good cartridge is kept; the rejected one adds nothing.
  EXPECT_EQ(Stored(), 1u);
}

TEST_F(ImportTest, Failures) {
  const std::string good = Cartridge(1);
  struct Case {
    const char* what;
    std::string content_type;
    std::string body;
    int status;
    std::string error;
  };
  const std::string multipart = "multipart/form-data; boundary=XyZ";
  const Case cases[] = {
      {"no content type", "", FilePart("a", good) + kClose, 400, "MULTIPART_REQUIRED multipart files required"},
      {"JSON", "application/json", "{}", 400, "MULTIPART_REQUIRED multipart files required"},
      {"no boundary", "multipart/form-data", FilePart("a", good) + kClose, 400,
       "MULTIPART_REQUIRED multipart files required"},
      {"a text field only", multipart, FieldPart("x") + kClose, 400, "NO_FILES no cartridges supplied"},
      {"an empty file name", multipart, FilePart("", good) + kClose, 400, "NO_FILES no cartridges supplied"},
      {"an empty form", multipart, kClose, 400, "NO_FILES no cartridges supplied"},
      {"another boundary", multipart, "--abc\r\n\r\nx\r\n--abc--", 400, "INVALID_UPLOAD upload could not be read"},
      {"a bad part header", multipart, "--XyZ\r\nno colon\r\n\r\nx\r\n" + kClose, 400,
       "INVALID_UPLOAD upload could not be read"},
      {"a file cut short", multipart, FilePart("a", good).substr(0, 300), 413,
       "UPLOAD_TOO_LARGE upload limit exceeded"},
  };
  for (const Case& c : cases) {
    Answer a = Upload(c.body, c.content_type);
    EXPECT_EQ(a.status(), c.status) << c.what;
    EXPECT_EQ(a.error(), c.error) << c.what;
  }
  // None of the failing uploads stores anything.
  EXPECT_EQ(Stored(), 0u);

  request_ = FakeRequest();
  request_.method = "POST";
  request_.path = "/api/import";
  request_.headers = {{"Content-Type", multipart}};
  // Reads of the body fail here, and the answer uses the same error as an unreadable form.
  request_.fail_reads = true;
  EXPECT_EQ(Send(request_).error(), "INVALID_UPLOAD upload could not be read");
}

TEST_F(ImportTest, AtMostEightFiles) {
  for (int files : {8, 9}) {
    std::string body;
    // The seeds files*10+i give 80–87 in the first round and 90–97 in the second, so each round
    // adds eight new objects.
    for (int i = 0; i < 8; ++i) body += FilePart("c" + std::to_string(i) + ".png", Cartridge(files * 10 + i));
    // A large ninth file, so that not reading it shows.
    if (files == 9) body += FilePart("ninth.png", std::string(1 << 20, 'n'));
    body += kClose;
    // Counting from before keeps the first round's objects out of the second round's check.
    const size_t before = Stored();
    Answer a = Upload(body);
    ASSERT_EQ(a.status(), 200) << files;
    EXPECT_EQ(a["imports"].items().size(), 8u) << files;
    EXPECT_EQ(Stored() - before, 8u) << files;
    // The ninth file is never read.
    if (files == 9) {
      // The ninth part is 1 MiB of 'n', so leaving it unread keeps consumed clearly below the body
      // size.
      EXPECT_LT(request_.consumed(), body.size());
    }
  }
}

TEST_F(ImportTest, FileSizeLimit) {
  // Two MiB exactly is read and handed to the import, which rejects bytes
  // that are no cartridge; one more byte ends the request, keeping what was
  // imported before.
  Answer at = Upload(FilePart("big.png", std::string(kMaxFile, 'z')) + kClose);
  ASSERT_EQ(at.status(), 200);
  EXPECT_EQ(at["imports"].items()[0].find("error")->text(), "cartridge rejected");

  Answer beyond =
      Upload(FilePart("first.png", Cartridge(1)) + FilePart("big.png", std::string(kMaxFile + 1, 'z')) + kClose);
  EXPECT_EQ(beyond.status(), 413);
  EXPECT_EQ(beyond.error(), "UPLOAD_TOO_LARGE cartridge exceeds 2 MiB");
  // The file before the oversized one stays stored.
  EXPECT_EQ(Stored(), 1u);
}

TEST_F(ImportTest, RequestLimit) {
  // A form field pads the request so that it ends exactly at the limit, or
  // passes it inside the closing boundary, or inside the file's data.
  const std::string cartridge = Cartridge(1);
  // The tail ends without the final CRLF, so the request's last byte is the closing "--".
  const std::string tail = FilePart("a.png", cartridge) + "--XyZ--";
  // The padding is total − head − 2 (the CRLF) − tail bytes, so the result is exactly total bytes
  // long; the assertion below checks this.
  auto body = [&](size_t total) {
    std::string head = FieldPart("");
    head.resize(head.size() - 2);  // the field's CRLF comes after the padding
    std::string padding(total - head.size() - 2 - tail.size(), 'p');
    return head + padding + "\r\n" + tail;
  };
  struct Case {
    size_t total;
    int status;
    std::string error;
    size_t stored;
  };
  // At kMaxRequest the form ends at the limit and is stored. At +1 the limit falls one byte short
  // of the closing "--", after the file was stored: 400, with one object kept. At
  // +cartridge.size()/2 the limit falls inside the cartridge's data: 413, nothing stored.
  const Case cases[] = {
      {kMaxRequest, 200, "", 1},
      {kMaxRequest + 1, 400, "INVALID_UPLOAD upload could not be read", 1},
      {kMaxRequest + cartridge.size() / 2, 413, "UPLOAD_TOO_LARGE upload limit exceeded", 0},
  };
  for (const Case& c : cases) {
    (void)library_->Remove(platform::Sha256Hex(cartridge));
    std::string b = body(c.total);
    ASSERT_EQ(b.size(), c.total);
    Answer a = Upload(std::move(b));
    EXPECT_EQ(a.status(), c.status) << c.total;
    EXPECT_EQ(a.error(), c.error) << c.total;
    EXPECT_EQ(Stored(), c.stored) << c.total;
  }
}

}  // namespace
}  // namespace zul::localapi
