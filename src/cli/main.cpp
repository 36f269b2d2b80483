// The process entry: hands the arguments to the dispatcher and exits with
// the status it returns.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/dispatch.h"

#ifdef ZUL_JEMALLOC
// Read by jemalloc when it starts: back the heap with transparent huge pages
// (the kernel's "madvise" mode needs the allocator to ask for them).
extern "C" const char* malloc_conf;
const char* malloc_conf = "thp:always,metadata_thp:auto";
#endif

int main(int argc, char** argv) {
  // Output read by another program (a listing of a large library runs to
  // megabytes) goes out in pipe-sized writes rather than 4 KiB ones; every
  // command that must be seen before it ends flushes.
  // (glibc ignores the size unless it is given the buffer.)
  static char out_buffer[64 << 10];
  if (!isatty(STDOUT_FILENO)) setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  std::vector<std::string> args(argv + 1, argv + argc);
  return zul::cli::run(args, std::cout, std::cerr);
}
