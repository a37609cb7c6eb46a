/*
 * Performs blocking GET requests: HttpClient::get builds the address, configures a fresh libcurl
 * handle and runs it while the callbacks share one Transfer on its stack. on_header decides when
 * the final headers are in; that moves on_progress from the answer deadline to the body deadline,
 * and makes later failures part of the Response instead of an error of get. open_socket judges
 * addresses when only public ones are allowed. Parsed certificates and the test override are
 * process-wide, each behind its own mutex.
 */
#include "core/http.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "core/ascii.hpp"

namespace marvento::http {

namespace {

using Clock = std::chrono::steady_clock;

// Guards both globals below. get copies the override out under it, so a running transfer works on
// its own copy and the lock is not held during network traffic.
std::mutex g_override_mutex;
std::optional<testing::ConnectionOverride> g_override;
std::optional<std::chrono::milliseconds> g_last_timeout;

std::string_view trim_header_space(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // Header lines arrive with their line ending, so CR and LF are stripped here too; on_header
  // relies on this to see a blank line as empty.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

// On failure curl_slist_append returns null and leaves the old list intact, still owned by list.
// On success it returns the head, usually the same node as before, so the old pointer is released
// first; a plain reset would free the list just extended.
bool append(SlistPtr& list, const std::string& line) {
  curl_slist* next = curl_slist_append(list.get(), line.c_str());
  if (!next) return false;
  list.release();
  list.reset(next);
  return true;
}

// What the callbacks of one transfer share. The answer phase ends when the headers of the
// final (not followed) response are complete; the body phase then gets its own deadline.
struct Transfer {
  CURL* curl = nullptr;
  std::chrono::milliseconds timeout{};
  int max_redirects = 0;
  std::optional<size_t> max_body_bytes;
  // Set once before the transfer starts and shared by all redirects; a new hop does not restart
  // it.
  Clock::time_point answer_deadline;
  // Holds no useful value until in_body is set, and on_progress does not look at it before then.
  Clock::time_point body_deadline;
  std::optional<Clock::time_point> hard_deadline;
  bool public_only = false;
  bool admit_stand_in_loopback = false;
  // The first address open_socket turned down, kept for get's error message.
  std::optional<std::string> refused_address;
  // Set once the final headers are complete and never cleared within the transfer.
  bool in_body = false;
  bool timed_out = false;
  // Set along with timed_out when the caller's deadline was the cause, so it has to be tested
  // before timed_out.
  bool deadline_passed = false;
  bool too_large = false;
  bool saw_location = false;
  std::vector<Header> headers;
  std::string body;
};

// Receives one header line per call, for every response of a redirect chain. A return value other
// than n would abort the transfer, so each path returns n, even for lines it ignores.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new response starts (a redirect target or the answer after an interim 1xx).
    t.headers.clear();
    t.saw_location = false;
    return n;
  }
  if (trim_header_space(line).empty()) {
    long code = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &code);
    // A proxy's CONNECT answer leaves the response code at 0.
    if (code == 0) return n;
    const bool interim = code >= 100 && code < 200;
    const bool redirect = code == 300 || code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
    // With max_redirects at 10, a 301 that has a Location is an intermediate step and the answer
    // phase goes on. The same 301 without a Location, or with max_redirects at 0, is the final
    // answer and starts the body phase.
    const bool followed = redirect && t.saw_location && t.max_redirects > 0;
    // The in_body test keeps the end of trailers, which can follow a chunked body, from granting
    // the body a second full time-out.
    if (!interim && !followed && !t.in_body) {
      t.in_body = true;
      t.body_deadline = Clock::now() + t.timeout;
    }
    return n;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  Header h{std::string(trim_header_space(line.substr(0, colon))),
           std::string(trim_header_space(line.substr(colon + 1)))};
  if (ascii::iequals(h.name, "location")) t.saw_location = true;
  t.headers.push_back(std::move(h));
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Checked before appending, so the stored body never grows past the cap; a body of exactly the
  // cap is accepted.
  if (t.max_body_bytes && t.body.size() + n > *t.max_body_bytes) {
    t.too_large = true;
    return 0;  // aborts the transfer with CURLE_WRITE_ERROR
  }
  t.body.append(data, n);
  return n;
}

// A non-zero result makes libcurl abort with a general callback error, so the flags set here are
// how get recognises a time-out and words its message.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  const auto now = Clock::now();
  const bool past_deadline = t.hard_deadline && now >= *t.hard_deadline;
  if (past_deadline || now >= (t.in_body ? t.body_deadline : t.answer_deadline)) {
    t.timed_out = true;
    t.deadline_passed = past_deadline;
    return 1;
  }
  return 0;
}

