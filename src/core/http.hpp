#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/result.hpp"

// A blocking HTTP(S) client over libcurl's easy interface. One `HttpClient` is built per
// lookup and dropped with it: no cookie store, no connection kept between clients.
namespace marvento::http {

inline constexpr std::string_view kUserAgent = "Marvento/0.1";

struct Header {
  std::string name;
  std::string value;
};

struct ClientOptions {
  std::string user_agent{kUserAgent};
  // Bounds the wait for the answer (connecting, sending, redirects, the final status line
  // and headers) and, again from the moment the headers are in, the reading of the body.
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
  // Redirects followed in a row; 0 follows none.
  int max_redirects = 10;
  // A body longer than this fails its read; none reads any length.
  std::optional<size_t> max_body_bytes;
  // No phase of a request runs past this moment, whatever `timeout` leaves.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // Connects only to public addresses: every connection, to the first host and to each
  // redirect's, is judged by the address it is about to be made to (after name resolution,
  // so a name that resolves to this machine is refused too), and the request goes direct,
  // never through a proxy, whose own connections could not be judged.
  bool public_addresses_only = false;
  // With public_addresses_only, also admits 127.0.0.1 and ::1, where test stand-ins listen.
  bool admit_stand_in_loopback = false;
};

struct Request {
  std::string url;
  // Appended to the address's query, form-encoded, in this order.
  std::vector<std::pair<std::string, std::string>> query;
  // Sent in this order.
  std::vector<Header> headers;
};

// "404 Not Found": the code and its standard reason phrase, whatever the server sent (an
// HTTP/2 answer has none); "<unknown status code>" for a code without one.
std::string status_text(long code);
std::optional<std::string_view> canonical_reason(long code);

class Response {
 public:
  long status() const { return status_; }
  bool is_success() const { return status_ >= 200 && status_ <= 299; }
  std::string status_text() const { return http::status_text(status_); }
  // The address of the final answer, after redirects.
  const std::string& final_url() const { return final_url_; }
  // Headers of the final answer, in the order received.
  const std::vector<Header>& headers() const { return headers_; }
  // The first header of that name (ASCII case ignored).
  std::optional<std::string> header(std::string_view name) const;

  // The whole body decoded by the charset that Content-Type declares; UTF-8 when none or
  // an unknown one is declared. Malformed bytes become U+FFFD. Fails when the body could
  // not be read completely (time-out, connection lost, size cap).
  Result<std::string> text() const;
  // The whole body as received.
  Result<std::string> bytes() const;

 private:
  friend class HttpClient;
  long status_ = 0;
  std::string final_url_;
  std::vector<Header> headers_;
  std::string body_;
  std::optional<std::string> body_error_;
};

class HttpClient {
 public:
  static Result<HttpClient> create(ClientOptions options);

  // Fails when no answer arrives: no connection, TLS failure, time-out before the final
  // headers, too many redirects. A failure while reading the body is kept for text().
  // Error texts never carry the request's address, whose query may hold a token.
  Result<Response> get(const Request& request) const;

  const ClientOptions& options() const { return options_; }

 private:
  explicit HttpClient(ClientOptions options) : options_(std::move(options)) {}
  ClientOptions options_;
};

// Whether a connection to this numeric IPv4 or IPv6 address may be made under
// public_addresses_only: false for loopback, private, shared, link-local, multicast,
// unspecified and reserved ranges, also inside IPv4-mapped, IPv4-compatible,
// NAT64 and 6to4 IPv6 forms; nullopt for a text that is no numeric address.
std::optional<bool> is_public_address(std::string_view numeric_address, bool admit_stand_in_loopback = false);

// form-urlencoded as browsers write query values: letters, digits and "*-._" stay,
// a space becomes "+", every other byte is %XX.
std::string form_encode(std::string_view text);

// The address without its query and fragment, for messages about a request whose query
// may carry a token.
std::string redact_url(std::string_view url);

// Decodes bytes of the named charset to UTF-8, lossily; an unknown or empty charset is
// read as UTF-8.
std::string decode_to_utf8(std::string_view bytes, std::string_view charset);

// The charset parameter of a Content-Type value, unquoted; empty when there is none.
std::string charset_of_content_type(std::string_view content_type);

// For tests only: the product never calls these. They send every request to loopback
// servers instead of the network and trust only the test CA.
namespace testing {

struct ConnectionOverride {
  // host name -> 127.0.0.1 port; hosts not listed are refused (they go to a closed port).
  std::vector<std::pair<std::string, int>> hosts;
  // host name -> another loopback address (127.x.y.z) and port; other addresses are ignored.
  std::vector<std::tuple<std::string, std::string, int>> hosts_at;
  // PEM of the only CA trusted.
  std::string ca_pem;
  // When set, every client waits this long instead of its own time-out, so tests of the
  // time-outs run in milliseconds; the asked-for value stays visible in last_timeout().
  std::optional<std::chrono::milliseconds> timeout;
};

void set_connection_override(std::optional<ConnectionOverride> override_settings);
// The time-out of the most recently built client, as its builder asked for it.
std::optional<std::chrono::milliseconds> last_requested_timeout();

}  // namespace testing

}  // namespace marvento::http
