#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace sorvane::errors {

// A fixed error value. Identity is its address: two sentinels with the same
// text are still different errors, and a copy would break recognition, so
// sentinels are neither copyable nor movable. Define them as namespace-scope
// objects (`inline const Sentinel kErrX{"..."};`).
class Sentinel {
 public:
  explicit Sentinel(std::string_view message) : message_(message) {}
  Sentinel(const Sentinel&) = delete;
  Sentinel& operator=(const Sentinel&) = delete;

  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};

// An error value: its full message, the error it wraps (if any) and the
// sentinel it stands for (if any). Cheap to copy: the chain of causes is shared.
class Error {
 public:
  // A plain error with the given message and no cause.
  static Error New(std::string message);

  // The error that is `sentinel`: same message, recognised by Is(sentinel).
  explicit Error(const Sentinel& sentinel);

  // The error that is `sentinel` under a message of its own, for a sentinel
  // whose every occurrence names what it is about ("open /a/b: no such file
  // or directory"). The message is taken as it is: unlike a Wrap format, a
  // "%w" in a path stays text.
  Error(const Sentinel& sentinel, std::string message);

  // Wraps `cause`: the message is `format` with its first "%w" replaced by the
  // cause's full message ("error doing x: %w" -> "error doing x: inner").
  // A format without "%w" keeps the cause only for Is().
  static Error Wrap(std::string_view format, Error cause);

  const std::string& Message() const { return message_; }
  const Error* Cause() const { return cause_.get(); }

  // True when this error, or any error it wraps at any depth, is `sentinel`.
  bool Is(const Sentinel& sentinel) const;

 private:
  Error() = default;

  std::string message_;
  std::shared_ptr<const Error> cause_;
  const Sentinel* sentinel_ = nullptr;
};

inline bool Is(const Error& err, const Sentinel& sentinel) { return err.Is(sentinel); }

template <class T>
using Result = std::expected<T, Error>;

// Shorthand for the failing side of a Result.
inline std::unexpected<Error> Fail(Error err) { return std::unexpected<Error>(std::move(err)); }
inline std::unexpected<Error> Fail(const Sentinel& sentinel) { return std::unexpected<Error>(Error(sentinel)); }
inline std::unexpected<Error> Fail(std::string_view format, Error cause) {
  return std::unexpected<Error>(Error::Wrap(format, std::move(cause)));
}

}  // namespace sorvane::errors
