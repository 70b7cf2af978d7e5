// Options every sanitized test program starts with; ASAN_OPTIONS from the
// environment is read after these and wins where both set one.
//
// intercept_tls_get_addr=0: the AddressSanitizer runtime of clang 14 guesses
// from a dynamic TLS block's address whether it carries a header that glibc
// dropped in 2.25, and then reads the words before the block as one. Mesa's
// driver lives in dynamic TLS, so now and then a block lands on the guessed
// offset and the leak checker's stop-the-world thread dies at exit with
// "Tracer caught signal 11" after every test passed. Without the interceptor
// the checker still scans static TLS, stacks and the heap.
extern "C" const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
