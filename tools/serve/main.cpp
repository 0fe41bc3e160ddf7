// zelt-serve: zelt's functions over HTTP, priced through the engine, and the calculator page.
//   GET  /               the calculator page
//   GET  /catalog        the engine's catalog (the functions, their arguments and units)
//   POST /price/FUNCTION one instrument: a JSON object of the catalog's argument names
//   POST /book           a CSV or JSON-lines book, priced on all cores, streamed back
#include <httplib.h>
#include <sys/resource.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <fstream>
#include <iostream>
#include <thread>

#include "access_log.h"
#include "service.h"
#include "zelt_engine.h"

namespace {

// The token is the file's first line, without surrounding white space.
bool read_token(const std::string& path, std::string& token) {
  // An empty or unreadable file fails here, and a blank first line gives an empty token, which is
  // refused too even when later lines hold text. Trimming \r as well as blanks lets a file with
  // CRLF line ends work: for "  abc \r" b is 2 and e is 4, so the three characters "abc" are kept.
  std::ifstream in(path);
  if (!in || !std::getline(in, token)) return false;
  const size_t b = token.find_first_not_of(" \t\r");
  const size_t e = token.find_last_not_of(" \t\r");
  token = b == std::string::npos ? "" : token.substr(b, e - b + 1);
  return !token.empty();
}

// Every connection holds a descriptor while the gate reads its head: take the hard limit.
void raise_file_limit() {
  // The soft limit may be raised as far as the hard one without privilege. A failure is not
  // reported: the service then runs under the limit it had.
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using zelt_serve::GateLimits;
  zelt_serve::Settings s;
  std::string token_file;
  CLI::App app{"zelt-serve: zelt's pricing functions over HTTP, and a calculator page at /"};
  // Options write straight into s, g or a local, and CLI11 leaves the target alone when an option
  // is absent, so the initial values serve as the defaults.
  app.add_option(
      "--host", s.host,
      "address to listen on [127.0.0.1]; beyond the loopback a --token-file is required");
  app.add_option("--port", s.port, "port [8080]; 0 picks a free one (printed)")
      ->check(CLI::Range(0, 65535));
  app.add_option(
         "--token-file", token_file,
         "file whose first line is the bearer token every request but the page's must carry")
      ->check(CLI::ExistingFile);
  app.add_option("--allow-host", s.allow_hosts,
                 "a name the Host header may give besides the listening address (repeatable)");
  GateLimits& g = s.limits;
  // The limits hold these two as milliseconds, so the options fill plain seconds and the values
  // are converted after parsing: 5 becomes 5000 ms. These initial values replace the ones in
  // GateLimits even when neither option is given.
  int io_seconds = 5, request_seconds = 10;
  app.add_option("--connections", g.workers, "requests answered at once, one thread each [64]")
      ->check(CLI::Range(1, 4096));
  app.add_option("--queue", g.queue,
                 "complete requests waiting beyond those; more are answered 503 [256]")
      ->check(CLI::Range(size_t{1}, size_t{1} << 20));
  app.add_option("--per-client", g.per_client,
                 "connections open from one address; more are answered 503 [128]")
      ->check(CLI::Range(size_t{1}, size_t{1} << 20));
  app.add_option("--waiting", g.waiting,
                 "connections waiting for their request head; beyond, the oldest is dropped "
                 "[1024]")
      ->check(CLI::Range(size_t{1}, size_t{1} << 20));
  app.add_option("--max-request-line", g.request_line_bytes,
                 "bytes of a request line; longer is answered 414 [8192]")
      ->check(CLI::Range(size_t{64}, size_t{1} << 20));
  app.add_option("--max-header-bytes", g.header_bytes,
                 "bytes of the header lines; more is answered 431 [32768]")
      ->check(CLI::Range(size_t{256}, size_t{16} << 20));
  app.add_option("--max-headers", g.header_count, "header lines; more is answered 431 [100]")
      ->check(CLI::Range(size_t{1}, size_t{10000}));
  app.add_option("--request-seconds", request_seconds,
                 "seconds for a request's head and body to arrive; later is answered 408 [10]")
      ->check(CLI::Range(1, 3600));
  app.add_option("--grace-seconds", s.grace_seconds,
                 "after SIGTERM, seconds the requests in hand may take; a book still running "
                 "then ends with a stopped line [10]")
      ->check(CLI::Range(0, 3600));
  std::string access_log;
  app.add_option("--access-log", access_log,
                 "FILE (appended) or - (standard output): a line per request, Common Log Format");
  app.add_option("--threads", s.engine_threads, "engine threads for a book (0: all cores) [0]")
      ->check(CLI::Range(0, 4096));
  app.add_option("--max-body", s.price_body_bytes, "largest /price body in bytes [1048576]");
  app.add_option("--max-book", s.book_body_bytes, "largest /book body in bytes [67108864]");
  app.add_option("--io-timeout", io_seconds,
                 "seconds a client may take to send or receive data [5]")
      ->check(CLI::Range(1, 3600));
  app.add_option("--book-seconds", s.book_seconds,
                 "seconds after which a book stops starting batches [60]")
      ->check(CLI::Range(1, 86400));
  app.add_option("--max-steps", s.max_steps, "most tree steps priced [10000]")
      ->check(CLI::Range(1, 100000));
  app.add_option("--tables", s.tables_dir,
                 "directory a posted book's table files are read from (relative names inside "
                 "it only); without it a book carries its tables inline")
      ->check(CLI::ExistingDirectory);
  app.set_version_flag("--version", std::string("zelt-serve ") + zelt_engine_version());
  // The macro returns from main on a bad option, and also for --help and --version, so nothing
  // below runs with half-read settings.
  CLI11_PARSE(app, argc, argv);
  g.io = std::chrono::seconds(io_seconds);
  g.request = std::chrono::seconds(request_seconds);

  // A token file that yields no token stops the start; otherwise s.token would stay empty, which
  // below means that no token was given.
  if (!token_file.empty() && !read_token(token_file, s.token)) {
    std::cerr << "zelt-serve: " << token_file << " holds no token on its first line\n";
    return 2;
  }
  if (!zelt_serve::is_loopback(s.host) && s.token.empty()) {
    std::cerr << "zelt-serve: listening on " << s.host
              << " reaches beyond this machine: give --token-file (or listen on 127.0.0.1)\n";
    return 2;
  }

  // SIGINT and SIGTERM stop the server cleanly: the threads block them and one waits for them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // A new thread inherits the mask of the thread that creates it, so this must come before
  // anything that starts threads. A thread left with the signals unblocked could take SIGTERM
  // itself, and the default action would end the process without a drain.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Writing to a connection the peer has closed then fails with an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  // Declared before server, so destroyed after it: the server is handed the bare pointer.
  std::unique_ptr<zelt_serve::AccessLog> log;
  if (!access_log.empty()) {
    std::string error;
    log = zelt_serve::AccessLog::open(access_log, error);
    if (!log) {
      std::cerr << "zelt-serve: --access-log " << error << "\n";
      return 2;
    }
  }
  raise_file_limit();
  auto server = zelt_serve::make_server(s, log.get());
  int port = s.port;
  // Both ways of binding report failure as port 0 from here on, since a bound port is never 0.
  if (port == 0) {
    port = server->bind_to_any_port(s.host);
    if (port < 0) port = 0;
  } else if (!server->bind_to_port(s.host, port)) {
    port = 0;
  }
  if (port == 0) {
    std::cerr << "zelt-serve: cannot listen on " << s.host << ":" << s.port << "\n";
    return 1;
  }
  zelt_serve::widen_backlog(*server, 4096);
  const std::string shown = s.host.find(':') != std::string::npos ? "[" + s.host + "]" : s.host;
  std::cout << "zelt-serve: listening on http://" << shown << ":" << port << "/" << std::endl;

  // sigwait returns in an ordinary thread, not in a signal handler, so the code after it may take
  // locks and wait.
  std::thread waiter([&] {
    int signal = 0;
    sigwait(&signals, &signal);
    // Draining comes before stop so that requests in hand are answered first. It is left out when
    // the server is not running.
    if (server->is_running()) zelt_serve::drain(*server);
    server->stop();
  });
  const bool ok = server->listen_after_bind();
  // The waiter uses signals and server by reference, and destroying a joinable std::thread ends
  // the process, so it has to be joined before main returns.
  if (waiter.joinable()) {
    pthread_kill(waiter.native_handle(), SIGTERM);  // wakes the waiter when listening ended first
    waiter.join();
  }
  return ok ? 0 : 1;
}