bool ipv4_is_public(std::uint32_t a, bool admit_stand_in_loopback) {
  if (admit_stand_in_loopback && a == 0x7F000001u) return true;
  struct Range {
    std::uint32_t base;
    int bits;
  };
  static constexpr Range kRefused[] = {
      {0x00000000u, 8},   // "this network", the unspecified address
      {0x0A000000u, 8},   // private
      {0x64400000u, 10},  // shared (carrier NAT)
      {0x7F000000u, 8},   // loopback
      {0xA9FE0000u, 16},  // link-local, where cloud metadata services answer
      {0xAC100000u, 12},  // private
      {0xC0000000u, 24},  // protocol assignments
      {0xC0A80000u, 16},  // private
      {0xC6120000u, 15},  // benchmarking
      {0xE0000000u, 4},   // multicast
      {0xF0000000u, 4},   // reserved, the broadcast address
  };
  for (const auto& range : kRefused) {
    const std::uint32_t mask = ~std::uint32_t{0} << (32 - range.bits);
    if ((a & mask) == range.base) return false;
  }
  return true;
}

// Reads four bytes in network order, giving a host-order value on any machine. b must have four
// readable bytes.
std::uint32_t ipv4_at(const std::uint8_t* b) {
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

bool ipv6_is_public(const std::array<std::uint8_t, 16>& b, bool admit_stand_in_loopback) {
  const auto zeros = [&](int from, int to) {
    for (int i = from; i < to; ++i)
      if (b[i] != 0) return false;
    return true;
  };
  if (zeros(0, 15) && b[15] == 1) return admit_stand_in_loopback;  // ::1
  // IPv4-mapped (::ffff:a.b.c.d) and IPv4-compatible (::a.b.c.d, also :: itself).
  if (zeros(0, 10) && b[10] == 0xFF && b[11] == 0xFF) return ipv4_is_public(ipv4_at(&b[12]), admit_stand_in_loopback);
  // Refuses this form whatever IPv4 address it holds, even a public one.
  if (zeros(0, 12)) return false;
  // NAT64 (64:ff9b::/96) and 6to4 (2002::/16) carry an IPv4 address that a gateway connects to.
  if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xFF && b[3] == 0x9B && zeros(4, 12))
    return ipv4_is_public(ipv4_at(&b[12]), false);
  if (b[0] == 0x20 && b[1] == 0x02) return ipv4_is_public(ipv4_at(&b[2]), false);
  // The mask drops the lowest bit, so first bytes FC and FD both match.
  if ((b[0] & 0xFE) == 0xFC) return false;                    // unique local (private)
  // Only the top two bits of the second byte count, so this covers fe80 to febf and the next test
  // fec0 to feff.
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return false;    // link-local
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0) return false;    // site-local (private, deprecated)
  if (b[0] == 0xFF) return false;                             // multicast
  return true;
}

// Gives nullopt for a family other than IPv4 and IPv6, which open_socket treats as a refusal.
std::optional<bool> sockaddr_is_public(const sockaddr* address, bool admit_stand_in_loopback) {
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return ipv4_is_public(ntohl(v4->sin_addr.s_addr), admit_stand_in_loopback);
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &v6->sin6_addr, bytes.size());
    return ipv6_is_public(bytes, admit_stand_in_loopback);
  }
  return std::nullopt;
}

