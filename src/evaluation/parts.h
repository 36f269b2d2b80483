// Internal: one evaluation together with what it parsed, shared by the
// report functions and Parse so that a cartridge is read once.
#ifndef ZUL_EVALUATION_PARTS_H_
#define ZUL_EVALUATION_PARTS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cartridge/png.h"
#include "cartridge/zip.h"
#include "manifest/manifest.h"
#include "platform/context.h"
#include "evaluation/report.h"

namespace zul::evaluation {

// The parts hold views into the evaluated bytes, which must outlive them.
struct Parts {
  Report report;
  std::optional<cartridge::PNG> png;      // set once the structure passed
  std::vector<cartridge::Entry> entries;  // set once the payload passed
  std::optional<manifest::Manifest> manifest;
};

// Evaluates data as evaluate does. With keep_resources, every file's content
// is kept; otherwise only manifest.json and signature.sig are (the others
// are checked as they pass by).
Parts evaluateParts(const platform::Context& ctx, std::string_view data, const std::vector<std::string>& trusted,
                         bool keep_resources);

}  // namespace zul::evaluation

#endif  // ZUL_EVALUATION_PARTS_H_
