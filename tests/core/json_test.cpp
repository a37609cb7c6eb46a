/*
 * Checks the JSON layer in both directions: parse turns text into a value or an error message, and
 * write_compact, Writer, format_double and append_quoted produce text. Both layouts are compared
 * with the forms a Python oracle returns for the same inputs, while number kinds, double
 * formatting, nesting limits and syntax errors are compared with expectations written out here.
 * The tests share no state, so they can run in any order.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "core/json_text_reader.hpp"
#include "support/python_json_oracle.hpp"

namespace marvento::json {
namespace {

// Generic values are written with their keys in ascending byte order, like Python's
// sort_keys, in both layouts.
TEST(JsonGeneric, WritersMatchPythonWithSortedKeys) {
  // Mixes empty containers, an empty key, nested objects with unsorted keys, control characters
  // and both ends of the 64-bit range, 2^64-1 and -2^63.
  const std::vector<std::string> inputs = {
      R"({"zeta":1,"alpha":{"b":[],"a":{},"é":"\u2028","Z":[1,[2,{"y":null,"x":true}]]},"":"empty key"})",
      R"([[],{},[[]],[{}],"\u0000\u001f\"\\/\b\f\n\r\t\u007f 名"])",
      R"("plain")",
      R"(18446744073709551615)",
      R"(-9223372036854775808)",
      R"({"k\"ey\n":false,"key":"😀"})",
  };
  std::vector<std::string> compact, indented;
  for (const auto& text : inputs) {
    auto v = parse(text);
    // The streamed text is evaluated only when the assertion fails, so error() is not read after a
    // successful parse.
    ASSERT_TRUE(v) << text << ": " << v.error();
    compact.push_back(write_compact(*v));
    std::string indented_text;
    // Writer appends to the string it is given, and true selects the indented layout.
    Writer(indented_text, true).value(*v);
    indented.push_back(std::move(indented_text));
  }
  // A single oracle call takes the whole batch, and index i ties an input to its compact and
  // indented forms.
  const auto python = testing::python_json_forms(inputs, /*sort_keys=*/true);
  // Must be fatal: the loop below indexes python by position in inputs and would read past the end
  // of a shorter result.
  ASSERT_EQ(python.size(), inputs.size()) << "python3 oracle did not run";
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(inputs[i]);
    EXPECT_EQ(compact[i], python[i].compact);
    EXPECT_EQ(indented[i], python[i].indented);
  }
}

TEST(JsonGeneric, BuiltObjectsKeepAscendingKeyOrder) {
  Value v = Value::object();
  v["logId"] = "sync-1";
  v["accountId"] = "a";
  v["Upper"] = 1;
  v["é"] = 2;
  v["details"] = {{"z", 1}, {"a", nullptr}};
  // Order follows bytes, not the alphabet or insertion: U (0x55) precedes a (0x61), and é, which
  // starts with 0xC3, comes last. The nested object is sorted too.
  EXPECT_EQ(write_compact(v), R"({"Upper":1,"accountId":"a","details":{"a":null,"z":1},"logId":"sync-1","é":2})");
}

