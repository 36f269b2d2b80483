// Whether this test binary runs under AddressSanitizer: bounds on memory
// and time leave the sanitizers' quarantine and slowdown room.
#ifndef ZUL_TESTS_SUPPORT_SANITIZED_H_
#define ZUL_TESTS_SUPPORT_SANITIZED_H_

namespace zul::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace zul::testing

#endif  // ZUL_TESTS_SUPPORT_SANITIZED_H_
