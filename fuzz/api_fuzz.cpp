// Feeds arbitrary bytes as the body of every API operation that reads one,
// through the API's handler on a real library made once in a temporary
// directory. The library is offline and stays so: an input that switches
// the network on is undone before the next one. Every answer must be one
// JSON document, and no operation may fail as an internal error.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "cartridge/png_codec.h"
#include "http/http.h"
#include "localapi/server.h"
#include "platform/json_decode.h"
#include "storage/library.h"
#include "evaluation/cartridge.h"

namespace {

using namespace zul;

// A request with a method, a path, a Content-Type and a body, read in
// pieces of 4 KiB.
class FuzzRequest : public http::Request {
 public:
  FuzzRequest(std::string path, std::string_view content_type, std::string_view body)
      : path_(std::move(path)), content_type_(content_type), body_(body) {}
  std::string_view Method() const override { return "POST"; }
  std::string_view Path() const override { return path_; }
  std::string Query(std::string_view) const override { return ""; }
  std::string_view Header(std::string_view name) const override {
    return name == "Content-Type" ? content_type_ : std::string_view();
  }
  Result<size_t> ReadBody(char* buf, size_t n) override {
    size_t take = std::min({n, size_t{4096}, body_.size() - pos_});
    std::memcpy(buf, body_.data() + pos_, take);
    pos_ += take;
    return take;
  }
  const platform::Context& Ctx() const override { return ctx_; }

 private:
  std::string path_;
  std::string_view content_type_;
  std::string_view body_;
  size_t pos_ = 0;
  platform::Context ctx_;
};

std::string packCartridge() {
  cartridge::RGBAImage img;
  img.width = 2;
  img.height = 2;
  img.pixels.assign(16, 0xff);
  const std::string manifest =
      R"({"format":1,"protocol":"zul/1","name":"news","title":"Title","profile":"text","type":"article",)"
      R"("version":1,"entrypoint":"index.md"})";
  auto packed = evaluation::Pack(*cartridge::encodePNG(img), manifest, {{"index.md", "# hello\n"}}, std::nullopt, evaluation::kStore);
  if (!packed) __builtin_trap();
  return *packed;
}

// The library and its server, made once; the directory goes at exit.
struct Setup {
  std::string dir;
  std::string cartridge = packCartridge();
  std::shared_ptr<storage::Library> library;
  std::unique_ptr<localapi::Server> server;

  Setup() {
    char tmpl[] = "/tmp/zul-api-fuzz-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) __builtin_trap();
    dir = tmpl;
    auto lib = storage::Open(dir);
    if (!lib) __builtin_trap();
    library = *lib;
    storage::Config config = library->Config();
    config.offline = true;
    if (!library->SaveConfig(config)) __builtin_trap();
    restoreObject();
    auto s = localapi::Server::New(library, "", 0);
    if (!s) __builtin_trap();
    server = std::move(*s);
  }
  ~Setup() {
    server.reset();
    library.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  void restoreObject() {
    storage::ImportOptions options;
    options.source = "fuzz";
    if (!library->Import(platform::Context(), cartridge, options)) __builtin_trap();
  }
  // Offline again, whatever the input switched.
  void restoreOffline() {
    if (library->Config().offline) return;
    storage::Config config = library->Config();
    config.offline = true;
    if (!library->SaveConfig(config)) __builtin_trap();
  }
};

// The operations that read a body; "open" first, while surely offline.
constexpr std::string_view kRoutes[] = {"open",     "import",           "remove",         "favorite",
                                        "identities/trust", "config/offline", "config/preferences"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  for (std::string_view route : kRoutes) {
    if (!setup.library->Config().offline) __builtin_trap();
    FuzzRequest r("/api/" + std::string(route), "multipart/form-data; boundary=b", body);
    http::Response w;
    setup.server->Dispatch(r, w);
    if (w.status >= 500 || w.status < 200) __builtin_trap();
    if (!platform::DecodeJsonDocument(w.body)) __builtin_trap();
    if (route == "remove" && w.status == 200) setup.restoreObject();
    setup.restoreOffline();
  }
  return 0;
}
