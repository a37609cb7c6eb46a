/*
 * Checks the shell's plain helper functions, the encoding of bridge calls, replies and events, and
 * then the behaviour of FakeShell. The helper and codec tests need no window and compare exact
 * text, since the page's side has to read the same format. The fake's tests share a fixture whose
 * hooks admit one window on one origin and log the calls that get through. They open windows
 * first, act on them by label and then look at what the fake recorded. Close handlers wait in a
 * queue there, so a test has to run that queue before it looks for their effect.
 */
#include <gtest/gtest.h>

#include "fakes/shell/fake_shell.hpp"
#include "shell/core/bridge_codec.hpp"
#include "shell/shell.hpp"

namespace marvento {
namespace {

TEST(ShellHelpers, DataStoreDirNameIs32LowerHexDigits) {
  DataStoreId id{};
  // Multiples of 17 give bytes with two equal digits, from 0x00 over 0x11 up to 15 * 17 = 255 =
  // 0xff. The leading "00" would expose a byte written without its zero.
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(i * 17);
  EXPECT_EQ(data_store_dir_name(id), "00112233445566778899aabbccddeeff");
}

TEST(ShellHelpers, RefusalText) {
  EXPECT_EQ(acl_refusal_text("list_sync_logs"), "Command list_sync_logs not allowed by ACL");
}

// The rows cover the edges of the rule: the scheme is matched without regard to case, "https:"
// with nothing behind the colon is refused, and so are an address without a colon and one with an
// empty scheme.
TEST(ShellHelpers, OpenerSchemes) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.com/a", true}, {"HTTP://example.com", true}, {"mailto:a@example.com", true},
      {"tel:+861234", true},           {"file:///etc/passwd", false}, {"ftp://example.com", false},
      {"javascript:alert(1)", false},  {"https:", false},           {"", false},
      {"example.com", false},          {":x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(opener_scheme_allowed(c.url), c.allowed) << c.url;
}

TEST(BridgeCodec, CallsAreDecodedOnceAndMalformedOnesRefused) {
  auto call = decode_bridge_call(R"(["echo",{"a":[1,"x"]}])");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->command, "echo");
  EXPECT_EQ(call->args, nlohmann::json::parse(R"({"a":[1,"x"]})"));
  // Null arguments turn into an empty object, so a handler can look up keys without a null check.
  EXPECT_EQ(decode_bridge_call(R"(["noop",null])")->args, nlohmann::json::object());
  // In turn: empty text, arrays of zero, one and three elements, a command that is not a string,
  // cut-off JSON, and an object in place of the array. They share one error text.
  for (const char* bad : {"", "[]", R"(["echo"])", R"([1,{}])", R"(["a",{},3])", "{", R"({"0":"echo"})"}) {
    auto refused = decode_bridge_call(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), kMalformedCallText) << bad;
  }
  // Empty text means no arguments and is not a parse error.
  EXPECT_EQ(parse_call_args("x", "").value(), nlohmann::json::object());
  // rfind from position 0 is a prefix test; the rest of the message is left open because it comes
  // from the parser.
  EXPECT_EQ(parse_call_args("x", "[").error().rfind("invalid args for command `x`: ", 0), 0u);
  // The first character tells success (1) from failure (0), and the text follows it unchanged.
  EXPECT_EQ(encode_reply(std::string("[1]")), "1[1]");
  EXPECT_EQ(encode_reply(fail("no")), "0no");
}

// The delivery script carries the message as one string literal the page parses back.
TEST(BridgeCodec, AnEventIsEncodedOnceAndReadsBackInEveryPage) {
  // A raw string, so the backslashes reach the encoder as JSON escapes. The quote, the closing
  // script tag, the line separator and the non-ASCII text are what careless quoting inside a
  // script would break.
  const std::string payload = R"({"t":"\"</script>\u2028 你好","n":[1,2]})";
  auto encoded = EncodedEvent::make("accounts-updated", payload);
  ASSERT_TRUE(encoded) << encoded.error();
  // Both id lists use the same encoded object, so the ids have to be put in per delivery and leave
  // nothing behind for the next one.
  for (const std::vector<std::int64_t>& ids : {std::vector<std::int64_t>{7}, std::vector<std::int64_t>{1, 20, 300}}) {
    std::string script = encoded->delivery_script(ids);
    const std::string prefix = "window.__marventoDeliver(";
    ASSERT_EQ(script.rfind(prefix, 0), 0u);
    ASSERT_EQ(script.back(), ')');
    // Cuts off the prefix and the closing parenthesis. The first parse yields a string and the
    // second, of that string, the message itself.
    auto literal = nlohmann::json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 1));
    ASSERT_TRUE(literal.is_string());
    auto message = nlohmann::json::parse(literal.get<std::string>());
    EXPECT_EQ(message["event"], "accounts-updated");
    EXPECT_EQ(message["ids"], nlohmann::json(ids));
    EXPECT_EQ(message["payload"], nlohmann::json::parse(payload));
  }
  auto refused = EncodedEvent::make("x", "{not json");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The event payload is not JSON.");
}

// Without a store the option stays empty, which is different from naming a store whose id is zero.
WindowOptions window_at(std::string label, std::string url, std::optional<DataStoreId> store = std::nullopt) {
  WindowOptions options;
  options.label = std::move(label);
  options.url = std::move(url);
  options.data_store = store;
  return options;
}

WebCookie cookie(std::string name, std::string value, std::optional<std::string> domain = std::nullopt) {
  WebCookie c;
  c.name = std::move(name);
  c.value = std::move(value);
  c.domain = std::move(domain);
  // Without a domain the path keeps WebCookie's default, so such a cookie leaves its scope to the
  // window it is set through.
  if (c.domain) c.path = "/";
  return c;
}

