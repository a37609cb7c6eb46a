/*
 * Checks the command layer from name lookup to answer text. A call pairs a command name with JSON
 * arguments; a CommandTable accepts a handler only under a known name, finds it by exact match and
 * returns its answer or an error. The later tests cover what handlers lean on: readers that turn
 * arguments into text or payload structs with fixed error wording, and helpers that shape an
 * answer as JSON text.
 */
#include "commands/dispatch.hpp"

#include <gtest/gtest.h>

#include "support/command_reply.hpp"

#include <set>
#include <string>

namespace marvento {
namespace {

// Callers keep the parsed arguments in a named local, so the JSON value outlives the call built on
// it.
CommandCall call_of(std::string_view command, const json::Value& args) {
  return CommandCall{.command = command, .args = args};
}

TEST(Dispatch, TableHoldsTheTwentyNineDistinctNames) {
  // A set counts a repeated name once, so reaching 29 takes 29 different names. Adding or removing
  // a command means changing this number.
  std::set<std::string_view> names(kCommandNames.begin(), kCommandNames.end());
  EXPECT_EQ(names.size(), 29u);
  EXPECT_TRUE(is_command_name("open_macos_app"));
  // Near misses by case, by a blank on either side, by a missing or extra ending, an empty name,
  // and two names joined by a bar. Matching neither trims nor folds case.
  for (std::string_view near : {"List_sync_logs", "list_sync_logs ", " list_sync_logs", "list_sync",
                                "list_sync_logsx", "", "shell|event.listen"}) {
    EXPECT_FALSE(is_command_name(near)) << near;
  }
}

TEST(Dispatch, RunsOnlyTheOperationRegisteredUnderTheExactName) {
  CommandTable table;
  int runs = 0;
  // The handler counts its runs through a captured reference, so a call routed to it by mistake
  // shows up in the total below.
  table.add("list_sync_logs", [&](const CommandCall&) -> CommandAnswer {
    ++runs;
    return std::string("[]");
  });
  const json::Value args = json::Value::object();
  EXPECT_EQ(testing::answered_now(table.answer(call_of("list_sync_logs", args))), "[]");
  // None of these names was added to this table. dispatch reports that as an empty result, while
  // answer turns the same call into the error text.
  for (std::string_view name : {"List_sync_logs", "list_sync_logs ", "clear_sync_logs", "nope"}) {
    EXPECT_FALSE(table.dispatch(call_of(name, args)).has_value()) << name;
    EXPECT_EQ(testing::answered_now(table.answer(call_of(name, args))).error(), unknown_command_error(name));
  }
  // The single run comes from the first answer; the eight calls in the loop added none.
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(unknown_command_error("nope"), "Unknown command nope");
}

TEST(Dispatch, RefusesARegistrationOutsideTheTableOrTwice) {
  // A death test runs the statement in a child process and matches the pattern against its error
  // output, so the message must name the refused command.
  EXPECT_DEATH(CommandTable().add("not_a_command", [](const CommandCall&) -> CommandAnswer { return "null"; }),
               "not_a_command");
  // Both registrations share one table inside the child process, so the second one meets a name
  // already taken.
  EXPECT_DEATH(
      {
        CommandTable table;
        table.add("open_macos_app", [](const CommandCall&) -> CommandAnswer { return "null"; });
        table.add("open_macos_app", [](const CommandCall&) -> CommandAnswer { return "null"; });
      },
      "open_macos_app");
}

TEST(Dispatch, DecodesTextArguments) {
  // One argument text is read by both readers. They part on a missing key and on null: the
  // required reader fails, the optional one succeeds with no value. A value of the wrong type
  // fails in both with the same text.
  struct Case {
    const char* args;
    Result<std::string> required;
    Result<std::optional<std::string>> optional;
  } cases[] = {
      {R"({"platformKey":"zhihu"})", "zhihu", std::optional<std::string>("zhihu")},
      {R"({"platformKey":"","x":1})", "", std::optional<std::string>("")},
      {R"({})", fail("invalid args `platformKey` for command `c`: missing required key platformKey"),
       std::optional<std::string>()},
      {R"({"PlatformKey":"zhihu"})",
       fail("invalid args `platformKey` for command `c`: missing required key platformKey"),
       std::optional<std::string>()},
      {R"({"platformKey":null})",
       fail("invalid args `platformKey` for command `c`: invalid type: null, expected a string"),
       std::optional<std::string>()},
      {R"({"platformKey":5})",
       fail("invalid args `platformKey` for command `c`: invalid type: integer `5`, expected a string"),
       fail("invalid args `platformKey` for command `c`: invalid type: integer `5`, expected a string")},
      {R"({"platformKey":true})",
       fail("invalid args `platformKey` for command `c`: invalid type: boolean `true`, expected a string"),
       fail("invalid args `platformKey` for command `c`: invalid type: boolean `true`, expected a string")},
      {R"({"platformKey":["zhihu"]})",
       fail("invalid args `platformKey` for command `c`: invalid type: sequence, expected a string"),
       fail("invalid args `platformKey` for command `c`: invalid type: sequence, expected a string")},
      {R"({"platformKey":{}})",
       fail("invalid args `platformKey` for command `c`: invalid type: map, expected a string"),
       fail("invalid args `platformKey` for command `c`: invalid type: map, expected a string")},
      {R"("zhihu")", fail("invalid args `platformKey` for command `c`: missing required key platformKey"),
       std::optional<std::string>()},
  };
  for (const auto& c : cases) {
    const auto args = json::Value::parse(c.args);
    const auto call = call_of("c", args);
    // Keys are compared with case, so PlatformKey counts as missing. Arguments that are a bare
    // string instead of an object also read as a missing key.
    EXPECT_EQ(text_argument(call, "platformKey"), c.required) << c.args;
    EXPECT_EQ(optional_text_argument(call, "platformKey"), c.optional) << c.args;
  }
}

TEST(Dispatch, DecodesPayloadsWithTheirValueReader) {
  // A payload may be an object, where unknown fields are ignored and some fields may be absent, or
  // an array giving the fields by position. The array must have all 4 elements: two are refused
  // even though an object with just category and message would do.
  struct Case {
    const char* args;
    std::string error;  // empty: decodes
  } cases[] = {
      {R"({"payload":{"category":"c","message":"m","extra":1}})", ""},
      {R"({"payload":["c",null,"m",null]})", ""},
      {R"({})", "invalid args `payload` for command `record_frontend_diagnostic`: missing required key payload"},
      {R"({"payload":null})",
       "invalid args `payload` for command `record_frontend_diagnostic`: invalid type: null, expected struct "
       "FrontendDiagnosticPayload"},
      {R"({"payload":{"category":"c"}})",
       "invalid args `payload` for command `record_frontend_diagnostic`: missing field `message`"},
      {R"({"payload":{"category":"c","message":1}})",
       "invalid args `payload` for command `record_frontend_diagnostic`: invalid type: integer `1`, expected a "
       "string"},
      {R"({"payload":["c","m"]})",
       "invalid args `payload` for command `record_frontend_diagnostic`: invalid length 2, expected struct "
       "FrontendDiagnosticPayload with 4 elements"},
  };
  for (const auto& c : cases) {
    const auto args = json::Value::parse(c.args);
    auto payload = payload_argument<FrontendDiagnosticPayload>(call_of("record_frontend_diagnostic", args));
    if (c.error.empty()) {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on a payload that decoded.
      EXPECT_TRUE(payload.has_value()) << c.args << ": " << payload.error();
    } else {
      ASSERT_FALSE(payload.has_value()) << c.args;
      EXPECT_EQ(payload.error(), c.error);
    }
  }
}

TEST(Dispatch, AnswerForms) {
  // The message becomes a JSON string: quotes and the line break are escaped, while the Chinese
  // characters stay as UTF-8.
  EXPECT_EQ(answer_message("已清空\"同步\"日志\n"), R"("已清空\"同步\"日志\n")");
  EXPECT_EQ(answer_nothing(), "null");
}

}  // namespace
}  // namespace marvento