// The buffer fits the longest IPv6 text and so any IPv4 one; another family yields an empty
// string.
std::string numeric_text(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {0};
  if (address->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  else if (address->sa_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
  return text;
}

// Every connection of a guarded transfer passes here with the address it is about to be made
// to: the first host's, each redirect's, every address tried of a name.
curl_socket_t open_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto& t = *static_cast<Transfer*>(user);
  // Comparing with an optional that holds true refuses both a false and a nullopt verdict, so an
  // address that cannot be judged is not connected to.
  if (t.public_only && purpose == CURLSOCKTYPE_IPCXN &&
      sockaddr_is_public(&address->addr, t.admit_stand_in_loopback) != std::optional<bool>(true)) {
    if (!t.refused_address) t.refused_address = numeric_text(&address->addr);
    // Fails this address only: libcurl can still try another address of the same name, so a
    // refusal does not by itself end the transfer.
    return CURL_SOCKET_BAD;
  }
  // SOCK_CLOEXEC keeps a program started during the transfer from inheriting the connection.
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Trusted certificates, parsed once per source and shared by every connection: each new
// connection would otherwise read and parse the whole bundle again (tens of milliseconds of CPU
// for the system's), and OpenSSL 3 does much of that under locks, so requests side by side
// waited on each other. The source is the bundle libcurl itself would read, or a test's CA.
struct TrustStoreFree {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using TrustStore = std::unique_ptr<X509_STORE, TrustStoreFree>;

TrustStore new_trust_store() {
  TrustStore store(X509_STORE_new());
  // As libcurl sets up a store of its own.
  if (store) X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_TRUSTED_FIRST);
  return store;
}

TrustStore load_trust_file(const char* path) {
  TrustStore store = new_trust_store();
  if (store && X509_STORE_load_file(store.get(), path) != 1) store.reset();
  // OpenSSL's error queue belongs to the thread, and entries left in it could be taken for the
  // failure of a later TLS call on the same thread.
  ERR_clear_error();
  return store;
}

// Adds each certificate of a PEM text that may hold several. The BIO reads pem in place, without a
// copy, so pem must outlive it.
TrustStore load_trust_pem(const std::string& pem) {
  TrustStore store = new_trust_store();
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  int added = 0;
  while (store && bio) {
    X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
    // Null means the end of the text or a block that did not parse; either way reading stops and
    // the certificates already added stay.
    if (!cert) break;
    if (X509_STORE_add_cert(store.get(), cert) == 1) ++added;
    // The store takes its own reference when it adds a certificate, so this one is dropped whether
    // or not the add succeeded.
    X509_free(cert);
  }
  ERR_clear_error();
  // An empty store would reject every server, so null is returned and the caller falls back to
  // another source.
  if (added == 0) store.reset();
  return store;
}

// Null when the source cannot be read: libcurl then reads its own bundle and says what is wrong.
// A source that could not be read is not read again.
X509_STORE* trust_store_for(const testing::ConnectionOverride* override_settings) {
  static std::mutex mutex;
  static std::map<std::string, TrustStore> stores;  // kept for the process's life
  const std::string key = override_settings ? "pem:" + override_settings->ca_pem : std::string("system");
  // Held while a source is loaded, so threads making their first requests together wait for one
  // parse instead of each doing it.
  std::lock_guard lock(mutex);
  // The entry starts out null and stays in the map if loading fails; that is how a failed source
  // is remembered.
  auto [it, added] = stores.try_emplace(key);
  if (added) {
    if (override_settings) {
      it->second = load_trust_pem(override_settings->ca_pem);
    } else if (const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW); info && info->cainfo) {
      it->second = load_trust_file(info->cainfo);
    }
  }
  // The pointer is borrowed but stays usable after the lock is released, because entries are never
  // erased or replaced and map nodes do not move.
  return it->second.get();
}

// Called by libcurl for a new TLS context. The set1 call takes an extra reference, so freeing the
// context leaves the shared store alive for other connections.
CURLcode use_trust_store(CURL*, void* ssl_ctx, void* store) {
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), static_cast<X509_STORE*>(store));
  return CURLE_OK;
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Prefers libcurl's detailed message for this transfer and falls back to the generic text for the
// code when the buffer is empty.
std::string describe(CURLcode code, const char* error_buffer) {
  if (error_buffer && *error_buffer) {
    std::string_view text(error_buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return std::string(text);
  }
  return curl_easy_strerror(code);
}

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& h : headers_)
    if (ascii::iequals(h.name, name)) return h.value;
  return std::nullopt;
}

Result<std::string> Response::bytes() const {
  // The error has to be checked first: after a failed read body_ is empty, which would otherwise
  // look like a genuine empty answer.
  if (body_error_) return fail(*body_error_);
  return body_;
}

Result<std::string> Response::text() const {
  if (body_error_) return fail(*body_error_);
  const auto content_type = header("content-type");
  return decode_to_utf8(body_, content_type ? charset_of_content_type(*content_type) : std::string());
}

Result<HttpClient> HttpClient::create(ClientOptions options) {
  global_init();
  if (options.timeout.count() <= 0) return fail("the time-out must be positive");
  if (options.max_redirects < 0) return fail("the redirect limit cannot be negative");
  // Checks that an easy handle can be had at all, so that a broken libcurl shows up here.
  std::unique_ptr<CURL, CurlDeleter> probe(curl_easy_init());
  if (!probe) return fail("libcurl could not create a transfer handle");
  {
    std::lock_guard lock(g_override_mutex);
    // Recorded only after all checks pass, so a failed create leaves the earlier value. It is the
    // requested time-out, not the one a test override puts in its place.
    g_last_timeout = options.timeout;
  }
  return HttpClient(std::move(options));
}

