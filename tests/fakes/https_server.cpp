/*
 * Runs a small TLS server on a loopback address inside the test process and points the HTTP client
 * at it. Certificates are made once per process: a test CA and a server certificate it signs for
 * the imitated hosts. One thread accepts connections and hands each to its own worker, which reads
 * one request, records it, looks up a handler by host and path, answers and closes. Routes,
 * recorded requests and the worker list share one mutex, and a stop flag cuts the waits short.
 * LoopbackHosts sends chosen host names to the server's port and supplies the CA.
 */
#include "fakes/https_server.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <stdexcept>

#include "core/ascii.hpp"
#include "models/platform_hosts.hpp"

namespace marvento::fakes {

namespace {

[[noreturn]] void die(const char* what) {
  throw std::runtime_error(fmt::format("test HTTPS server: {} failed", what));
}

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;

// The value uses OpenSSL's configuration syntax, such as "critical,CA:TRUE". X509_add_ext stores a
// copy, so the extension made here is still ours to free.
void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) die("X509V3_EXT_conf_nid");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A null issuer makes a self-signed certificate, in which case issuer_key must be the private half
// of key.
X509Ptr make_cert(EVP_PKEY* key, const char* common_name, long serial, X509* issuer, EVP_PKEY* issuer_key,
                  const std::vector<std::pair<int, std::string>>& extensions) {
  X509Ptr cert(X509_new());
  // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Valid from one hour ago, which tolerates small clock differences, until 60 * 60 * 24 * 30 =
  // 2,592,000 seconds (30 days) from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 30);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1,
                             -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509* issuer_cert = issuer ? issuer : cert.get();
  // Extensions come after the public key, since the "hash" key identifier is computed from it, and
  // before signing, since the signature covers them.
  for (const auto& [nid, value] : extensions) add_ext(cert.get(), issuer_cert, nid, value);
  if (!X509_sign(cert.get(), issuer_key, EVP_sha256())) die("X509_sign");
  return cert;
}

template <class Write>
std::string to_pem(Write write) {
  BIO* bio = BIO_new(BIO_s_mem());
  write(bio);
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio, &data);
  // BIO_get_mem_data only points into the BIO's buffer, so the text is copied out before the BIO
  // is freed.
  std::string out(data, static_cast<size_t>(len));
  BIO_free(bio);
  return out;
}