// The fake stands in for the real shell in every other module's tests, so it must keep the
// rules those modules rely on: ACL before the handler, events only to admitted listeners,
// cookies per data store, close handlers after the caller returns.
class ShellFakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ShellHooks hooks;
    // Label and address must both match, so "main" loses its access as soon as it shows a page
    // from elsewhere.
    hooks.allowed = [](std::string_view label, std::string_view url, std::string_view) {
      return label == "main" && url.starts_with("app://localhost/");
    };
    hooks.ipc = [this](Shell&, const CallContext& context, std::string_view command, const nlohmann::json& args) {
      // Written inside the handler, so a refused call leaves no line and an unexpected entry shows
      // that the check was passed.
      calls.push_back(context.window_label + " " + context.page_url + " " + std::string(command) + " " +
                      args.dump());
      return Result<std::string>("42");
    };
    shell.set_hooks(hooks);
  }
  FakeShell shell;
  std::vector<std::string> calls;
};

TEST_F(ShellFakeTest, InvokeChecksTheCommittedUrlBeforeTheHandler) {
  ASSERT_TRUE(shell.open_window(window_at("main", "app://localhost/web")));
  EXPECT_EQ(shell.invoke("main", "list_sync_logs", "{}"), "42");
  // Same window and label, new address: the refusal that follows can come from nothing but the
  // page now shown.
  ASSERT_TRUE(shell.navigate("main", "http://127.0.0.1:8000/"));
  auto refused = shell.invoke("main", "list_sync_logs", "{}");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Command list_sync_logs not allowed by ACL");
  // One line, from before the navigation, proves that the refused call did not get to the handler.
  EXPECT_EQ(calls, std::vector<std::string>{"main app://localhost/web list_sync_logs {}"});
}

TEST_F(ShellFakeTest, EventsReachOnlyAdmittedListeners) {
  ASSERT_TRUE(shell.open_window(window_at("main", "app://localhost/web")));
  ASSERT_TRUE(shell.open_window(window_at("zhihu-login-x", "https://www.zhihu.com/")));
  ASSERT_TRUE(shell.invoke("main", std::string(kEventListenCommand), R"({"event":"accounts-updated","handler":1})"));
  EXPECT_FALSE(shell.invoke("zhihu-login-x", std::string(kEventListenCommand), R"({"event":"accounts-updated"})"));
  ASSERT_TRUE(shell.emit("accounts-updated", "[]"));
  // An event without listeners is still recorded by the fake, with an empty delivery list, so a
  // test can tell "sent to nobody" from "not sent".
  ASSERT_TRUE(shell.emit("sync-logs-updated", "[]"));
  auto events = shell.emitted();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].delivered_to, std::vector<std::string>{"main"});
  EXPECT_TRUE(events[1].delivered_to.empty());
  // A new page starts without listeners.
  shell.fire_page_load("main", PageLoadKind::Finished, "app://localhost/web/accounts");
  ASSERT_TRUE(shell.emit("accounts-updated", "[]"));
  EXPECT_TRUE(shell.emitted().back().delivered_to.empty());
}

TEST_F(ShellFakeTest, CookiesBelongToTheDataStore) {
  // The ids differ in their first byte. Windows "one" and "three" share store a, and "two" has b
  // to itself.
  DataStoreId a{}, b{};
  b[0] = 1;
  ASSERT_TRUE(shell.open_window(window_at("one", "https://a.example/", a)));
  ASSERT_TRUE(shell.open_window(window_at("two", "https://a.example/", b)));
  ASSERT_TRUE(shell.open_window(window_at("three", "https://a.example/", a)));
  ASSERT_TRUE(shell.set_cookie("one", cookie("sid", "1", ".a.example")));
  ASSERT_TRUE(shell.set_cookie("one", cookie("host", "2")));
  EXPECT_EQ(shell.cookies("two")->size(), 0u);
  auto shared = *shell.cookies("three");
  ASSERT_EQ(shared.size(), 2u);
  // A cookie set without a domain takes the host of its window, with no leading dot, while the
  // first cookie was given ".a.example".
  EXPECT_EQ(shared[1].domain, "a.example");
  ASSERT_TRUE(shell.delete_cookie("three", shared[0]));
  // Deleted through "three" and missing in "one": 2 - 1 = 1, so both windows see one jar and not
  // copies.
  EXPECT_EQ(shell.cookies("one")->size(), 1u);
}

TEST_F(ShellFakeTest, OperationsOnAClosedWindowFailAndTheCloseHandlerRunsAfterwards) {
  std::vector<std::string> closed;
  auto options = window_at("w", "about:blank");
  options.on_close = [&](const std::string& l) { closed.push_back(l); };
  ASSERT_TRUE(shell.open_window(options));
  ASSERT_TRUE(shell.close("w"));
  // close() has returned but the handler is still queued, so code that closes a window cannot be
  // re-entered by its own handler.
  EXPECT_TRUE(closed.empty());
  shell.run_queued();
  EXPECT_EQ(closed, std::vector<std::string>{"w"});
  // From here the label is unknown, and reading the address, reading cookies and showing the
  // window each report an error.
  EXPECT_FALSE(shell.url("w"));
  EXPECT_FALSE(shell.cookies("w"));
  EXPECT_FALSE(shell.show("w"));
  // Opening an address takes no label, so it works with no window left and depends on the scheme
  // alone.
  EXPECT_FALSE(shell.open_url("file:///etc/passwd"));
  EXPECT_TRUE(shell.open_url("https://example.com/"));
}

}  // namespace
}  // namespace marvento
