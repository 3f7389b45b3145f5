// Whether this build runs under AddressSanitizer, which makes the editor some ten times
// slower: the heavy proofs (the model's walks, the crafted files) then do a part of their work,
// so that the whole test run keeps to its time. The plain build does all of it.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED_BUILD = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED_BUILD = true;
#else
constexpr bool SANITIZED_BUILD = false;
#endif
#else
constexpr bool SANITIZED_BUILD = false;
#endif
