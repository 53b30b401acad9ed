/*
 * Builds error values and their chains of causes: wrap fills a checked format in one pass and
 * keeps the cause behind a shared pointer, and Is walks that chain looking for a sentinel by its
 * address.
 */
#include "errors/error.hpp"

namespace sorvane::errors {

Error Error::New(std::string message) {
  Error err;
  err.message_ = std::move(message);
  return err;
}

Error::Error(const Sentinel& sentinel) : message_(sentinel.Message()), sentinel_(&sentinel) {}

Error::Error(const Sentinel& sentinel, std::string message) : message_(std::move(message)), sentinel_(&sentinel) {}

// The reservation is the format plus everything put into it, a little more than the result needs,
// since each placeholder's two characters are dropped. For example, "open %s: %w" with text "/a"
// and a cause of "denied" gives "open /a: denied".
Error Error::wrap(std::string_view format, Error cause, std::initializer_list<std::string_view> texts) {
  Error err;
  const auto* text = texts.begin();
  std::size_t reserve = format.size() + cause.message_.size();
  for (const std::string_view t : texts) reserve += t.size();
  err.message_.reserve(reserve);
  // One pass over the format alone: what is put in is never scanned again.
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == 'w') {
        err.message_.append(cause.message_);
        ++i;
        continue;
      }
      // Once the texts run out, a further "%s" stays as text; a "%" at the very end also stays,
      // since no character follows it.
      if (format[i + 1] == 's' && text != texts.end()) {
        err.message_.append(*text++);
        ++i;
        continue;
      }
    }
    err.message_.push_back(format[i]);
  }
  // Shared and const, so copies of this error and of any error that wraps it all point at the same
  // cause.
  err.cause_ = std::make_shared<const Error>(std::move(cause));
  return err;
}

// Compares addresses only, from this error down through every cause, so an error that merely has a
// sentinel's text does not match it.
bool Error::Is(const Sentinel& sentinel) const {
  for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
    if (e->sentinel_ == &sentinel) return true;
  }
  return false;
}

}  // namespace sorvane::errors
