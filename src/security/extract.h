// Writing a cartridge's files into a new directory without ever touching
// anything outside it.
#ifndef ZUL_SECURITY_EXTRACT_H_
#define ZUL_SECURITY_EXTRACT_H_

#include <string>
#include <vector>

#include "platform/result.h"

namespace zul::security {

struct File {
  std::string name;  // a resource path
  std::string data;
};

// Creates directory (which must not exist; its parent must) with mode 0700
// and writes each file below it, creating ancestor directories as needed.
// Every name is resolved inside the new directory only: a name that leads
// outside, through ".." or through a link planted meanwhile, is refused. On
// any failure after the directory was created, it is removed with
// everything in it.
Status Extract(const std::vector<File>& files, const std::string& directory);

// Writes each file below the open directory root_fd, creating ancestor
// directories (0700) and files (0600, never replacing one). A name that is
// not a resource path, or whose resolution meets a link, is refused.
Status WriteBeneath(int root_fd, const std::vector<File>& files);

}  // namespace zul::security

#endif  // ZUL_SECURITY_EXTRACT_H_
