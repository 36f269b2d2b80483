// The process entry: hands the arguments to the dispatcher and exits with
// the status it returns.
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
  std::vector<std::string> args(argv + 1, argv + argc);
  return zul::cli::run(args, std::cout, std::cerr);
}