// The text is copied because inet_pton needs a terminated string. Only full numeric forms parse,
// so "127.1" and host names give nullopt.
std::optional<bool> is_public_address(std::string_view numeric_address, bool admit_stand_in_loopback) {
  const std::string text(numeric_address);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return ipv4_is_public(ntohl(v4.s_addr), admit_stand_in_loopback);
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &v6, bytes.size());
    return ipv6_is_public(bytes, admit_stand_in_loopback);
  }
  return std::nullopt;
}

// Uses a new handle per call and changes nothing in the client. libcurl keeps pointers to t, the
// lists, the error buffer and possibly the override's PEM, so all of them must live until
// curl_easy_perform returns.
Result<Response> HttpClient::get(const Request& request) const {
  std::optional<testing::ConnectionOverride> override_settings;
  {
    std::lock_guard lock(g_override_mutex);
    override_settings = g_override;
  }

  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return fail("libcurl could not create a transfer handle");
  CURL* curl = handle.get();

  std::string url = request.url;
  if (!request.query.empty()) {
    // The fragment is taken off first and put back at the end, since pairs added after a "#" would
    // not be part of the query.
    const size_t hash = url.find('#');
    std::string fragment;
    if (hash != std::string::npos) {
      fragment = url.substr(hash);
      url.resize(hash);
    }
    std::string pairs;
    for (const auto& [key, value] : request.query) {
      if (!pairs.empty()) pairs += '&';
      pairs += form_encode(key) + '=' + form_encode(value);
    }
    // For "/p?a=1#x" and the pair b=2 the result is "/p?a=1&b=2#x". An address that already ends
    // in "?" or "&" gets no further separator.
    const size_t question = url.find('?');
    if (question == std::string::npos) url += '?';
    else if (question + 1 != url.size() && url.back() != '&') url += '&';
    url += pairs + fragment;
  }

  Transfer t;
  t.curl = curl;
  t.timeout = override_settings && override_settings->timeout ? *override_settings->timeout : options_.timeout;
  t.max_redirects = options_.max_redirects;
  t.max_body_bytes = options_.max_body_bytes;
  t.answer_deadline = Clock::now() + t.timeout;
  t.hard_deadline = options_.deadline;
  t.public_only = options_.public_addresses_only;
  t.admit_stand_in_loopback = options_.admit_stand_in_loopback;
  long connect_ms = static_cast<long>(t.timeout.count());
  // Room for both phases plus two seconds: 30 s gives 62000 ms. The slack lets on_progress stop
  // the transfer first and record which limit was hit.
  long backstop_ms = static_cast<long>(2 * t.timeout.count() + 2000);
  if (t.hard_deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*t.hard_deadline - Clock::now()).count();
    // Also keeps zero from reaching libcurl, which would read it as its default or as no limit.
    // Less than a whole millisecond left truncates to 0 and fails here.
    if (left <= 0) return fail("the deadline passed before the request was sent");
    connect_ms = std::min(connect_ms, static_cast<long>(left));
    // With 5000 ms left, connecting is capped at 5000 and the whole transfer at 6000; the extra
    // second lets on_progress report the passed deadline first.
    backstop_ms = std::min(backstop_ms, static_cast<long>(left) + 1000);
  }

  SlistPtr header_list;
  for (const auto& h : request.headers) {
    // "Name;" is curl's spelling of a header sent with an empty value.
    if (!append(header_list, h.value.empty() ? h.name + ";" : h.name + ": " + h.value))
      return fail("out of memory while building the request headers");
  }
  SlistPtr connect_to;
  if (override_settings) {
    // The first entry that names the host wins.
    for (const auto& [host, address, port] : override_settings->hosts_at)
      if (address.starts_with("127.")) append(connect_to, fmt::format("{}::{}:{}", host, address, port));
    // The empty port field matches any port, so a listed host reaches the same server over http
    // and https.
    for (const auto& [host, port] : override_settings->hosts)
      append(connect_to, fmt::format("{}::127.0.0.1:{}", host, port));
    // Anything not listed goes to a closed loopback port, never to the network.
    append(connect_to, "::127.0.0.1:1");
  }

  char error_buffer[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, options_.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());
  // Together with the next line this bars libcurl's other schemes, such as file, both for the
  // first address and for redirect targets.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, options_.max_redirects > 0 ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(options_.max_redirects));
  // Keeps libcurl from using signals for its time-outs, which would be unsuitable in a program
  // with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  // Progress calls are off by default; without this line on_progress would not run and neither
  // phase deadline would be enforced.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
  // A backstop for both phases together; the progress callback enforces each phase.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, backstop_ms);
  if (options_.public_addresses_only) {
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, open_socket);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &t);
    // An empty string also overrides proxies named in the environment. Through a proxy,
    // open_socket would see the proxy's address instead of the target's.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
  }
  if (override_settings) {
    curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connect_to.get());
    // Ignores proxy settings from the environment, so the redirected connections go straight to
    // the loopback servers.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  }
  // Only the shared store is trusted; without one, the test CA alone or libcurl's own bundle.
  X509_STORE* trust = trust_store_for(override_settings ? &*override_settings : nullptr);
  // Setting the callback fails when libcurl's TLS backend does not support it; the bundle settings
  // below then apply.
  const bool shared_trust = trust && curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, use_trust_store) == CURLE_OK;
  curl_blob ca_blob{};
  if (shared_trust) {
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, trust);
    // Clearing both paths keeps libcurl from loading its default bundle as well, which would
    // repeat the parsing the shared store avoids.
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  } else if (override_settings) {
    ca_blob.data = override_settings->ca_pem.data();
    ca_blob.len = override_settings->ca_pem.size();
    // libcurl keeps only a pointer to the PEM, which stays valid because override_settings is this
    // call's own copy and outlives the transfer.
    ca_blob.flags = CURL_BLOB_NOCOPY;
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &ca_blob);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }

  const CURLcode rc = curl_easy_perform(curl);

  // Before the final headers there is no answer to return, so the call fails. After them the
  // status and headers are still useful, and only the body is marked as failed.
  if (rc != CURLE_OK && !t.in_body) {
    // The code is checked too, because a refused address may have been followed by a successful
    // connection whose later failure has another cause.
    if (t.refused_address && (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST))
      return fail(fmt::format("refused to connect to {}, which is not a public address", *t.refused_address));
    if (t.deadline_passed) return fail("the deadline passed while waiting for the answer");
    if (t.timed_out || rc == CURLE_OPERATION_TIMEDOUT)
      return fail(fmt::format("operation timed out after {} ms while waiting for the answer", t.timeout.count()));
    if (rc == CURLE_TOO_MANY_REDIRECTS)
      return fail(fmt::format("too many redirects (more than {})", options_.max_redirects));
    return fail(describe(rc, error_buffer));
  }

  Response response;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status_);
  char* effective = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
  // The text belongs to the handle and is copied here, before the handle is cleaned up on return.
  response.final_url_ = effective ? effective : url;
  response.headers_ = std::move(t.headers);
  if (rc != CURLE_OK) {
    // The size cap surfaces from libcurl as a plain write error, so the flag is checked first to
    // give the real reason. In each of these cases the partial body is dropped.
    if (t.too_large)
      response.body_error_ = fmt::format("the response body is larger than {} bytes", *t.max_body_bytes);
    else if (t.deadline_passed)
      response.body_error_ = "the deadline passed while reading the body";
    else if (t.timed_out || rc == CURLE_OPERATION_TIMEDOUT)
      response.body_error_ = fmt::format("operation timed out after {} ms while reading the body", t.timeout.count());
    else
      response.body_error_ = describe(rc, error_buffer);
  } else {
    response.body_ = std::move(t.body);
  }
  return response;
}

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Reading bytes as unsigned keeps c >> 4 within 0 to 15; a negative char would index outside
  // kHex. "é" in UTF-8 is C3 A9 and becomes "%C3%A9", while "a b&" becomes "a+b%26".
  for (unsigned char c : text) {
    if (ascii::is_alnum(static_cast<char>(c)) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// Cuts at whichever of "?" and "#" comes first: "/p?t=1#x" gives "/p". With neither, the npos
// result makes substr keep the whole text.
std::string redact_url(std::string_view url) {
  const size_t cut = url.find_first_of("?#");
  return std::string(url.substr(0, cut));
}

namespace testing {

// Affects requests that start afterwards; one already running keeps the copy it took. nullopt ends
// the override.
void set_connection_override(std::optional<ConnectionOverride> override_settings) {
  std::lock_guard lock(g_override_mutex);
  g_override = std::move(override_settings);
}

// nullopt until a first client has been created.
std::optional<std::chrono::milliseconds> last_requested_timeout() {
  std::lock_guard lock(g_override_mutex);
  return g_last_timeout;
}

}  // namespace testing

}  // namespace marvento::http
