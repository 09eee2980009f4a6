// SPDX-License-Identifier: MIT
// Whether this build runs under AddressSanitizer (the asan preset), which the tests and the program are
// built with alike: GCC says so with __SANITIZE_ADDRESS__, Clang through __has_feature.
#pragma once

namespace tovelmi::test_support {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif
#else
inline constexpr bool kSanitizerBuild = false;
#endif

}  // namespace tovelmi::test_support
