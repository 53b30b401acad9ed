#pragma once

// Turning the bytes a terminal sends into key messages. Internal to the
// terminal program; no I/O: the loop reads the bytes and decides when a
// partial sequence has waited long enough.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.hpp"
#include "term/program.hpp"

struct TermKey;

namespace sorvane::term {

class KeyDecoder {
 public:
  // A decoder for the keys of terminal type `term` (its terminfo entry where
  // there is one; the ANSI sequences every terminal shares in any case). An
  // error only when the key library cannot be set up.
  static errors::Result<KeyDecoder> New(const std::string& term);

  // Adds bytes read from the terminal; returns the keys they complete, in
  // order. Bytes between the start and the end of a bracketed paste become
  // one paste key (none when nothing printable was pasted); a paste whose end
  // has not arrived yet is held back whole.
  std::vector<KeyMsg> Feed(std::string_view bytes);

  // True when the bytes so far end inside a key's sequence (a lone ESC, half
  // a UTF-8 character, part of an escape sequence), so that the caller waits
  // a little for the rest before calling Flush. A paste in progress does not
  // count: it waits for its end however long that takes.
  bool Pending() const;

  // The keys in what is held back, taken as it is: a lone ESC is "esc".
  std::vector<KeyMsg> Flush();

 private:
  struct Free {
    void operator()(TermKey* tk) const;
  };
  explicit KeyDecoder(TermKey* tk) : tk_(tk) {}

  void push(std::string_view bytes, std::vector<KeyMsg>& keys);
  // Which keys drain takes: those the library has complete, or everything it
  // holds with an unfinished sequence taken as it is.
  enum class Take { kComplete, kAll };
  // Returns how many keys the library gave, those that name no key included.
  int drain(Take take, std::vector<KeyMsg>& keys);
  void endPaste(std::vector<KeyMsg>& keys);

  std::unique_ptr<TermKey, Free> tk_;
  std::string held_;   // bytes not given to the key library yet
  std::string paste_;  // raw bytes of the paste in progress
  bool in_paste_ = false;
  bool partial_ = false;  // the key library holds an unfinished sequence
};

}  // namespace sorvane::term
