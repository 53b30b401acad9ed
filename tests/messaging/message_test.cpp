/*
 * Tests the native message layer. ReceiveMessage reads a 4-byte little-endian length and then that
 * many bytes of envelope JSON from a sys::Reader, and SendMessage writes the same shape to a
 * sys::Writer. PayloadToMessage turns a typed payload into the envelope's string payload,
 * GetPayload decodes it back, and bookMapper turns a Book into a BookDTO. Two test readers act
 * like a pipe: one delivers data in small pieces, the other records the largest read request.
 * Error texts are compared exactly, so each failure's wording is part of what is tested.
 */
#include "messaging/message.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "frame.hpp"

namespace sorvane::messaging {
namespace {

using ::testing::HasSubstr;

using testing::Frame;

// Hands out at most `piece` bytes per read, the way a pipe delivers a body
// that the browser wrote in several parts.
class TrickleReader final : public sys::Reader {
 public:
  // A piece of 0 would make every read return nothing, so callers pass at least 1.
  TrickleReader(std::string data, size_t piece) : data_(std::move(data)), piece_(piece) {}
  errors::Result<size_t> Read(char* out, size_t size) override {
    // The smallest of the request, the piece size and the bytes left. Once pos_ reaches the end,
    // every later call returns 0.
    const size_t n = std::min({size, piece_, data_.size() - pos_});
    std::memcpy(out, data_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string data_;
  size_t piece_;
  size_t pos_ = 0;
};

// Counts what the reader was asked for, to show that an announced length is
// not allocated up front.
class CountingReader final : public sys::Reader {
 public:
  // data_ is declared before inner_, so it is built first. inner_ is therefore made from the
  // stored string, not from the moved-from argument.
  explicit CountingReader(std::string data) : data_(std::move(data)), inner_(data_) {}
  errors::Result<size_t> Read(char* out, size_t size) override {
    // Only the size asked for is recorded, not how much was delivered, because allocation follows
    // the request.
    largest_request_ = std::max(largest_request_, size);
    return inner_.Read(out, size);
  }
  size_t LargestRequest() const { return largest_request_; }

 private:
  std::string data_;
  sys::StringReader inner_;
  size_t largest_request_ = 0;
};

TEST(ReceiveMessage, ReadsFramedEnvelope) {
  const std::string body = R"({"kind":"add-book","payload":"{\"url\":\"u\"}"})";
  // Pieces of 1 and 3 split even the 4-byte prefix across reads. 4096 is larger than the whole
  // frame, so it arrives in one read.
  for (size_t piece : {size_t{1}, size_t{3}, size_t{4096}}) {
    SCOPED_TRACE(piece);
    TrickleReader reader(Frame(body), piece);
    auto message = ReceiveMessage(reader);
    ASSERT_TRUE(message) << message.error().Message();
    // The wire payload is a JSON string holding escaped JSON. One decode leaves the inner object
    // as plain text.
    EXPECT_EQ(*message, (NativeMessage{"add-book", R"({"url":"u"})"}));
  }
}

TEST(ReceiveMessage, LengthIsLittleEndian) {
  // 0x1A 0 0 0 announces 26 bytes: exactly this envelope, then trailing bytes
  // that must not be read as part of it.
  const std::string body = R"({"kind":"ab","payload":""})";
  // Guards the hand-written prefix 0x1A = 26. If the body changed length, the test would check the
  // wrong thing.
  ASSERT_EQ(body.size(), 26u);
  const std::string input = std::string("\x1A\0\0\0", 4) + body + "garbage";
  sys::StringReader reader(input);
  auto message = ReceiveMessage(reader);
  ASSERT_TRUE(message) << message.error().Message();
  EXPECT_EQ(message->Kind, "ab");
}

TEST(ReceiveMessage, Failures) {
  struct Case {
    std::string name;
    std::string input;
    std::string error;
  };
  // A stream with no bytes gives "EOF", while a cut prefix or body gives "unexpected EOF". For
  // example, "short body" keeps the 4 prefix bytes plus 4 of the 12 announced body bytes. A zero
  // length hands an empty body to the JSON parser.
  const std::vector<Case> cases = {
      {"empty stream", "", "EOF"},
      {"short prefix", std::string("\x05\0", 2), "unexpected EOF"},
      {"length zero", std::string("\0\0\0\0", 4), "unexpected end of JSON input"},
      {"short body", Frame(R"({"kind":"x"})").substr(0, 8), "unexpected EOF"},
      {"prefix only", std::string("\x10\0\0\0", 4), "unexpected EOF"},
      {"payload as object", Frame(R"({"kind":"add-book","payload":{"url":"u"}})"),
       "json: cannot unmarshal object into field \"payload\" of type string"},
      {"kind as number", Frame(R"({"kind":1,"payload":""})"),
       "json: cannot unmarshal number into field \"kind\" of type string"},
      {"envelope as array", Frame("[]"), "json: cannot unmarshal array into value of type NativeMessage"},
      {"bad json", Frame("{"), "unexpected end of JSON input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sys::StringReader reader(c.input);
    auto message = ReceiveMessage(reader);
    ASSERT_FALSE(message);
    EXPECT_EQ(message.error().Message(), c.error);
  }
}

TEST(ReceiveMessage, RefusesOversizedAnnouncementBeforeReading) {
  // 0xFFFFFFFF announces 4294967295 bytes, far above the 67108864 (2^26) limit.
  CountingReader reader(std::string("\xFF\xFF\xFF\xFF", 4) + "{}");
  auto message = ReceiveMessage(reader);
  ASSERT_FALSE(message);
  EXPECT_EQ(message.error().Message(), "message too long: 4294967295 bytes announced, at most 67108864 accepted");
  // A largest request of 4 shows that only the prefix was read before the refusal. No buffer of
  // the announced size was requested.
  EXPECT_EQ(reader.LargestRequest(), 4u);
}

TEST(ReceiveMessage, AllowedLengthIsReadInBoundedPieces) {
  // Announces the whole limit and delivers two bytes.
  const std::uint32_t n = kMaxRequestSize;
  // Builds the prefix by hand, the same way Frame does, because Frame would need a body of the
  // full length.
  CountingReader reader(std::string{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                                    static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)} +
                        "{}");
  auto message = ReceiveMessage(reader);
  ASSERT_FALSE(message);
  EXPECT_EQ(message.error().Message(), "unexpected EOF");
  // Even for an allowed length of 2^26, no single read asks for more than 65536 bytes. Memory
  // grows only with the data that actually arrives.
  EXPECT_LE(reader.LargestRequest(), size_t{1} << 16);
}

class FailingWriter final : public sys::Writer {
 public:
  errors::Result<void> Write(std::string_view) override {
    return errors::Fail(errors::Error::New("write: broken pipe"));
  }
};

TEST(SendMessage, WritesLittleEndianLengthThenEnvelope) {
  sys::StringWriter writer;
  // {"kind":"void","payload":"{}"} is 30 bytes, which is 0x1E.
  ASSERT_TRUE(SendMessage(NativeMessage{"void", "{}"}, writer));
  EXPECT_EQ(writer.Text(), std::string("\x1E\0\0\0", 4) + R"({"kind":"void","payload":"{}"})");

  // 0x012C = 300 bytes: the low byte comes first.
  sys::StringWriter long_writer;
  // The envelope without payload text is 25 bytes, so 275 'x' make 300 = 0x012C. The frame is then
  // 4 + 300 = 304 bytes, with prefix bytes 2C 01 00 00.
  ASSERT_TRUE(SendMessage(NativeMessage{"k", std::string(300 - 25, 'x')}, long_writer));
  EXPECT_EQ(long_writer.Text().substr(0, 4), std::string("\x2C\x01\0\0", 4));
  EXPECT_EQ(long_writer.Text().size(), 304u);

  FailingWriter failing;
  // The writer's error is passed through unchanged.
  auto sent = SendMessage(NativeMessage{"void", "{}"}, failing);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().Message(), "write: broken pipe");
}

TEST(PayloadToMessage, GoldenPayloads) {
  struct Case {
    std::string name;
    errors::Result<NativeMessage> message;
    std::string payload;
  };
  BookDTO folder{.ID = "f1", .Name = "Work & <fun>", .IsFolder = true};
  BookDTO bookmark{.ID = "b1",
                   .URL = null::From("https://e.com/?a=1&b=2"),
                   .Name = "E",
                   .Description = null::From("line\u2028sep"),
                   .ParentID = null::From("f1"),
                   .ParentName = null::From("Work"),
                   .Tags = {"x", "y"}};
  // Unset nullable fields become null, and request payloads list every field even when it is
  // unset. An empty BooksPayload gives [] but an empty TagsPayload gives null. The parent-names
  // key is capitalized.
  const std::vector<Case> cases = {
      {"void", PayloadToMessage("void", VoidPayload{}), "{}"},
      {"folder", PayloadToMessage("book", BookPayload{folder}),
       R"({"book":{"id":"f1","url":null,"name":"Work \u0026 \u003cfun\u003e","description":null,)"
       R"("parentId":null,"isFolder":true,"parentName":null,"tags":[]}})"},
      {"books", PayloadToMessage("books", BooksPayload{{bookmark}}),
       R"({"books":[{"id":"b1","url":"https://e.com/?a=1\u0026b=2","name":"E","description":"line\u2028sep",)"
       R"("parentId":"f1","isFolder":false,"parentName":"Work","tags":["x","y"]}]})"},
      {"no books", PayloadToMessage("books", BooksPayload{}), R"({"books":[]})"},
      {"no tags", PayloadToMessage("tags", TagsPayload{}), R"({"tags":null})"},
      {"tags", PayloadToMessage("tags", TagsPayload{{"a", "b"}}), R"({"tags":["a","b"]})"},
      {"error", PayloadToMessage("error", ErrorPayload{"bad \"x\""}), R"({"error":"bad \"x\""})"},
      {"config", PayloadToMessage("config-value", ConfigValuePayload{"/p/b.db"}), R"({"value":"/p/b.db"})"},
      {"parent names", PayloadToMessage("parent-names", ParentNamesPayload{{"a", "b"}}),
       R"({"ParentNames":["a","b"]})"},
      {"list books request",
       PayloadToMessage("list-books",
                        ListBooksPayload{.ParentID = null::From("p"), .First = null::From(std::int64_t{5})}),
       R"({"db":null,"includeBookmarks":false,"includeFolders":false,"parentID":"p","withoutParentID":false,)"
       R"("query":null,"tags":null,"after":null,"order":"","direction":"","first":5})"},
      {"update book request", PayloadToMessage("update-book", UpdateBookPayload{.ID = "i", .RemoveParentID = true}),
       R"({"db":null,"id":"i","name":null,"url":null,"description":null,"parentId":null,)"
       R"("removeDescription":false,"removeParentID":true,"previousBook":null,"nextBook":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.message);
    EXPECT_EQ(c.message->Payload, c.payload);
  }
}

TEST(EncodeMessage, PayloadIsEscapedOnceMore) {
  // The payload JSON is escaped once more as a string value inside the envelope.
  auto message = PayloadToMessage("error", ErrorPayload{"bookmark not found"});
  ASSERT_TRUE(message);
  EXPECT_EQ(EncodeMessage(*message), R"({"kind":"error","payload":"{\"error\":\"bookmark not found\"}"})");
}

TEST(GetPayload, DecodesByTheJsonRules) {
  // Keys match field names without regard to case ("URL", "Description"). The unknown "extra" is
  // ignored, and null leaves Name not Valid.
  auto payload = GetPayload<AddBookPayload>(NativeMessage{
      "ignored", R"({"URL":"https://a","name":null,"Description":"d","parentId":"p","tags":[],"extra":1})"});
  ASSERT_TRUE(payload) << payload.error().Message();
  EXPECT_EQ(payload->URL, "https://a");
  EXPECT_FALSE(payload->Name.Valid);
  EXPECT_EQ(payload->Description, (NullString{"d", true, false}));
  EXPECT_EQ(payload->ParentID.String, "p");
  ASSERT_TRUE(payload->Tags.has_value());
  EXPECT_TRUE(payload->Tags->empty());

  // An explicit null for tags leaves the optional empty, while [] above gives an engaged empty
  // vector.
  auto missing = GetPayload<AddBookPayload>(NativeMessage{"", R"({"tags":null})"});
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->Tags.has_value());

  // An exact match wins over one that differs only in case.
  auto list = GetPayload<ListBooksPayload>(NativeMessage{"", R"({"parentId":"a","parentID":"b","first":3})"});
  ASSERT_TRUE(list);
  EXPECT_EQ(list->ParentID.String, "b");
  EXPECT_EQ(list->First, (NullInt64{3, true, false}));
}

TEST(GetPayload, Failures) {
  struct Case {
    std::string payload;
    std::string error;
  };
  // Errors name the field and the expected type. For a wrong element inside tags, the type
  // reported is the element type, string.
  const std::vector<Case> cases = {
      {"", "unexpected end of JSON input"},
      {"[1]", "json: cannot unmarshal array into value of type AddTagsPayload"},
      {R"({"id":5})", R"(json: cannot unmarshal number into field "id" of type string)"},
      {R"({"tags":"a"})", R"(json: cannot unmarshal string into field "tags" of type []string)"},
      {R"({"tags":[1]})", R"(json: cannot unmarshal number into field "tags" of type string)"},
      {R"({"db":true})", R"(json: cannot unmarshal bool into field "db" of type string)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    auto payload = GetPayload<AddTagsPayload>(NativeMessage{"add-tags", c.payload});
    ASSERT_FALSE(payload);
    EXPECT_EQ(payload.error().Message(), c.error);
  }
  // 1.5 does not fit an integer field. Only the field name in the message is checked.
  auto first = GetPayload<ListTagsPayload>(NativeMessage{"", R"({"first":1.5})"});
  ASSERT_FALSE(first);
  EXPECT_THAT(first.error().Message(), HasSubstr("first"));
}

TEST(GetPayload, RoundTripsReplyRecords) {
  BooksPayload books{{BookDTO{.ID = "1", .URL = null::From("u"), .Name = "n", .Tags = {"t"}},
                      BookDTO{.ID = "2", .Name = "f", .IsFolder = true}}};
  // Encoding and then decoding the same payload type must give back the values that travel on the
  // wire.
  auto message = PayloadToMessage("books", books);
  ASSERT_TRUE(message);
  auto decoded = GetPayload<BooksPayload>(*message);
  ASSERT_TRUE(decoded) << decoded.error().Message();
  ASSERT_EQ(decoded->Books.size(), 2u);
  // Decoding never marks a field as supplied; compare what travels.
  EXPECT_EQ(decoded->Books[0].URL.String, "u");
  EXPECT_TRUE(decoded->Books[0].URL.Valid);
  EXPECT_FALSE(decoded->Books[1].URL.Valid);
  EXPECT_EQ(decoded->Books[1].IsFolder, true);
  EXPECT_EQ(decoded->Books[0].Tags, std::vector<std::string>{"t"});
}

TEST(BookMapper, CopiesAndDropsOrder) {
  Book folder{.ID = "f", .Name = "Folder", .IsFolder = true, .Order = "V"};
  // A folder has no URL or parent, so those fields come out null. Empty Tags encode as [], not
  // null.
  const BookDTO dto = bookMapper(folder);
  EXPECT_EQ(dto.ID, "f");
  EXPECT_FALSE(dto.URL.Valid);
  EXPECT_FALSE(dto.ParentID.Valid);
  EXPECT_TRUE(dto.IsFolder);
  // Order "V" appears nowhere in the encoded record.
  EXPECT_EQ(json::Dump(ToJSON(dto)),
            R"({"id":"f","url":null,"name":"Folder","description":null,"parentId":null,"isFolder":true,)"
            R"("parentName":null,"tags":[]})");

  Book bookmark{.ID = "b",
                .URL = "https://x",
                .Name = "X",
                .Description = "d",
                .ParentID = "f",
                .ParentName = "Folder",
                .Tags = {"a"},
                .Order = "W"};
  const BookDTO mapped = bookMapper(bookmark);
  // Plain strings from Book become Valid nullable values holding the same text.
  EXPECT_EQ(mapped.URL, null::From("https://x"));
  EXPECT_EQ(mapped.Description, null::From("d"));
  EXPECT_EQ(mapped.ParentID, null::From("f"));
  EXPECT_EQ(mapped.ParentName, null::From("Folder"));
  EXPECT_EQ(mapped.Tags, std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace sorvane::messaging
