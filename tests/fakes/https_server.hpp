#pragma once

// Loopback HTTPS servers that stand in for the platforms in tests. A test CA and one server
// certificate for the platform hosts are made once per test process; the HTTP client is
// pointed at a server through its test-only connection override (LoopbackHosts).

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/http.hpp"

namespace marvento::fakes {

// The process-wide test CA and the server certificate it signed (EC P-256, SHA-256).
struct TestCertificates {
  std::string ca_pem;
  std::string server_cert_pem;
  std::string server_key_pem;
  // DNS names in the server certificate: every platform host, wildcards of the platform
  // domains, "localhost" and a host outside them, kOutsideHost.
  std::vector<std::string> dns_names;

  static const TestCertificates& get();
  // A CA of the same name that signed nothing here, for tests of a refused certificate.
  static std::string unrelated_ca_pem();
  // Writes ca.pem, server.pem and server.key into `dir` (for tests that start other programs).
  void write_files(const std::string& dir) const;
};

// A host that belongs to no platform, for redirects that leave the platform's domains.
inline constexpr const char* kOutsideHost = "outside.example.test";

struct RecordedRequest {
  std::string method;
  std::string host;    // Host header without the port
  std::string target;  // path and query as sent
  std::vector<http::Header> headers;

  std::string path() const { return target.substr(0, target.find('?')); }
  std::string query() const {
    const auto q = target.find('?');
    return q == std::string::npos ? std::string() : target.substr(q + 1);
  }
  std::optional<std::string> header(std::string_view name) const;
};

struct FakeResponse {
  int status = 200;
  std::string reason;  // empty: the standard phrase
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds delay_before_headers{0};
  std::chrono::milliseconds delay_before_body{0};
  // When set, the body is announced with this length but only the given bytes are sent
  // before the connection closes.
  std::optional<size_t> declared_length;

  static FakeResponse html(std::string body, std::string charset = "utf-8");
  static FakeResponse json(std::string body);
  static FakeResponse redirect(std::string location, int status = 302);
  static FakeResponse with_status(int status, std::string body = {});
};

using Handler = std::function<FakeResponse(const RecordedRequest&)>;

class HttpsServer {
 public:
  // Listens on `address`, a loopback address (127.x.y.z).
  explicit HttpsServer(const std::string& address = "127.0.0.1");
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  int port() const { return port_; }

  // Answers GET <path> (query ignored) on <host>; later routes for the same pair replace
  // earlier ones. Unrouted requests get 404.
  void on(const std::string& host, const std::string& path, FakeResponse response);
  void on(const std::string& host, const std::string& path, Handler handler);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(const std::string& host, const std::string& path) const;

 private:
  void accept_loop();
  void serve(int fd);
  bool stopped() const { return stop_.load(); }

  int listen_fd_ = -1;
  int port_ = 0;
  void* ssl_ctx_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::map<std::string, Handler> routes_;
  std::vector<RecordedRequest> requests_;
};

// Points every HTTP client built while it lives at `server` for the given hosts (all
// platform hosts and kOutsideHost by default), trusting only the test CA. A time-out
// replaces the clients' own, so time-out tests run fast.
class LoopbackHosts {
 public:
  explicit LoopbackHosts(const HttpsServer& server,
                         std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                         std::vector<std::string> hosts = {});
  ~LoopbackHosts();
  LoopbackHosts(const LoopbackHosts&) = delete;
  LoopbackHosts& operator=(const LoopbackHosts&) = delete;

  // Also points `host` at `server`, which listens on another loopback address than 127.0.0.1.
  void add_host_at(const std::string& host, const std::string& address, const HttpsServer& server);

 private:
  http::testing::ConnectionOverride settings_;
};

// Every platform host of the host table, plus kOutsideHost.
std::vector<std::string> default_fake_hosts();

}  // namespace marvento::fakes
