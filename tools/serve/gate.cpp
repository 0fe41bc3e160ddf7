#include "gate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "access_log.h"

namespace zelt_serve {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kChunk = 4096;                    // bytes taken from a socket at a time
constexpr size_t kDiscardBytes = size_t{1} << 20;  // read and dropped after a refusal
constexpr auto kLinger = std::chrono::milliseconds(1000);
constexpr auto kSweep = std::chrono::milliseconds(100);

thread_local ConnectionStream* t_stream = nullptr;
thread_local bool t_close = false;
std::atomic<int64_t> g_stop_at{INT64_MAX};  // steady-clock nanoseconds

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

int wait_ms(Clock::duration d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count() + 1;
  return static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(ms, 1 << 30)));
}

bool wait_for(int fd, short events, Clock::duration d) {
  pollfd p{fd, events, 0};
  int r;
  do {
    r = ::poll(&p, 1, wait_ms(d));
  } while (r < 0 && errno == EINTR);
  return r > 0;
}

void address_of(const sockaddr_storage& a, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (a.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (a.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

const char* reason(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    default: return "Service Unavailable";
  }
}

// A whole answer for a refusal made before httplib sees the request: JSON as every other
// error, the connection closed after it.
std::string refusal(int status, const std::string& message) {
  const std::string body = "{\"error\":\"" + message + "\"}\n";
  std::string out =
      "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\nX-Content-Type-Options: nosniff\r\n";
  if (status == 503) out += "Retry-After: 1\r\n";
  return out + "\r\n" + body;
}

// The request line as far as it arrived, for the access log.
std::string first_line(const std::string& buffer) {
  const size_t end = std::min(buffer.find_first_of("\r\n"), size_t{200});
  return buffer.substr(0, end);
}

}  // namespace

ConnectionStream::ConnectionStream(Connection& connection, const GateLimits& limits)
    : connection_(connection), limits_(limits), deadline_(connection.start + limits.request) {}

bool ConnectionStream::is_readable() const {
  return pos_ < connection_.buffer.size() || wait_for(connection_.fd, POLLIN, limits_.io);
}

bool ConnectionStream::is_writable() const { return wait_for(connection_.fd, POLLOUT, limits_.io); }

// Bytes the gate holds first; then the socket, through the same buffer (httplib reads a
// line a byte at a time), never past the request's deadline.
ssize_t ConnectionStream::read(char* ptr, size_t size) {
  std::string& b = connection_.buffer;
  if (pos_ == b.size()) {
    b.clear();
    pos_ = 0;
    const Clock::time_point now = Clock::now();
    if (now >= deadline_ ||
        !wait_for(connection_.fd, POLLIN, std::min<Clock::duration>(limits_.io, deadline_ - now))) {
      timed_out_ = Clock::now() >= deadline_;
      return -1;
    }
    char chunk[kChunk];
    ssize_t n;
    do {
      n = ::recv(connection_.fd, chunk, sizeof chunk, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return n;
    b.assign(chunk, static_cast<size_t>(n));
  }
  const size_t n = std::min(size, b.size() - pos_);
  std::memcpy(ptr, b.data() + pos_, n);
  pos_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
  for (;;) {
    if (!wait_for(connection_.fd, POLLOUT, limits_.io)) return -1;
    const ssize_t n = ::send(connection_.fd, ptr, size, MSG_NOSIGNAL);
    if (n >= 0 || (errno != EAGAIN && errno != EINTR)) return n;
  }
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  ip = connection_.address;
  port = connection_.port;
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  ip = connection_.local_address;
  port = connection_.local_port;
}

void ConnectionStream::keep_rest() {
  connection_.buffer.erase(0, pos_);
  pos_ = 0;
}

HeadScanner::HeadScanner(const GateLimits& limits) : limits_(limits) {}

// Each limit is checked at every byte, so that where the input is cut into reads does not
// change the outcome.
HeadScanner::Result HeadScanner::advance(std::string& b) {
  while (scanned_ < b.size()) {
    const char c = b[scanned_++];
    if (c == '\0') return Result::kNulByte;  // no field may hold one; httplib would cut there
    const bool in_request_line = headers_start_ == std::string::npos;
    if (in_request_line && scanned_ - line_start_ > limits_.request_line_bytes)
      return Result::kLineTooLong;
    if (!in_request_line && scanned_ - headers_start_ > limits_.header_bytes)
      return Result::kTooManyBytes;
    if (c != '\n') continue;
    const size_t length = scanned_ - line_start_;  // with its line end
    const bool empty = length == 1 || (length == 2 && b[line_start_] == '\r');
    if (in_request_line) {
      if (empty) {  // blank lines before a request line are skipped
        b.erase(0, scanned_);
        scanned_ = line_start_ = 0;
        continue;
      }
      headers_start_ = scanned_;
    } else if (empty) {
      return Result::kComplete;
    } else if (++lines_ > limits_.header_count) {
      return Result::kTooManyLines;
    }
    line_start_ = scanned_;
  }
  return Result::kMore;
}

ConnectionStream* current_stream() { return t_stream; }
void close_after_answer() { t_close = true; }

CurrentStream::CurrentStream(ConnectionStream& stream) {
  t_stream = &stream;
  t_close = false;
}
CurrentStream::~CurrentStream() { t_stream = nullptr; }
bool CurrentStream::close_asked() const { return t_close; }
bool past_grace() { return now_ns() >= g_stop_at.load(); }

struct Gate::State {
  // A connection waiting for its head (or, after a refusal, for its peer to go).
  struct Waiting {
    explicit Waiting(const GateLimits& limits) : scanner(limits) {}
    Connection c;
    Clock::time_point admitted, deadline;
    bool idle = true;  // no byte of the request yet: closed without an answer at the deadline
    HeadScanner scanner;
    bool closing = false;  // refused: the rest is read and dropped
    size_t discarded = 0;
  };
  enum class Head { kMore, kComplete, kRefused };

  GateLimits limits;
  Serve serve;
  AccessLog* log;
  int epoll_fd = -1, wake_fd = -1;
  std::thread reader;
  std::vector<std::thread> workers;

  std::mutex inbox_mutex;
  std::vector<Connection> inbox;  // admitted or handed back, for the reader

  std::mutex counts_mutex;
  std::unordered_map<std::string, size_t> per_address;

  std::mutex queue_mutex;
  std::condition_variable queue_ready;
  std::deque<Connection> queue;  // complete heads for the workers
  bool workers_stop = false;

  std::atomic<bool> stopping{false};
  std::atomic<int> busy{0};                  // workers answering a request
  std::unordered_map<int, Waiting> waiting;  // the reader's own
  size_t closed_since_trim = 0;

  State(const GateLimits& l, Serve s, AccessLog* a) : limits(l), serve(std::move(s)), log(a) {
    epoll_fd = epoll_create1(EPOLL_CLOEXEC);
    wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = wake_fd;
    epoll_ctl(epoll_fd, EPOLL_CTL_ADD, wake_fd, &e);
    reader = std::thread([this] { read_heads(); });
    for (int i = 0; i < limits.workers; ++i) workers.emplace_back([this] { work(); });
  }

  ~State() {
    ::close(epoll_fd);
    ::close(wake_fd);
  }

  void wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd, &one, sizeof one);
  }

  void release(Connection& c) {
    ::close(c.fd);
    c.fd = -1;
    std::lock_guard<std::mutex> lock(counts_mutex);
    auto it = per_address.find(c.address);
    if (it != per_address.end() && --it->second == 0) per_address.erase(it);
  }

  void hand_in(Connection c) {
    {
      std::lock_guard<std::mutex> lock(inbox_mutex);
      inbox.push_back(std::move(c));
    }
    wake();
  }

  // --- the reader thread ---------------------------------------------------------------

  void read_heads() {
    std::vector<epoll_event> events(256);
    Clock::time_point swept = Clock::now();
    while (!stopping) {
      const int n = epoll_wait(epoll_fd, events.data(), static_cast<int>(events.size()),
                               static_cast<int>(kSweep.count()));
      for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        if (fd == wake_fd) {
          uint64_t count;
          [[maybe_unused]] const ssize_t r = ::read(wake_fd, &count, sizeof count);
          continue;
        }
        auto it = waiting.find(fd);
        if (it != waiting.end()) readable(it->second);
      }
      std::vector<Connection> arrived;
      {
        std::lock_guard<std::mutex> lock(inbox_mutex);
        arrived.swap(inbox);
      }
      for (Connection& c : arrived) add(std::move(c));
      if (Clock::now() - swept >= kSweep) {
        swept = Clock::now();
        sweep(swept);
      }
    }
    std::vector<int> fds;
    for (auto& [fd, w] : waiting) fds.push_back(fd);
    for (int fd : fds) drop(waiting.at(fd));
    std::lock_guard<std::mutex> lock(inbox_mutex);
    for (Connection& c : inbox) release(c);
    inbox.clear();
  }

  void add(Connection c) {
    if (stopping) {
      release(c);
      return;
    }
    if (waiting.size() >= limits.waiting) evict_oldest();
    const int fd = c.fd;
    Waiting& w = waiting.try_emplace(fd, limits).first->second;
    w.admitted = Clock::now();
    w.idle = c.buffer.empty();
    w.deadline = w.admitted + (c.served == 0 ? limits.request : limits.idle);
    if (!w.idle) c.start = w.admitted;
    w.c = std::move(c);
    epoll_event e{};
    e.events = EPOLLIN | EPOLLRDHUP;
    e.data.fd = fd;
    epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &e);
    if (!w.c.buffer.empty()) advance(w);  // a pipelined request came with the last one
  }

  // The slot of the connection that has waited longest goes to the newcomer: a slow client
  // is always the oldest, so that holding every slot takes more than the head's deadline.
  void evict_oldest() {
    Waiting* oldest = nullptr;
    for (auto& [fd, w] : waiting) {
      if (oldest == nullptr || (w.closing && !oldest->closing) ||
          (w.closing == oldest->closing && w.admitted < oldest->admitted))
        oldest = &w;
    }
    if (oldest == nullptr) return;
    if (oldest->closing || oldest->idle)
      drop(*oldest);
    else
      refuse(*oldest, 408, "the service is busy with slower clients; send the request faster");
  }

  void drop(Waiting& w) {
    epoll_ctl(epoll_fd, EPOLL_CTL_DEL, w.c.fd, nullptr);
    const int fd = w.c.fd;
    release(w.c);
    waiting.erase(fd);
    ++closed_since_trim;
  }

  // Answers status, closes the sending side, and reads what the client still sends for a
  // moment (dropping it) so that the answer reaches it rather than a reset.
  void refuse(Waiting& w, int status, const std::string& message) {
    if (log != nullptr) log->write(w.c.address, first_line(w.c.buffer), status, -1);
    const std::string answer = refusal(status, message);
    [[maybe_unused]] const ssize_t n =
        ::send(w.c.fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(w.c.fd, SHUT_WR);
    w.closing = true;
    w.c.buffer.clear();
    w.c.buffer.shrink_to_fit();
    w.deadline = Clock::now() + kLinger;
  }

  void readable(Waiting& w) {
    char chunk[kChunk];
    for (int round = 0; round < 4; ++round) {
      const ssize_t n = ::recv(w.c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return drop(w);
      if (n < 0) return;
      if (w.closing) {
        w.discarded += static_cast<size_t>(n);
        if (w.discarded > kDiscardBytes) return drop(w);
        continue;
      }
      if (w.idle) {
        w.idle = false;
        w.c.start = Clock::now();
        w.deadline = w.c.start + limits.request;
      }
      w.c.buffer.append(chunk, static_cast<size_t>(n));
      if (advance(w) != Head::kMore) return;
    }
  }

  // Scans the new bytes of the head line by line against the limits.
  Head advance(Waiting& w) {
    switch (w.scanner.advance(w.c.buffer)) {
      case HeadScanner::Result::kMore: return Head::kMore;
      case HeadScanner::Result::kComplete: return complete(w);
      case HeadScanner::Result::kLineTooLong:
        refuse(w, 414,
               "the request line is longer than " + std::to_string(limits.request_line_bytes) +
                   " bytes");
        return Head::kRefused;
      case HeadScanner::Result::kTooManyLines:
        refuse(w, 431, "more than " + std::to_string(limits.header_count) + " header lines");
        return Head::kRefused;
      case HeadScanner::Result::kNulByte:
        refuse(w, 400, "the request head holds a NUL byte");
        return Head::kRefused;
      case HeadScanner::Result::kTooManyBytes: break;
    }
    refuse(w, 431,
           "the header lines are longer than " + std::to_string(limits.header_bytes) + " bytes");
    return Head::kRefused;
  }

  Head complete(Waiting& w) {
    {
      std::lock_guard<std::mutex> lock(queue_mutex);
      if (queue.size() < limits.queue) {
        epoll_ctl(epoll_fd, EPOLL_CTL_DEL, w.c.fd, nullptr);
        queue.push_back(std::move(w.c));
        waiting.erase(queue.back().fd);
        queue_ready.notify_one();
        return Head::kComplete;
      }
    }
    refuse(w, 503, "the service is busy; try again");
    return Head::kRefused;
  }

  void sweep(Clock::time_point now) {
    std::vector<int> late;
    for (auto& [fd, w] : waiting)
      if (now >= w.deadline) late.push_back(fd);
    for (int fd : late) {
      Waiting& w = waiting.at(fd);
      if (w.closing || w.idle)
        drop(w);
      else
        refuse(w, 408,
               "the request did not arrive within " +
                   std::to_string(limits.request.count() / 1000.0).substr(0, 4) + " s");
    }
    // Freed head buffers go back to the system, not only to the allocator's free lists.
    if (closed_since_trim > 0 && waiting.size() < limits.waiting / 2) {
      malloc_trim(0);
      closed_since_trim = 0;
    }
  }

  // --- the workers ---------------------------------------------------------------------

  bool next_head_at_hand(Connection& c);

  void work() {
    for (;;) {
      Connection c;
      {
        std::unique_lock<std::mutex> lock(queue_mutex);
        queue_ready.wait(lock, [&] { return workers_stop || !queue.empty(); });
        if (queue.empty()) return;
        c = std::move(queue.front());
        queue.pop_front();
      }
      ++busy;
      bool keep = false;
      do {
        const bool last = stopping || c.served + 1 >= limits.keep_alive_requests;
        keep = serve(c, last) && !last && !stopping;
      } while (keep && next_head_at_hand(c));
      --busy;
      if (keep)
        hand_in(std::move(c));
      else
        release(c);
    }
  }
};

// A client that sends its next request at once (a kept-alive connection under load) is
// answered by the same worker when the whole head is there within a millisecond; anything
// less goes back to the gate, so that a worker never waits longer for a head.
bool Gate::State::next_head_at_hand(Connection& c) {
  constexpr auto kGlance = std::chrono::milliseconds(1);
  if (c.buffer.empty()) {
    if (!wait_for(c.fd, POLLIN, kGlance)) return false;
    char chunk[kChunk];
    const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n <= 0) return false;  // the gate sees the end or the error
    c.buffer.assign(chunk, static_cast<size_t>(n));
  }
  HeadScanner scanner(limits);
  if (scanner.advance(c.buffer) != HeadScanner::Result::kComplete) return false;
  c.start = Clock::now();
  return true;
}

