// Whether this build runs under AddressSanitizer.  Such a process reserves
// terabytes of address space for its shadow memory, so no address-space limit
// (RLIMIT_AS) can be set on it or on a program of the same build.

#pragma once

namespace tessaline::tools {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool ADDRESS_SANITIZER = true;
#else
inline constexpr bool ADDRESS_SANITIZER = false;
#endif
#else
inline constexpr bool ADDRESS_SANITIZER = false;
#endif

}  // namespace tessaline::tools
