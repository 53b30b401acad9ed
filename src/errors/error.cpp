#include "errors/error.hpp"

namespace sorvane::errors {

Error Error::New(std::string message) {
  Error err;
  err.message_ = std::move(message);
  return err;
}

Error::Error(const Sentinel& sentinel) : message_(sentinel.Message()), sentinel_(&sentinel) {}

Error::Error(const Sentinel& sentinel, std::string message) : message_(std::move(message)), sentinel_(&sentinel) {}

Error Error::Wrap(std::string_view format, Error cause) {
  Error err;
  const auto at = format.find("%w");
  if (at == std::string_view::npos) {
    err.message_ = std::string(format);
  } else {
    err.message_.reserve(format.size() + cause.message_.size());
    err.message_.append(format.substr(0, at));
    err.message_.append(cause.message_);
    err.message_.append(format.substr(at + 2));
  }
  err.cause_ = std::make_shared<const Error>(std::move(cause));
  return err;
}

bool Error::Is(const Sentinel& sentinel) const {
  for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
    if (e->sentinel_ == &sentinel) return true;
  }
  return false;
}

}  // namespace sorvane::errors