Gate::Gate(const GateLimits& limits, Serve serve, AccessLog* log)
    : state_(std::make_unique<State>(limits, std::move(serve), log)) {}

Gate::~Gate() {
  if (state_->reader.joinable()) stop(std::chrono::milliseconds(0));
}

void Gate::admit(int fd) {
  State& s = *state_;
  Connection c;
  c.fd = fd;
  c.start = Clock::now();
  sockaddr_storage a{};
  socklen_t size = sizeof a;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
    address_of(a, c.address, c.port);
  size = sizeof a;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
    address_of(a, c.local_address, c.local_port);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  {
    std::lock_guard<std::mutex> lock(s.counts_mutex);
    size_t& open = s.per_address[c.address];
    if (open >= s.limits.per_client || s.stopping) {
      if (open == 0) s.per_address.erase(c.address);
      const std::string answer =
          refusal(503, "too many connections from this address; close some and try again");
      [[maybe_unused]] const ssize_t n =
          ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      ::close(fd);
      if (s.log != nullptr) s.log->write(c.address, "", 503, -1);
      return;
    }
    ++open;
  }
  s.hand_in(std::move(c));
}

void Gate::drain(std::chrono::milliseconds grace) {
  State& s = *state_;
  int64_t never = INT64_MAX;
  g_stop_at.compare_exchange_strong(
      never, now_ns() + std::chrono::duration_cast<std::chrono::nanoseconds>(grace).count());
  s.stopping = true;
  s.wake();
  // Books notice the grace at their next batch boundary: the batch in hand is priced and
  // written first (each write bounded by the I/O timeout). A minute past the grace is the
  // bound on that.
  const int64_t until = g_stop_at.load() + int64_t{60} * 1000000000;
  while (now_ns() < until) {
    {
      std::lock_guard<std::mutex> lock(s.queue_mutex);
      if (s.queue.empty() && s.busy == 0) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void Gate::stop(std::chrono::milliseconds grace) {
  drain(grace);
  State& s = *state_;
  s.wake();
  if (s.reader.joinable()) s.reader.join();
  {
    std::lock_guard<std::mutex> lock(s.queue_mutex);
    s.workers_stop = true;
  }
  s.queue_ready.notify_all();
  for (std::thread& t : s.workers) t.join();
  s.workers.clear();
  for (Connection& c : s.queue) s.release(c);
  s.queue.clear();
  std::lock_guard<std::mutex> lock(s.inbox_mutex);  // handed back as the reader ended
  for (Connection& c : s.inbox) s.release(c);
  s.inbox.clear();
}

}  // namespace zelt_serve
