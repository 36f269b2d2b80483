// The interface page's template: HTML text with actions "{{.Name}}" (white
// space allowed inside the braces) that are replaced by the named field's
// value, escaped for HTML. Nothing else is an action, so an unknown field,
// any other action or an action without its closing braces is a failure.
#ifndef ZUL_LOCALAPI_PAGE_TEMPLATE_H_
#define ZUL_LOCALAPI_PAGE_TEMPLATE_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace zul::localapi {

using TemplateFields = std::vector<std::pair<std::string_view, std::string_view>>;

Result<std::string> executeTemplate(std::string_view text, const TemplateFields& fields);

}  // namespace zul::localapi

#endif  // ZUL_LOCALAPI_PAGE_TEMPLATE_H_
