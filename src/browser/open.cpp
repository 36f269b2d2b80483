// Opening an address, and back/forward through the session's history.
#include <optional>

#include "browser/service.h"
#include "resolver/network_client.h"
#include "resolver/resolver.h"
#include "transport/client.h"
#include "uri/uri.h"

namespace zul::browser {
const Error& NoHistory() {
  static const Error e = errors::New("NO_HISTORY");
  return e;
}

Result<OpenResult> Service::Open(const platform::Context& ctx, const std::string& address, OpenFlags flags) {
  if (preview_) return preview_->Open(address);
  std::lock_guard<std::mutex> lk(mu_);
  return open(ctx, address, flags);
}

Result<OpenResult> Service::Back(const platform::Context& ctx) { return navigate(ctx, -1); }

Result<OpenResult> Service::Forward(const platform::Context& ctx) { return navigate(ctx, 1); }

std::shared_ptr<const OpenResult> Service::Current() const {
  std::lock_guard<std::mutex> lk(current_mu_);
  return current_;
}

Result<OpenResult> Service::navigate(const platform::Context& ctx, int step) {
  if (preview_) return Fail(NoHistory());
  std::lock_guard<std::mutex> lk(mu_);
  const int64_t target = history_index_ + step;
  if (history_index_ < 0 || target < 0 || target >= static_cast<int64_t>(history_.size()))
    return Fail(NoHistory());
  history_index_ = target;
  const std::string address = history_[static_cast<size_t>(target)].uri;
  return open(ctx, address, OpenFlags{.from_history = true});
}

Result<OpenResult> Service::open(const platform::Context& ctx, const std::string& address, OpenFlags flags) {
  ZUL_ASSIGN_OR_RETURN(uri::URI parsed, uri::Parse(address));
  // Another process may have changed the configuration since the last
  // operation: it is read again, under the lock, when it changed.
  ZUL_ASSIGN_OR_RETURN(const storage::Config config, library_->CurrentConfig());
  ZUL_ASSIGN_OR_RETURN(std::shared_ptr<transport::Client> client, resolver::NewClient(config, false));
  ZUL_ASSIGN_OR_RETURN(resolver::Resolver resolver, resolver::Resolver::New(library_, std::move(client)));
  const resolver::Options options{.accept_tofu = flags.accept_first_use,
                                  .accept_key_change = flags.accept_key_change,
                                  .accept_unverified_chain = flags.accept_unverified_chain,
                                  .tofu_key = flags.tofu_key};
  resolver::Outcome outcome =
      flags.update ? resolver.Update(ctx, address, options) : resolver.Resolve(ctx, address, options);
  if (!outcome.ok()) return Fail(outcome.error);
  if (!outcome.result) return Fail("resolution returned no result");
  const resolver::Result& resolved = *outcome.result;

  // The page and what is shown of the object come from the object the
  // resolution read back from the library, rendered once and kept with the
  // identity of the object file for the content ticket and later opens.
  OpenResult r;
  r.uri = address;
  r.object = resolved.object;
  r.file = parsed.file.empty() ? r.object.entrypoint : parsed.file;
  bool unrenderable = false;
  ZUL_ASSIGN_OR_RETURN(std::shared_ptr<const RenderedPage> page,
                       keptPage(r.object.hash, r.file, &unrenderable, &resolved));
  r.document = std::shared_ptr<const renderer::Document>(page, &page->document);
  r.manifest = page->manifest;
  r.raw_manifest = page->raw_manifest;
  r.zip_size = page->zip_size;
  r.expanded_size = page->expanded_size;
  r.file_count = page->file_count;
  if (r.object.public_key.empty()) {
    r.state = kUnsigned;
  } else {
    ZUL_ASSIGN_OR_RETURN(r.trusted, library_->IsTrusted(r.object.public_key));
    r.state = r.trusted ? kTrusted : kVerified;
  }
  r.head = resolved.head;
  r.from_cache = resolved.from_cache;
  r.offline = config.offline;
  r.location = resolved.location;
  r.warning = resolved.warning;

  // Updates and history navigation never add entries.
  if (!flags.from_history && !flags.update) {
    history_.resize(static_cast<size_t>(history_index_ + 1));
    history_.push_back(storage::HistoryEntry{address, r.object.hash, r.object.title});
    history_index_ = static_cast<int64_t>(history_.size()) - 1;
  }
  ZUL_RETURN_IF_ERROR(library_->RecordOpen(address, r.object));
  auto current = std::make_shared<const OpenResult>(r);
  std::lock_guard<std::mutex> lk(current_mu_);
  current_ = std::move(current);
  return r;
}

}  // namespace zul::browser
