#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

namespace sorvane::term {

// The lines of a text, split at "\n", the breaks left out. Every break ends
// one line and starts another: "" is one empty line, "a\n" is "a" and "".
// The views point into the text, which must outlive the iteration.
//   for (std::string_view line : Lines(text)) ...
class Lines {
 public:
  class Iterator {
   public:
    using iterator_concept = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    Iterator(std::string_view text, std::size_t start) : text_(text), start_(start), end_(lineEnd(text, start)) {}

    std::string_view operator*() const { return text_.substr(start_, end_ - start_); }
    Iterator& operator++() {
      if (end_ == text_.size()) {
        start_ = std::string_view::npos;
      } else {
        start_ = end_ + 1;
        end_ = lineEnd(text_, start_);
      }
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const { return start_ == other.start_; }

   private:
    static std::size_t lineEnd(std::string_view text, std::size_t start) {
      if (start == std::string_view::npos) return start;
      const std::size_t end = text.find('\n', start);
      return end == std::string_view::npos ? text.size() : end;
    }

    std::string_view text_;
    std::size_t start_ = std::string_view::npos;
    std::size_t end_ = std::string_view::npos;
  };

  explicit Lines(std::string_view text) : text_(text) {}

  Iterator begin() const { return {text_, 0}; }
  Iterator end() const { return {}; }

 private:
  std::string_view text_;
};

static_assert(std::forward_iterator<Lines::Iterator>);

}  // namespace sorvane::term
