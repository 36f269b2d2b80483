// Starts a local server for load tests (scripts/server-bench): on 127.0.0.1
// with a system-chosen port, over the library in DIR, holding one imported
// cartridge. Prints four lines — the origin, the session token, the path of
// a content ticket for that cartridge's page and the size of the
// "/api/status" answer — then serves until standard input closes.
//
//   server_launcher DIR
#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cartridge/png_codec.h"
#include "localapi/server.h"
#include "storage/library.h"
#include "evaluation/cartridge.h"

namespace {

using namespace zul;

int die(const std::string& what) {
  std::fprintf(stderr, "server_launcher: %s\n", what.c_str());
  return 1;
}

Result<std::string> packPage() {
  cartridge::RGBAImage img;
  img.width = img.height = 8;
  img.pixels.assign(8 * 8 * 4, 0x80);
  ZUL_ASSIGN_OR_RETURN(std::string cover, cartridge::encodePNG(img));
  std::string page = "# Load\n\n";
  for (int i = 0; i < 40; ++i)
    page += fmt::format("Paragraph {} with *some* text and a [link](zul://sha256/{}).\n\n", i,
                        std::string(64, 'a'));
  return evaluation::Pack(cover,
                   R"({"format":1,"protocol":"zul/1","name":"load","title":"Load","profile":"text",)"
                   R"("type":"article","version":1,"entrypoint":"index.md"})",
                   {{"index.md", page}}, std::nullopt, evaluation::kDeflate);
}


}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return die("usage: server_launcher DIR");
  auto library = storage::Open(argv[1]);
  if (!library) return die(library.error().message());
  std::shared_ptr<storage::Library> shared = std::move(*library);
  auto bytes = packPage();
  if (!bytes) return die(bytes.error().message());
  storage::ImportOptions options;
  options.source = "bench";
  auto imported = shared->Import(platform::Context(), *bytes, options);
  if (!imported) return die(imported.error().message());
  auto server = localapi::Server::New(shared, "127.0.0.1", 0);
  if (!server) return die(server.error().message());
  localapi::Server& s = **server;
  if (auto started = s.Start(); !started) return die(started.error().message());
  std::string content = s.ticketURL("content", imported->object.hash, "index.md");

  // The size of the status answer, for the static file beside it.
  struct StatusRequest : http::Request {
    std::string_view Method() const override { return "GET"; }
    std::string_view Path() const override { return "/api/status"; }
    std::string Query(std::string_view) const override { return ""; }
    std::string_view Header(std::string_view) const override { return {}; }
    Result<size_t> ReadBody(char*, size_t) override { return size_t{0}; }
    const platform::Context& Ctx() const override { return ctx; }
    platform::Context ctx;
  } probe;
  http::Response answer;
  s.Dispatch(probe, answer);

  std::printf("%s\n%s\n%s\n%zu\n", s.Origin().c_str(), s.SessionToken().c_str(),
              content.substr(s.Origin().size()).c_str(), answer.body.size());
  std::fflush(stdout);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  auto stopped = s.Shutdown(platform::Context::WithTimeout(std::chrono::seconds(5)));
  return stopped ? 0 : die(stopped.error().message());
}
