// Formats that must not compile: each case is built on its own and the
// build is expected to fail.
#include "errors/error.hpp"

using sorvane::errors::Error;

void wrapBadly(const std::string& runtime) {
#if BAD_FORMAT == 1
  (void)Error::Wrap("no placeholder for the cause", Error::New("x"));
#elif BAD_FORMAT == 2
  (void)Error::Wrap("two causes %w and %w", Error::New("x"));
#elif BAD_FORMAT == 3
  (void)Error::Wrap("a text without its %s: %w", Error::New("x"));
#elif BAD_FORMAT == 4
  (void)Error::Wrap(runtime, Error::New("x"));
#else
  (void)Error::Wrap("%s: %w", Error::New("x"), runtime);  // the control: this one compiles
#endif
}
