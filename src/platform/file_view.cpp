#include "platform/file_view.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace zul::platform {
namespace {

// Below this size a read costs less than setting up a mapping.
constexpr int64_t kMapAtLeast = 64 * 1024;

// The ranges of live mappings, so the SIGBUS handler can tell a vanished
// page of ours from any other fault. A slot is claimed through used, then
// filled; the handler looks only at slots whose begin is set. A full table
// makes the caller read instead.
struct GuardSlot {
  std::atomic<bool> used{false};
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<bool> vanished{false};
};
constexpr int kGuardSlots = 64;
GuardSlot g_slots[kGuardSlots];
struct sigaction g_previous {};
uintptr_t g_page_size = 4096;
std::once_flag g_install_once;
bool g_installed = false;

void passOn(int sig, siginfo_t* info, void* context) {
  if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
    g_previous.sa_sigaction(sig, info, context);
  } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(sig);
  } else {
    // Restore the default action: returning repeats a faulting access,
    // which now ends the process as it would have without us; a signal
    // sent by a process is sent again.
    ::signal(SIGBUS, SIG_DFL);
    if (info->si_code <= 0) ::raise(sig);
  }
}

void onSigbus(int sig, siginfo_t* info, void* context) {
  const auto addr = reinterpret_cast<uintptr_t>(info->si_addr);
  for (GuardSlot& s : g_slots) {
    const uintptr_t begin = s.begin.load(std::memory_order_acquire);
    if (begin == 0 || addr < begin || addr >= s.end.load(std::memory_order_acquire)) continue;
    // The file shrank under the mapping: put a zero page where its page
    // was, so the access is repeated and reads zeros, and mark the view.
    void* page = reinterpret_cast<void*>(addr & ~(g_page_size - 1));
    if (::mmap(page, g_page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) break;
    s.vanished.store(true, std::memory_order_release);
    return;
  }
  passOn(sig, info, context);
}

void installHandler() {
  g_page_size = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  struct sigaction sa {};
  sa.sa_sigaction = onSigbus;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  sigemptyset(&sa.sa_mask);
  g_installed = ::sigaction(SIGBUS, &sa, &g_previous) == 0;
}

// A free slot now covering [begin, end), or -1.
int claimSlot(uintptr_t begin, uintptr_t end) {
  for (int i = 0; i < kGuardSlots; ++i) {
    GuardSlot& s = g_slots[i];
    bool expected = false;
    if (!s.used.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) continue;
    // begin last, so the handler never sees a set begin with a stale end.
    s.vanished.store(false, std::memory_order_relaxed);
    s.end.store(end, std::memory_order_release);
    s.begin.store(begin, std::memory_order_release);
    return i;
  }
  return -1;
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

FileView::FileView(FileView&& other) noexcept { *this = std::move(other); }

FileView& FileView::operator=(FileView&& other) noexcept {
  if (this != &other) {
    release();
    mapped_ = std::exchange(other.mapped_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_length_ = std::exchange(other.mapped_length_, 0);
    slot_ = std::exchange(other.slot_, -1);
    copy_ = std::move(other.copy_);
    file_ = std::move(other.file_);
    shown_ = std::move(other.shown_);
  }
  return *this;
}

FileView::~FileView() { release(); }

void FileView::release() {
  if (mapped_ == nullptr) return;
  ::munmap(const_cast<char*>(mapped_), mapped_length_);
  // The slot is freed only after the pages are gone, so a late fault in
  // them can never be mistaken for another view's.
  g_slots[slot_].begin.store(0, std::memory_order_release);
  g_slots[slot_].used.store(false, std::memory_order_release);
  mapped_ = nullptr;
  slot_ = -1;
}

Status FileView::CheckUnchanged() const {
  if (mapped_ == nullptr) return {};
  struct stat now {};
  if (::fstat(file_.fd.get(), &now) != 0) return Fail(PathFailure("stat", shown_, errno));
  const struct stat& then = file_.st;
  if (g_slots[slot_].vanished.load(std::memory_order_acquire) || now.st_size != then.st_size ||
      !sameTime(now.st_mtim, then.st_mtim) || !sameTime(now.st_ctim, then.st_ctim)) {
    return Fail(fmt::format("{} changed while it was read", shown_));
  }
  return {};
}

void FileView::DropBefore(size_t offset) {
  if (mapped_ == nullptr) return;
  const size_t length = std::min(offset, size_) & ~(g_page_size - 1);
  if (length > 0) ::madvise(const_cast<char*>(mapped_), length, MADV_DONTNEED);
}

Result<FileView> ViewOpened(OpenedFile file, const std::string& shown, int64_t max_bytes) {
  FileView view;
  view.shown_ = shown;
  const int64_t size = std::min<int64_t>(std::max<int64_t>(file.st.st_size, 0), std::max<int64_t>(max_bytes, 0));
  if (size >= kMapAtLeast) {
    if (const int fault = InjectedFault("read", shown); fault != 0) return Fail(PathFailure("read", shown, fault));
    std::call_once(g_install_once, installHandler);
    const size_t length = (static_cast<size_t>(size) + g_page_size - 1) & ~(g_page_size - 1);
    void* p = g_installed ? ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, file.fd.get(), 0) : MAP_FAILED;
    if (p != MAP_FAILED) {
      const auto begin = reinterpret_cast<uintptr_t>(p);
      view.slot_ = claimSlot(begin, begin + length);
      if (view.slot_ >= 0) {
        view.mapped_ = static_cast<const char*>(p);
        view.size_ = static_cast<size_t>(size);
        view.mapped_length_ = length;
        view.file_ = std::move(file);
        return view;
      }
      ::munmap(p, length);
    }
  }
  ZUL_ASSIGN_OR_RETURN(view.copy_, ReadOpened(file, shown, max_bytes));
  return view;
}

Result<FileView> ViewAtMost(const std::string& path, int64_t max_bytes, const ReadRules& rules) {
  ZUL_ASSIGN_OR_RETURN(OpenedFile f, OpenRegular(AT_FDCWD, path, path, rules));
  return ViewOpened(std::move(f), path, max_bytes);
}

}  // namespace zul::platform
