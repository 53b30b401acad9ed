/*
 * Tests KeyDecoder, which turns raw terminal input bytes into KeyMsg values. Feed returns the keys
 * completed so far and keeps an unfinished sequence for the next call. Pending reports a held
 * escape that Flush then emits as "esc". An open bracketed paste is held until its end marker
 * whatever Flush is called, and arrives as one KeyMsg with Paste set.
 */
#include "term/key_decoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvane::term {
namespace {

// Reduces each key to "name|runes", plus "|paste" for a paste, so whole key lists compare as plain
// strings.
std::vector<std::string> describe(const std::vector<KeyMsg>& keys) {
  std::vector<std::string> described;
  for (const KeyMsg& key : keys) described.push_back(key.Key + "|" + key.Runes + (key.Paste ? "|paste" : ""));
  return described;
}

KeyDecoder newDecoder() {
  auto decoder = KeyDecoder::New("xterm-256color");
  // A failed New becomes an exception, so a test using the helper stops with the error's message.
  if (!decoder) throw std::runtime_error(decoder.error().Message());
  return std::move(*decoder);
}

TEST(KeyDecoderTest, NamesKeys) {
  struct Case {
    std::string bytes;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"\x08", {"backspace|"}},  // what some terminals send instead of DEL
      {"\x1b[Z", {"shift+tab|"}},
      {"\x1bx", {"alt+x|"}},
      {"\x1b\x7f", {"alt+backspace|"}},
      {"\x01", {"ctrl+a|"}},
      {std::string(1, '\0'), {"ctrl+space|"}},
      {" ", {" | "}},
      {"\x1b[3~", {"delete|"}},
      {"\x1b[H\x1b[1~\x1b[F\x1b[4~", {"home|", "home|", "end|", "end|"}},
      {"\x1b[5~\x1b[6~", {"pgup|", "pgdown|"}},
      {"\x1bOP\x1b[15~", {"f1|", "f5|"}},
      {"\x1b[1;3C", {"alt+right|"}},
      {"ab", {"a|a", "b|b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    // A fresh decoder per case keeps bytes left over from one case out of the next.
    KeyDecoder decoder = newDecoder();
    EXPECT_EQ(describe(decoder.Feed(c.bytes)), c.want);
    // Every case ends on a complete sequence, so nothing may be held back.
    EXPECT_FALSE(decoder.Pending());
  }
}

// Terminals deliver sequences in pieces when reads fall between their bytes.
TEST(KeyDecoderTest, PiecesMakeTheSameKeys) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> want;
  };
  // Inside a paste, CR LF, a lone LF, a lone CR and a tab each become one blank, and DEL and other
  // control characters are dropped. An escape loses only its escape byte, so "a\r\nb\tc\x7f\x1b[A"
  // reads back as "a b c[A".
  const Case cases[] = {
      {"arrow", {"\x1b", "[", "A"}, {"up|"}},
      {"ctrl+up", {"\x1b[1;", "5A"}, {"ctrl+up|"}},
      {"two-byte character", {"\xc3", "\xa9"}, {"é|é"}},
      {"three-byte character", {"\xe6\x97", "\xa5"}, {"日|日"}},
      {"paste markers split", {"\x1b[20", "0~pa", "ste\x1b[2", "01~"}, {"paste|paste|paste"}},
      {"paste between keys",
       {"x\x1b[200~a\r\nb\tc\x7f\x1b[A\xc2\x9b\x1b[201~y"},
       {"x|x", "paste|a b c[A|paste", "y|y"}},
      {"paste of keys only", {"\x1b[200~q", "\x1b[B\x03\x1b[201~"}, {"paste|q[B|paste"}},
      {"paste of a line break only", {"\x1b[200~\r\n\x1b[201~"}, {"paste| |paste"}},
      {"pasted lines", {"\x1b[200~one\ntwo\rthree\r\n\r\nfour\x1b[201~"}, {"paste|one two three  four|paste"}},
      {"keys right after a paste", {"\x1b[200~日\x1b[201~\x1b[A"}, {"paste|日|paste", "up|"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder = newDecoder();
    std::vector<KeyMsg> keys;
    for (const std::string& piece : c.pieces) {
      for (KeyMsg& key : decoder.Feed(piece)) keys.push_back(std::move(key));
    }
    EXPECT_EQ(describe(keys), c.want);
    EXPECT_FALSE(decoder.Pending());
  }
}

TEST(KeyDecoderTest, ALoneEscapeWaitsForFlush) {
  KeyDecoder decoder = newDecoder();
  // The trailing escape could start a longer sequence, so it is held back until Flush treats it as
  // a lone key. Feed returns only "a".
  EXPECT_EQ(describe(decoder.Feed("a\x1b")), std::vector<std::string>{"a|a"});
  EXPECT_TRUE(decoder.Pending());
  EXPECT_EQ(describe(decoder.Flush()), std::vector<std::string>{"esc|"});
  EXPECT_FALSE(decoder.Pending());
}

TEST(KeyDecoderTest, APasteWaitsForItsEndWhateverTheTime) {
  KeyDecoder decoder = newDecoder();
  // After the paste start marker the escape is part of the paste text. Pending therefore stays
  // false, and Flush has nothing to give until the end marker arrives.
  EXPECT_TRUE(decoder.Feed("\x1b[200~half a \x1b").empty());
  EXPECT_FALSE(decoder.Pending());
  EXPECT_TRUE(decoder.Flush().empty());
  EXPECT_EQ(describe(decoder.Feed("[201~")), std::vector<std::string>{"paste|half a |paste"});
}

}  // namespace
}  // namespace sorvane::term
