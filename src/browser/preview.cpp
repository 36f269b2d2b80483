#include "browser/preview.h"

#include <algorithm>
#include <map>

#include "browser/service.h"

#include "cartridge/error.h"
#include "evaluation/validation_error.h"
#include "manifest/error.h"
#include "platform/coded.h"
#include "renderer/render.h"
#include "storage/errors.h"
#include "storage/evaluation.h"
#include "uri/uri.h"

namespace zul::browser {

// One build that parsed: the cartridge, its catalogue facts and the pages
// rendered from it lately (one render per file while kept).
struct Preview::Build {
  // A page may reach about 6 MiB: the pages kept are few, so a reader who
  // walks through every page of a large publication does not hold them all.
  static constexpr size_t kMaxPages = 8;

  evaluation::Cartridge cartridge;
  storage::Object object;
  mutable std::mutex mu;  // guards pages
  mutable std::map<std::string, std::shared_ptr<const std::string>> pages;
};

namespace {

// The file a failure is about, when its message names none.
std::string failedFile(const Error& err, const std::string& cover) {
  // The first coded record says which step refused: the manifest's rules or
  // the cover's normalization.
  const auto* coded = errors::As<platform::Coded>(err);
  if (coded == nullptr) return "";
  if (coded->scope() == "manifest") return "manifest.json";
  if (coded->scope() == cartridge::kOpCover) return cover;
  return "";
}

}  // namespace

const Error& PreviewBusy() {
  static const Error e = errors::New("PREVIEW_BUSY");
  return e;
}

void Preview::Publish(Result<evaluation::Cartridge> built) {
  std::shared_ptr<const Build> build;
  PreviewState next;
  if (built) {
    auto object = storage::objectFromCartridge(*built, "preview");
    if (object) {
      auto b = std::make_shared<Build>();
      b->cartridge = std::move(*built);
      b->object = std::move(*object);
      next.hash = b->object.hash;
      next.entrypoint = b->object.entrypoint;
      build = std::move(b);
    } else {
      built = Fail(object.error());
    }
  }
  if (!built) {
    next.code = std::string(CodeName(evaluation::errorCode(built.error())));
    next.message = built.error().message();
    next.file = failedFile(built.error(), cover_);
  }
  {
    std::lock_guard<std::mutex> lk(mu_);
    next.generation = state_.generation + 1;
    state_ = std::move(next);
    build_ = std::move(build);
  }
  changed_.notify_all();
}

PreviewState Preview::State() const {
  std::lock_guard<std::mutex> lk(mu_);
  return state_;
}

Result<PreviewState> Preview::Wait(const platform::Context& ctx, int64_t after, std::chrono::milliseconds max_wait) {
  std::unique_lock<std::mutex> lk(mu_);
  if (state_.generation != after || closed_) return state_;
  if (waiters_ >= kMaxWaiters) return Fail(PreviewBusy());
  if (ctx.done()) return state_;
  waiters_++;
  const auto until = std::chrono::steady_clock::now() + max_wait;
  // The context cannot wake the condition itself: it is looked at in short
  // steps, so a request cut off by the server leaves within one.
  constexpr auto kStep = std::chrono::milliseconds(250);
  while (state_.generation == after && !closed_ && !ctx.done()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) break;
    changed_.wait_until(lk, std::min(until, now + kStep));
  }
  waiters_--;
  return state_;
}

void Preview::Close() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    closed_ = true;
  }
  changed_.notify_all();
}

std::shared_ptr<const Preview::Build> Preview::current(const std::string& hash) const {
  std::lock_guard<std::mutex> lk(mu_);
  if (!build_ || build_->object.hash != hash) return nullptr;
  return build_;
}

Result<std::shared_ptr<const std::string>> Preview::Page(const std::string& hash, const std::string& file) {
  std::shared_ptr<const Build> build = current(hash);
  if (!build) return Fail(storage::NotFound());
  std::lock_guard<std::mutex> lk(build->mu);
  if (build->pages.size() >= Build::kMaxPages && !build->pages.contains(file)) build->pages.clear();
  auto& page = build->pages[file];
  if (!page) {
    auto document = renderer::Render(build->cartridge, file);
    if (!document) {
      build->pages.erase(file);
      return Fail(errors::Wrap(Unrenderable(), "", ": " + document.error().message()));
    }
    page = std::make_shared<const std::string>(std::move(document->html));
  }
  return page;
}

Result<OpenResult> Preview::Open(const std::string& address) {
  ZUL_ASSIGN_OR_RETURN(uri::URI parsed, uri::Parse(address));
  std::shared_ptr<const Build> build = parsed.kind == uri::kSHA256 ? current(parsed.identity) : nullptr;
  if (!build) return Fail(storage::NotFound());
  const evaluation::Cartridge& c = build->cartridge;
  OpenResult r;
  r.uri = address;
  r.object = build->object;
  r.file = parsed.file.empty() ? r.object.entrypoint : parsed.file;
  ZUL_ASSIGN_OR_RETURN(renderer::Document rendered, renderer::Render(c, r.file));
  auto document = std::make_shared<const renderer::Document>(std::move(rendered));
  r.document = document;
  {
    // The kept page shares the document's ownership rather than copying it.
    std::lock_guard<std::mutex> lk(build->mu);
    if (build->pages.size() >= Build::kMaxPages) build->pages.clear();
    build->pages.try_emplace(r.file, std::shared_ptr<const std::string>(document, &document->html));
  }
  r.state = kUnsigned;
  r.from_cache = true;
  r.manifest = c.manifest.value;
  r.raw_manifest = c.manifest.raw;
  r.zip_size = static_cast<int64_t>(c.zip.size());
  r.expanded_size = static_cast<int64_t>(c.manifest.raw.size() + c.signature.size());
  for (const evaluation::Resource& f : c.files) r.expanded_size += static_cast<int64_t>(f.data.size());
  r.file_count = static_cast<int64_t>(c.files.size());
  return r;
}

}  // namespace zul::browser