TestCertificates generate() {
  TestCertificates out;
  namespace h = platform_hosts;
  // A wildcard covers exactly one label and not the bare domain, which is why the domains are
  // listed both with and without "*.".
  out.dns_names = {std::string(h::kZhihuMainSite),     std::string(h::kZhihuColumnSite),
                   std::string(h::kZhihuImageApiHost), std::string(h::kToutiaoCreatorHost),
                   std::string(h::kToutiaoSignOnHost), std::string(h::kBaijiahaoHost),
                   std::string(h::kBaiduPassportHost), std::string(h::kBaiduMobilePageHost),
                   "*." + std::string(h::kZhihuDomain),  "*." + std::string(h::kZhihuImageCdnDomain),
                   "*." + std::string(h::kToutiaoDomain), "*." + std::string(h::kBaiduDomain),
                   std::string(h::kZhihuDomain),       std::string(h::kToutiaoDomain),
                   std::string(h::kBaiduDomain),       "localhost",
                   kOutsideHost};
  PkeyPtr ca_key(EVP_EC_gen("P-256"));
  PkeyPtr server_key(EVP_EC_gen("P-256"));
  if (!ca_key || !server_key) die("EVP_EC_gen");
  X509Ptr ca = make_cert(ca_key.get(), "Marvento Test CA", 1, nullptr, ca_key.get(),
                         {{NID_basic_constraints, "critical,CA:TRUE"},
                          {NID_key_usage, "critical,keyCertSign,cRLSign"},
                          {NID_subject_key_identifier, "hash"}});
  std::string san;
  for (const auto& name : out.dns_names) san += (san.empty() ? "DNS:" : ",DNS:") + name;
  san += ",IP:127.0.0.1";
  X509Ptr server = make_cert(server_key.get(), "Marvento test server", 2, ca.get(), ca_key.get(),
                             {{NID_basic_constraints, "critical,CA:FALSE"},
                              {NID_key_usage, "critical,digitalSignature"},
                              {NID_ext_key_usage, "serverAuth"},
                              {NID_subject_key_identifier, "hash"},
                              {NID_authority_key_identifier, "keyid:always"},
                              {NID_subject_alt_name, san}});
  out.ca_pem = to_pem([&](BIO* b) { PEM_write_bio_X509(b, ca.get()); });
  out.server_cert_pem = to_pem([&](BIO* b) { PEM_write_bio_X509(b, server.get()); });
  out.server_key_pem = to_pem(
      [&](BIO* b) { PEM_write_bio_PrivateKey(b, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
  return out;
}

// Host names compare without regard to case, paths exactly: "LocalHost" with "/A" becomes
// "localhost /A".
std::string route_key(const std::string& host, const std::string& path) {
  return ascii::to_lower(host) + " " + path;
}

// Returns false as soon as a write fails. Empty data succeeds without calling SSL_write, whose
// behaviour for zero bytes is undefined.
bool write_all(SSL* ssl, std::string_view data) {
  while (!data.empty()) {
    const int n = SSL_write(ssl, data.data(), static_cast<int>(data.size()));
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

// The static is initialised once even when threads race, so each server and each client override
// in the process works with the same CA.
const TestCertificates& TestCertificates::get() {
  static const TestCertificates certs = generate();
  return certs;
}

// Carries the same name and serial as the real test CA but a fresh key, so the server certificate
// does not verify against it although the issuer name matches.
std::string TestCertificates::unrelated_ca_pem() {
  PkeyPtr key(EVP_EC_gen("P-256"));
  if (!key) die("EVP_EC_gen");
  X509Ptr ca = make_cert(key.get(), "Marvento Test CA", 1, nullptr, key.get(),
                         {{NID_basic_constraints, "critical,CA:TRUE"},
                          {NID_key_usage, "critical,keyCertSign,cRLSign"},
                          {NID_subject_key_identifier, "hash"}});
  return to_pem([&](BIO* b) { PEM_write_bio_X509(b, ca.get()); });
}

// The directory must already exist; opening a stream creates the file but not its parents.
void TestCertificates::write_files(const std::string& dir) const {
  std::ofstream(dir + "/ca.pem") << ca_pem;
  std::ofstream(dir + "/server.pem") << server_cert_pem;
  std::ofstream(dir + "/server.key") << server_key_pem;
}

// Header names match without regard to case, and the first match wins when a header is repeated.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& h : headers)
    if (ascii::iequals(h.name, name)) return h.value;
  return std::nullopt;
}

// An empty charset leaves the parameter out of Content-Type, so a client has to settle the
// encoding some other way; "gbk" gives "text/html; charset=gbk".
FakeResponse FakeResponse::html(std::string body, std::string charset) {
  FakeResponse r;
  r.headers = {{"Content-Type", charset.empty() ? "text/html" : "text/html; charset=" + charset}};
  r.body = std::move(body);
  return r;
}

FakeResponse FakeResponse::json(std::string body) {
  FakeResponse r;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = std::move(body);
  return r;
}

FakeResponse FakeResponse::redirect(std::string location, int status) {
  FakeResponse r;
  r.status = status;
  r.headers = {{"Location", std::move(location)}, {"Content-Type", "text/html"}};
  r.body = "<html>moved</html>";
  return r;
}

FakeResponse FakeResponse::with_status(int status, std::string body) {
  FakeResponse r;
  r.status = status;
  r.headers = {{"Content-Type", "text/plain"}};
  r.body = std::move(body);
  return r;
}

HttpsServer::HttpsServer(const std::string& address) {
  // A client that gives up mid-answer must not kill the test process with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  const auto& certs = TestCertificates::get();
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) die("SSL_CTX_new");
  ssl_ctx_ = ctx;
  {
    BIO* bio = BIO_new_mem_buf(certs.server_cert_pem.data(), static_cast<int>(certs.server_cert_pem.size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    bio = BIO_new_mem_buf(certs.server_key_pem.data(), static_cast<int>(certs.server_key_pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    // The context takes its own references to the certificate and key, so both local ones are
    // released below.
    if (!cert || !key || SSL_CTX_use_certificate(ctx, cert) != 1 || SSL_CTX_use_PrivateKey(ctx, key) != 1)
      die("loading the server certificate");
    X509_free(cert);
    EVP_PKEY_free(key);
  }
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) die("socket");
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  if (!address.starts_with("127.") || inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1)
    die("a loopback address to listen on");
  // Port 0 lets the kernel choose a free port, so servers can run side by side; getsockname reads
  // the chosen one back after the bind.
  addr.sin_port = 0;
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) die("bind");
  if (listen(listen_fd_, 64) != 0) die("listen");
  socklen_t len = sizeof addr;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, because the new thread uses the listening socket and the TLS context at once.
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The order matters. The acceptor is joined first so that no worker is added afterwards; the
// workers are then joined without the mutex, which serve() itself locks; the TLS context goes last
// because workers use it until they end.
HttpsServer::~HttpsServer() {
  stop_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& w : workers) w.join();
  close(listen_fd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
}

// The handler owns the response and returns a copy, so the route can answer any number of
// requests.
void HttpsServer::on(const std::string& host, const std::string& path, FakeResponse response) {
  on(host, path, [response = std::move(response)](const RecordedRequest&) { return response; });
}

// Registering the same host and path again replaces the earlier handler, also while the server is
// running.
void HttpsServer::on(const std::string& host, const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[route_key(host, path)] = std::move(handler);
}

std::vector<RecordedRequest> HttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Filters the snapshot from requests(), so the mutex is not held during the comparison.
std::vector<RecordedRequest> HttpsServer::requests_to(const std::string& host, const std::string& path) const {
  std::vector<RecordedRequest> out;
  for (auto& r : requests())
    if (ascii::iequals(r.host, host) && r.path() == path) out.push_back(r);
  return out;
}

void HttpsServer::accept_loop() {
  while (!stopped()) {
    pollfd pfd{listen_fd_, POLLIN, 0};
    // Waits at most 20 ms at a time, so the loop notices the stop flag even if no client ever
    // connects.
    if (poll(&pfd, 1, 20) <= 0) continue;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Finished threads stay in the list until the destructor joins them.
    std::lock_guard lock(mutex_);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void HttpsServer::serve(int fd) {
  // A client that goes quiet must not keep the test waiting at shutdown.
  timeval tv{0, 200 * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ssl_ctx_));
  SSL_set_fd(ssl, fd);
  // Each exit from here on must go through this once: SSL_set_fd leaves the descriptor with the
  // caller, so SSL_free does not close it.
  auto finish = [&] {
    SSL_shutdown(ssl);
    SSL_free(ssl);
    close(fd);
  };
  int accepted = -1;
  // Each read timeout costs one try, so a silent client is dropped after about 25 * 200 ms = 5
  // seconds. Errors other than a timeout end the handshake at once.
  for (int tries = 0; tries < 25 && !stopped(); ++tries) {
    accepted = SSL_accept(ssl);
    if (accepted == 1) break;
    const int err = SSL_get_error(ssl, accepted);
    if (err != SSL_ERROR_WANT_READ && !(err == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK))) break;
  }
  if (accepted != 1) return finish();

  std::string raw;
  char buffer[4096];
  // Reads until the blank line that ends the headers, which may arrive in several pieces. The idle
  // count is not reset by data, so it limits the failed reads of the whole request.
  for (int idle = 0; raw.find("\r\n\r\n") == std::string::npos;) {
    const int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n > 0) {
      raw.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (stopped() || ++idle > 25) return finish();
  }

  RecordedRequest request;
  const std::string head = raw.substr(0, raw.find("\r\n\r\n"));
  size_t line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, giving the method "GET" and a target of
  // 10 - 3 - 1 = 6 characters, "/a?b=1".
  const size_t sp1 = request_line.find(' ');
  const size_t sp2 = request_line.find(' ', sp1 + 1);
  request.method = request_line.substr(0, sp1);
  request.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  // Without a line break the head is just the request line, and the header loop is skipped.
  size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    // The last header has no line break of its own, because the head was cut before the closing
    // blank line.
    if (end == std::string::npos) end = head.size();
    const std::string line = head.substr(pos, end - pos);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      request.headers.push_back({line.substr(0, colon), value});
    }
    pos = end + 2;
  }
  std::string host = request.header("host").value_or("");
  // Drops the port, so "localhost:8443" finds routes registered for "localhost".
  if (const auto colon = host.rfind(':'); colon != std::string::npos) host.resize(colon);
  request.host = host;

  // The handler is copied under the lock but called after it is released, so a slow one does not
  // hold up other connections and may call back into the server. Recording comes before the
  // answer, so a test that has its response also finds the request, even one without a route.
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (auto it = routes_.find(route_key(request.host, request.path())); it != routes_.end()) handler = it->second;
  }
  FakeResponse response = handler ? handler(request) : FakeResponse::with_status(404, "no route");

  // Sleeps in 5 ms slices so that a long delay does not hold up the destructor.
  auto sleep_for = [this](std::chrono::milliseconds d) {
    const auto until = std::chrono::steady_clock::now() + d;
    while (!stopped() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  sleep_for(response.delay_before_headers);
  const std::string reason = !response.reason.empty()
                                 ? response.reason
                                 : std::string(http::canonical_reason(response.status).value_or("Unknown"));
  std::string out = fmt::format("HTTP/1.1 {} {}\r\n", response.status, reason);
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  // A declared length replaces the real one: 100 with a 10-byte body makes the client see the
  // connection close 90 bytes early.
  out += fmt::format("Content-Length: {}\r\nConnection: close\r\n\r\n",
                     response.declared_length.value_or(response.body.size()));
  if (!write_all(ssl, out)) return finish();
  sleep_for(response.delay_before_body);
  // The body is left out if the server stopped during the delay, after the headers have already
  // gone.
  if (!stopped()) write_all(ssl, response.body);
  finish();
}

// Holds concrete names only, without the certificate's wildcards, so a further subdomain has to be
// passed in or added separately.
std::vector<std::string> default_fake_hosts() {
  namespace h = platform_hosts;
  return {std::string(h::kZhihuMainSite),       std::string(h::kZhihuColumnSite),
          std::string(h::kZhihuImageApiHost),   std::string(h::kToutiaoCreatorHost),
          std::string(h::kToutiaoSignOnHost),   std::string(h::kBaijiahaoHost),
          std::string(h::kBaiduPassportHost),   std::string(h::kBaiduMobilePageHost),
          kOutsideHost};
}

// An empty list means the default hosts. The server's port is read here, and the override applies
// to the HTTP client as a whole, not to one request.
LoopbackHosts::LoopbackHosts(const HttpsServer& server, std::optional<std::chrono::milliseconds> timeout,
                             std::vector<std::string> hosts) {
  if (hosts.empty()) hosts = default_fake_hosts();
  for (auto& host : hosts) settings_.hosts.emplace_back(std::move(host), server.port());
  settings_.ca_pem = TestCertificates::get().ca_pem;
  settings_.timeout = timeout;
  http::testing::set_connection_override(settings_);
}

// Adds to the settings and installs them whole, so the hosts mapped earlier stay in force.
void LoopbackHosts::add_host_at(const std::string& host, const std::string& address, const HttpsServer& server) {
  settings_.hosts_at.emplace_back(host, address, server.port());
  http::testing::set_connection_override(settings_);
}

// Clears the override rather than bringing back a previous one, so the lifetimes of two such
// objects should not overlap.
LoopbackHosts::~LoopbackHosts() { http::testing::set_connection_override(std::nullopt); }

}  // namespace marvento::fakes
