// The process entry: hands the arguments to the dispatcher and exits with
// the status it returns.
#include <iostream>
#include <string>
#include <vector>

#include "cli/dispatch.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return zul::cli::run(args, std::cout, std::cerr);
}