TEST(JsonGeneric, NumbersKeepTheirKind) {
  struct Case {
    const char* text;
    Value::value_t type;
    const char* written;
  };
  // Integers without a sign become unsigned and negative ones signed. One step past either 64-bit
  // limit falls back to a double, so -9223372036854775809 is written as -9.223372036854776e18.
  // "-0" is a double as well, because an integer could not keep its sign, and 1e-400 underflows to
  // zero without an error.
  const std::vector<Case> cases = {
      {"0", Value::value_t::number_unsigned, "0"},
      {"18446744073709551615", Value::value_t::number_unsigned, "18446744073709551615"},
      {"-1", Value::value_t::number_integer, "-1"},
      {"-9223372036854775808", Value::value_t::number_integer, "-9223372036854775808"},
      {"-9223372036854775809", Value::value_t::number_float, "-9.223372036854776e18"},
      {"18446744073709551616", Value::value_t::number_float, "1.8446744073709552e19"},
      {"-0", Value::value_t::number_float, "-0.0"},
      {"1e3", Value::value_t::number_float, "1000.0"},
      {"2.5E-3", Value::value_t::number_float, "0.0025"},
      {"1e-400", Value::value_t::number_float, "0.0"},
      {"0.1", Value::value_t::number_float, "0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parse(c.text);
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(v->type(), c.type);
    EXPECT_EQ(write_compact(*v), c.written);
  }
}

TEST(JsonGeneric, ShortestDoubleText) {
  struct Case {
    double value;
    const char* text;
  };
  // Plain notation runs from 0.00001 up to 1e15, and the exponent form takes over at 1e-6 and
  // 1e16. Whole numbers in plain notation keep a trailing .0 so that they read back as doubles.
  for (const Case& c : std::vector<Case>{{1000.0, "1000.0"},
                                         {1.5, "1.5"},
                                         {1e15, "1000000000000000.0"},
                                         {1e16, "1e16"},
                                         {1e21, "1e21"},
                                         {1.5e-7, "1.5e-7"},
                                         {0.0001, "0.0001"},
                                         {0.00001, "0.00001"},
                                         {0.000001, "1e-6"},
                                         {-123.456, "-123.456"},
                                         {1.2345678901234567e20, "1.2345678901234567e20"},
                                         {0.0, "0.0"}}) {
    EXPECT_EQ(format_double(c.value), c.text) << c.value;
  }
}

TEST(JsonGeneric, RepeatedKeyKeepsLastValue) {
  // The later value replaces the earlier one entirely, even when its type differs; nothing is
  // merged.
  auto v = parse(R"({"a":1,"a":{"b":2}})");
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(write_compact(*v), R"({"a":{"b":2}})");
}

TEST(JsonGeneric, NestingIsLimited) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse(nested(128)));
  // The limit is 128 open containers, so the error is reported at the 129th bracket, which stands
  // in column 129.
  EXPECT_EQ(parse(nested(129)).error(), "recursion limit exceeded at line 1 column 129");
  // Far deeper input fails the same way instead of exhausting the stack.
  EXPECT_EQ(parse(std::string(1'000'000, '[')).error(), "recursion limit exceeded at line 1 column 129");
  // An object needs a key before it can nest, so the second brace fails as a bad key long before
  // depth matters.
  EXPECT_EQ(parse(std::string(100'000, '{')).error(), "key must be a string at line 1 column 2");
  std::string objects;
  for (int i = 0; i < 200; ++i) objects += "{\"a\":";
  // Each repeated piece is 5 characters long, so 128 of them fill 640 columns and the 129th brace
  // is in column 641.
  EXPECT_EQ(parse(objects).error(), "recursion limit exceeded at line 1 column 641");
}

TEST(JsonGeneric, SyntaxErrors) {
  struct Case {
    std::string text, message;
  };
  const std::vector<Case> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"x", "expected value at line 1 column 1"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"\\", "EOF while parsing a string at line 1 column 2"},
      {"\"\\u00", "EOF while parsing a string at line 1 column 5"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\uD83D\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uD83D\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"00", "invalid number at line 1 column 2"},
      {"1e309", "number out of range at line 1 column 5"},
      {"-1e309", "number out of range at line 1 column 6"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[]\n\n ]", "trailing characters at line 3 column 2"},
      {"\"\xc3\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
      {"\xef\xbb\xbf[]", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parse(c.text);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), c.message);
  }
  // Escapes that decode to characters beyond the BMP and to NUL are fine.
  auto ok = parse(R"("\ud83d\ude00\u0000\/")");
  ASSERT_TRUE(ok) << ok.error();
  // The explicit length keeps the embedded NUL: 4 bytes of emoji, 1 NUL and 1 slash make 6.
  EXPECT_EQ(ok->get<std::string>(), std::string("😀\0/", 6));
}

TEST(JsonGeneric, BytesThatAreNotUtf8AreWrittenAsReplacementCharacters) {
  std::string out;
  // The literal is split because b and c are hex digits and would otherwise be absorbed into the
  // preceding escape.
  append_quoted(out, std::string("a\xff" "b\xe4\xb8" "c\xe4\xb8\xad", 9));
  // Each undecodable byte gets its own replacement: one for 0xff and two for the cut-off pair e4
  // b8. The complete sequence e4 b8 ad passes through unchanged.
  EXPECT_EQ(out, "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD" "c中\"");
  EXPECT_TRUE(parse(out));
}

}  // namespace
}  // namespace marvento::json
