// Numbers in canonical JSON: the ECMAScript Number-to-String form that
// RFC 8785 prescribes.
#ifndef ZUL_IDENTITY_NUMBER_TEXT_H_
#define ZUL_IDENTITY_NUMBER_TEXT_H_

#include <string>

namespace zul::identity {

// The shortest decimal text that reads back as v, laid out the ECMAScript
// way: plain digits from 1e-6 up to below 1e21, otherwise one digit, an
// optional fraction and "e+N" or "e-N". Zero (either sign) is "0". v must
// be finite.
std::string FormatNumber(double v);

}  // namespace zul::identity

#endif  // ZUL_IDENTITY_NUMBER_TEXT_H_
