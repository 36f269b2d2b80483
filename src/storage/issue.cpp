/*
 * Builds the JSON shape of an Issue once, on first use, and shares it. hash and path are omitted
 * when empty, while code and detail are always written, even when detail is empty.
 */
#include "storage/issue.h"

namespace zul::storage {

using platform::Member;
using platform::Omit;

const platform::JsonRecord<Issue>& Issue::JsonForm() {
  static const platform::JsonRecord<Issue> form("Issue", {
                                                             Member("hash", &Issue::hash, Omit::kWhenEmpty),
                                                             Member("path", &Issue::path, Omit::kWhenEmpty),
                                                             Member("code", &Issue::code),
                                                             Member("detail", &Issue::detail),
                                                         });
  return form;
}

}  // namespace zul::storage
