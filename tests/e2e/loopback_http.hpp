/*
 * Binds a socket to a free loopback port, then answers requests from one background thread until
 * the destructor stops it. The constructor returns with the port known and the thread started, so
 * origin() can be used at once. The page function runs on that thread, so whatever it captures has
 * to outlive the object.
 */
#pragma once

// A plain HTTP server on 127.0.0.1 for the window tests: pages of an origin other than the
// embedded site. One connection at a time, GET only, every answer closes the connection.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace marvento::e2e {

class LoopbackHttp {
 public:
  // `page` answers a path with HTML, or an empty text for 404.
  explicit LoopbackHttp(std::function<std::string(const std::string& path)> page) : page_(std::move(page)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one; getsockname below reads back which.
    address.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 16);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~LoopbackHttp() {
    // Set before the shutdown, which wakes a blocked accept with an error: serve() then finds the
    // flag and returns, so the join can end.
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void serve() {
    while (!stopping_) {
      int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) {
        if (stopping_) return;
        continue;
      }
      std::string request;
      char buffer[4096];
      // A GET has no body, so the blank line after the headers ends the request.
      while (request.find("\r\n\r\n") == std::string::npos) {
        auto n = ::read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      std::string path = "/";
      if (auto start = request.find(' '); start != std::string::npos) {
        // "GET /page.html?x=1 HTTP/1.1" gives "/page.html?x=1" between the two spaces, then
        // "/page.html" without the query.
        auto end = request.find(' ', start + 1);
        path = request.substr(start + 1, end - start - 1);
        path = path.substr(0, path.find('?'));
      }
      std::string body = page_(path);
      std::string status = body.empty() ? "404 Not Found" : "200 OK";
      std::string response = "HTTP/1.1 " + status +
                             "\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body;
      // write may take only part of the response, so the rest is sent in further rounds.
      for (std::size_t sent = 0; sent < response.size();) {
        auto n = ::write(client, response.data() + sent, response.size() - sent);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::close(client);
    }
  }

  std::function<std::string(const std::string&)> page_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace marvento::e2e
