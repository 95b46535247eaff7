// Whether the test program is built with AddressSanitizer: its frames and
// allocations are several times larger, so memory bounds are not checked.
#ifndef VELOR_TESTS_SUPPORT_SANITIZERS_H_
#define VELOR_TESTS_SUPPORT_SANITIZERS_H_

#if defined(__SANITIZE_ADDRESS__)
#define VELOR_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELOR_TEST_SANITIZED 1
#endif
#endif

#endif  // VELOR_TESTS_SUPPORT_SANITIZERS_H_
