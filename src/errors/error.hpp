#pragma once

#include <concepts>
#include <cstddef>
#include <expected>
#include <initializer_list>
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

// The sentence a step wraps its cause in, checked when the program is
// compiled: exactly one "%w" (where the cause's message goes) and `Args`
// "%s" (where the runtime texts go, in order). A format can only be a
// constant, so text from outside (a path, a name) can never be read as a
// placeholder: it is always one of the arguments. Any other "%" is text.
template <std::size_t Args>
class WrapFormat {
 public:
  template <class T>
    requires std::convertible_to<const T&, std::string_view>
  consteval WrapFormat(const T& text) : text_(text) {  // NOLINT(google-explicit-constructor)
    std::size_t causes = 0;
    std::size_t texts = 0;
    for (std::size_t i = 0; i + 1 < text_.size(); ++i) {
      if (text_[i] != '%') continue;
      if (text_[i + 1] == 'w') ++causes;
      if (text_[i + 1] == 's') ++texts;
    }
    // Not a constant expression: a format that breaks the rule fails to compile.
    if (causes != 1) badFormat("a wrapping format holds exactly one %w");
    if (texts != Args) badFormat("a wrapping format holds one %s for each text argument");
  }

  constexpr std::string_view Text() const { return text_; }

 private:
  static void badFormat(const char* why);  // never defined: only reached at compile time

  std::string_view text_;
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

  // Wraps `cause`: the message is `format` with its "%w" replaced by the
  // cause's full message ("error doing x: %w" -> "error doing x: inner") and
  // each "%s" by the next of `texts`, taken as they are.
  template <class... Texts>
    requires(std::convertible_to<const Texts&, std::string_view> && ...)
  static Error Wrap(WrapFormat<sizeof...(Texts)> format, Error cause, const Texts&... texts) {
    return wrap(format.Text(), std::move(cause), {std::string_view(texts)...});
  }

  const std::string& Message() const { return message_; }
  const Error* Cause() const { return cause_.get(); }

  // True when this error, or any error it wraps at any depth, is `sentinel`.
  bool Is(const Sentinel& sentinel) const;

 private:
  Error() = default;
  static Error wrap(std::string_view format, Error cause, std::initializer_list<std::string_view> texts);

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
template <class... Texts>
  requires(std::convertible_to<const Texts&, std::string_view> && ...)
std::unexpected<Error> Fail(WrapFormat<sizeof...(Texts)> format, Error cause, const Texts&... texts) {
  return std::unexpected<Error>(Error::Wrap(format, std::move(cause), texts...));
}

}  // namespace sorvane::errors
