// browse and open: the loopback browser started from the command line.
#ifndef ZUL_CLI_BROWSE_H_
#define ZUL_CLI_BROWSE_H_

#include <string>
#include <string_view>

#include "platform/result.h"

namespace zul::cli {

// Escapes text for a URL query component: letters, digits, "-", "_", "."
// and "~" stay, a space becomes "+", every other byte "%XX" (upper case).
std::string queryEscape(std::string_view text);

// An owner-only page that sends a browser on to a URL: launchers are handed
// its path instead of the URL, so that the session token in the URL never
// appears in the process table, where every local user could read it. The
// page and its private directory are removed on destruction.
class RedirectPage {
 public:
  RedirectPage() = default;
  ~RedirectPage();
  RedirectPage(const RedirectPage&) = delete;
  RedirectPage& operator=(const RedirectPage&) = delete;

  // Writes the page into a new directory (mode 0700) as a new file (mode
  // 0600) and returns its path.
  Result<std::string> Write(const std::string& url);

 private:
  std::string dir_;  // empty until written
};

// Removes the pages, with their directories, that runs killed before they
// could remove them left behind: those whose process is gone. Directories
// of other users, of running processes, and any holding something else
// are left alone; failures change nothing and are not reported.
void removeStalePages();

// Asks the desktop to show url in the default web browser and returns once
// the launcher (xdg-open, found through PATH, started without a shell) is
// running; its outcome is not awaited, and it is reaped in the background.
// page keeps the redirecting page for as long as the browser may need it.
Status openSystemBrowser(const std::string& url, RedirectPage& page);

}  // namespace zul::cli

#endif  // ZUL_CLI_BROWSE_H_
