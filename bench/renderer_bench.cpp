// Page rendering.
//
// markdown_256KiB: Render of a 262,144-byte Markdown page (headings, prose,
// lists, tables, code blocks and 128 links, within the node budget) timed
// against the floor: the Markdown library's own HTML renderer on the same
// page with the same table extension, in the same run. Target: ratio at most
// 1.5.
//
// largest_page_peak: the peak resident memory (ru_maxrss of a forked child,
// reported as it is) of rendering the largest page the budgets allow: 256 KiB
// of Markdown with 128 links and 32 images, four of them 2,048 x 2,048 noisy
// JPEGs (the whole decoded-pixel budget, re-encoded as nearly incompressible
// PNG data addresses), beside a child that does no work.
#include <benchmark/benchmark.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cartridge_floor.h"
#include "renderer/render.h"

namespace {

using zul::bench::die;
using zul::bench::next;
using zul::bench::words;

constexpr size_t kPageSize = 262144;

// n bytes of words on one line (tables need their rows on one line, and the
// node budget leaves no room for a soft break every few words).
std::string prose(uint32_t& x, size_t n) {
  std::string s = words(x, n);
  s.resize(n);
  std::replace(s.begin(), s.end(), '\n', ' ');
  return s;
}

// 64 sections of about 4 KiB, each with a heading, a paragraph with two
// links, a list, a table and a code block: 2,900 nodes and 128 links.
std::string markdownPage(std::string_view images = "") {
  uint32_t x = 7;
  std::string page(images);
  for (int s = 0; s < 64; s++) {
    page += "## Section " + std::to_string(s) + "\n\n";
    page += prose(x, 900) + " [guide " + std::to_string(s) + "](docs/guide.md#part-" + std::to_string(s) + ") " +
            prose(x, 300) + " <https://example.test/" + std::to_string(s) + ">\n\n";
    for (int i = 0; i < 4; i++) page += "- " + prose(x, 120) + "\n";
    page += "\n| Name | Value | Note |\n|:--|--:|:-:|\n";
    for (int r = 0; r < 2; r++) page += "| " + prose(x, 30) + " | " + std::to_string(r) + " | " + prose(x, 40) + " |\n";
    page += "\n```\n";
    for (int l = 0; l < 24; l++) page += "  let " + prose(x, 60) + " = a < b && c > d;\n";
    page += "```\n\n";
  }
  if (page.size() > kPageSize) die("page too large: " + std::to_string(page.size()));
  page += prose(x, kPageSize - page.size() - 1) + "\n";
  return page;
}

zul::evaluation::Cartridge pageCartridge(const std::string& page, std::vector<zul::evaluation::Resource> extras = {}) {
  zul::evaluation::Cartridge c;
  c.manifest.raw = "{}";
  c.manifest.title = "Bench";
  c.manifest.profile = "text";
  c.manifest.entrypoint = "index.md";
  c.files = std::move(extras);
  c.files.push_back({"index.md", page});
  return c;
}

std::string cmarkHTML(const std::string& page) {
  cmark_gfm_core_extensions_ensure_registered();
  cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
  cmark_syntax_extension* table = cmark_find_syntax_extension("table");
  cmark_parser_attach_syntax_extension(parser, table);
  cmark_parser_feed(parser, page.data(), page.size());
  cmark_node* doc = cmark_parser_finish(parser);
  char* html = cmark_render_html(doc, CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(parser));
  std::string out(html);
  free(html);
  cmark_node_free(doc);
  cmark_parser_free(parser);
  return out;
}

void BM_Markdown256KiB(benchmark::State& state) {
  const std::string page = markdownPage();
  const zul::evaluation::Cartridge cartridge = pageCartridge(page);
  auto check = zul::renderer::Render(cartridge, "");
  if (!check) die("render: " + check.error().message());
  if (check->links.size() != 128) die("expected 128 links");
  const double ratio = zul::bench::timeAgainstFloor(
      state, "render", [&] { benchmark::DoNotOptimize(cmarkHTML(page)); },
      [&] { benchmark::DoNotOptimize(zul::renderer::Render(cartridge, "")); });
  state.counters["target"] = 1.5;
  if (ratio > 1.5) state.SetLabel("over target");
}
BENCHMARK(BM_Markdown256KiB)->UseManualTime()->Unit(benchmark::kMillisecond);

// A noisy 2,048 x 2,048 JPEG small enough that four fit in one cartridge.
std::string noisyJPEG(uint32_t seed) {
  std::vector<unsigned char> pixels(size_t{2048} * 2048 * 3);
  for (unsigned char& p : pixels) p = static_cast<unsigned char>(next(seed) >> 24);
  tjhandle h = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  if (tjCompress2(h, pixels.data(), 2048, 0, 2048, TJPF_RGB, &out, &size, TJSAMP_420, 5, 0) != 0) die("jpeg");
  std::string jpeg(reinterpret_cast<char*>(out), size);
  tjFree(out);
  tjDestroy(h);
  if (jpeg.size() > 480 * 1024) die("jpeg too large: " + std::to_string(jpeg.size()));
  return jpeg;
}

// Peak resident MiB of a child that renders cartridge, or does nothing.
double childPeakMiB(const zul::evaluation::Cartridge* cartridge, size_t* htmlBytes) {
  int fds[2];
  if (pipe(fds) != 0) die("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    uint64_t n = 0;
    if (cartridge != nullptr) {
      auto doc = zul::renderer::Render(*cartridge, "");
      if (!doc) _exit(2);
      n = doc->html.size();
    }
    _exit(write(fds[1], &n, sizeof n) == sizeof n ? 0 : 1);
  }
  close(fds[1]);
  uint64_t n = 0;
  const bool got = read(fds[0], &n, sizeof n) == sizeof n;
  close(fds[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    die("render child failed");
  }
  *htmlBytes = n;
  return static_cast<double>(usage.ru_maxrss) / 1024;  // ru_maxrss is in KiB
}

void BM_LargestPagePeak(benchmark::State& state) {
  std::vector<zul::evaluation::Resource> images;
  std::string refs;
  for (int i = 0; i < 4; i++) {
    images.push_back({"big" + std::to_string(i) + ".jpg", noisyJPEG(100 + i)});
    refs += "![big](big" + std::to_string(i) + ".jpg)";
  }
  for (int i = 4; i < 32; i++) refs += "![small](big0.jpg)";
  refs += "\n\n";
  const zul::evaluation::Cartridge cartridge = pageCartridge(markdownPage(refs).substr(0, kPageSize), images);
  double floor = 0, peak = 0;
  size_t html = 0, none = 0;
  for (auto _ : state) {
    floor = std::max(floor, childPeakMiB(nullptr, &none));
    peak = std::max(peak, childPeakMiB(&cartridge, &html));
  }
  state.counters["floor_MiB"] = floor;
  state.counters["peak_MiB"] = peak;
  state.counters["html_MiB"] = static_cast<double>(html) / (1024 * 1024);
}
BENCHMARK(BM_LargestPagePeak)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
