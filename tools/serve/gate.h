// The front of the service: every connection's request head is read here, on one thread
// (epoll), under limits of size, time and count, before a worker, the routes or the token
// check see it. A worker is given a connection only with a complete head in hand, and takes
// no part in waiting for the next one: kept-alive connections come back here. So a slow or
// flooding client holds a socket and a few kilobytes, never a worker, and the memory a
// connection may hold before its token is checked is the head's limit.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace zelt_serve {

class AccessLog;

struct GateLimits {
  size_t request_line_bytes = 8192;          // beyond: 414
  size_t header_bytes = 32768;               // the header lines after the request line; beyond: 431
  size_t header_count = 100;                 // header lines; beyond: 431
  std::chrono::milliseconds request{10000};  // head and body of one request; beyond: 408
  std::chrono::milliseconds idle{2000};      // a kept-alive connection waiting for a request
  std::chrono::milliseconds io{5000};        // one read or write of a body or an answer
  size_t per_client = 128;                   // connections open from one address; beyond: 503
  size_t waiting = 1024;  // connections waiting for their head; beyond, the oldest is dropped
  int workers = 64;       // threads answering complete requests
  size_t queue = 256;     // complete requests waiting for a worker; beyond: 503
  size_t keep_alive_requests = 1000;  // requests on one connection
};

// A request head read line by line against the limits as its bytes arrive: the request line,
// then header lines up to an empty one.
class HeadScanner {
 public:
  enum class Result { kMore, kComplete, kLineTooLong, kTooManyLines, kTooManyBytes, kNulByte };
  explicit HeadScanner(const GateLimits& limits);
  // Scans the bytes of buffer not seen yet (blank lines before the request line are removed
  // from it). kComplete: the head is buffer's first head_end() bytes.
  Result advance(std::string& buffer);
  size_t head_end() const { return scanned_; }

 private:
  GateLimits limits_;
  size_t scanned_ = 0, line_start_ = 0, lines_ = 0;
  size_t headers_start_ = std::string::npos;  // after the request line
};

// A connection between requests: its socket, its peer and the bytes read but not yet used.
struct Connection {
  int fd = -1;
  std::string address;  // the peer's address, as text
  int port = 0;
  std::string local_address;
  int local_port = 0;
  std::string buffer;                           // the head (and any bytes after it)
  std::chrono::steady_clock::time_point start;  // when the request began to arrive
  size_t served = 0;                            // requests answered on it
};

// The stream a worker gives httplib: the bytes the gate read, then the socket, within the
// request's deadline (a read past it fails and timed_out() says why) and the I/O timeout.
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(Connection& connection, const GateLimits& limits);
  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  int socket() const override { return connection_.fd; }
  bool timed_out() const { return timed_out_; }
  // Moves the bytes read past this request back to the connection, for the next one.
  void keep_rest();

 private:
  Connection& connection_;
  const GateLimits& limits_;
  std::chrono::steady_clock::time_point deadline_;
  size_t pos_ = 0;
  bool timed_out_ = false;
};

// The stream of the request the calling thread is answering (null elsewhere): the routes ask
// it whether a read failed for the deadline, and mark a connection to be closed after it.
ConnectionStream* current_stream();
void close_after_answer();

// Makes stream the calling thread's current one while it lives.
class CurrentStream {
 public:
  explicit CurrentStream(ConnectionStream& stream);
  ~CurrentStream();
  bool close_asked() const;
  CurrentStream(const CurrentStream&) = delete;
  CurrentStream& operator=(const CurrentStream&) = delete;
};

// Set once the service is told to stop: after it, books in flight stop at their next batch.
bool past_grace();

class Gate {
 public:
  // serve answers one request on a worker thread; it returns whether the connection stays
  // open for another.
  using Serve = std::function<bool(Connection&, bool last)>;
  Gate(const GateLimits& limits, Serve serve, AccessLog* log);
  ~Gate();
  // A connection accepted by the listener: the gate owns its socket from here on.
  void admit(int fd);
  // Stops reading heads and closes the connections waiting for one (new ones are answered
  // 503); returns when the requests in hand are answered: after grace, a book in flight stops
  // at its next batch boundary with a line saying so (at most a minute more is waited for).
  void drain(std::chrono::milliseconds grace);
  // drain, then joins the threads.
  void stop(std::chrono::milliseconds grace);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zelt_serve
