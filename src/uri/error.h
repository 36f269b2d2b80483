// The refusals of the address grammar.
#ifndef ZUL_URI_ERROR_H_
#define ZUL_URI_ERROR_H_

#include <string>

#include "platform/coded.h"

namespace zul::uri {

// The shared coded error value "INVALID_URI". Every refusal of an address
// unwraps to it, so callers test for a refused address with
// errors::Is(err, InvalidURI()).
const zul::Error& InvalidURI();

// A refused address or reference: a coded record INVALID_URI with detail
// around InvalidURI(), printed "INVALID_URI: " and the detail.
zul::Error Invalid(std::string detail);

}  // namespace zul::uri

#endif  // ZUL_URI_ERROR_H_
