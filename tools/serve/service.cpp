#include "service.h"

#include <sys/socket.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "book.h"
#include "catalog_view.h"
#include "page.h"
#include "pricing.h"
#include "request.h"
#include "valuation_date.h"
#include "zelt_engine.h"

namespace zelt_serve {
namespace {

// True on the threads that answer connections beyond the queue: they read the request and
// answer 503 at once, so that a flood is told to come back rather than left hanging.
thread_local bool t_shedding = false;

// The connections: `workers` threads take them in arrival order from a queue of at most
// `limit`; beyond it a connection goes to two shedding threads, which take the newest first:
// in a flood of idle connections (each may hold a thread for the I/O timeout) the client that
// just arrived is answered 503 at once rather than after all the idle ones. httplib gives
// each connection to the queue as a task that serves and closes it, so every task is run,
// none dropped.
class ConnectionPool : public httplib::TaskQueue {
 public:
  ConnectionPool(int workers, size_t limit) : limit_(limit) {
    for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { run(jobs_, false); });
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { run(shed_, true); });
  }
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      (jobs_.size() < limit_ ? jobs_ : shed_).push_back(std::move(fn));
    }
    ready_.notify_all();
  }
  void shutdown() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

 private:
  void run(std::deque<std::function<void()>>& queue, bool shedding) {
    t_shedding = shedding;
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return stopping_ || !queue.empty(); });
        if (queue.empty()) return;  // stopping, and nothing left to serve
        if (shedding) {
          fn = std::move(queue.back());
          queue.pop_back();
        } else {
          fn = std::move(queue.front());
          queue.pop_front();
        }
      }
      fn();
    }
  }
  const size_t limit_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_, shed_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

void send_json(httplib::Response& res, int status, const nlohmann::ordered_json& body) {
  res.status = status;
  res.set_content(body.dump() + "\n", "application/json");
}

void send_error(httplib::Response& res, int status, const std::string& message, const std::string& argument = "") {
  nlohmann::ordered_json j;
  j["error"] = message;
  if (!argument.empty()) j["argument"] = argument;
  send_json(res, status, j);
}

// The argument a checks message is about: the messages start with the argument's name.
std::string argument_named(const Function& f, const std::string& message) {
  std::string best;
  auto consider = [&](const std::string& name) {
    if (message.compare(0, name.size(), name) == 0 && name.size() > best.size() &&
        (message.size() == name.size() || message[name.size()] == ' ' || message[name.size()] == ':')) {
      best = name;
    }
  };
  for (const Argument& a : f.arguments) consider(a.name);
  for (const Table& t : f.tables) consider(t.name);
  return best;
}

// Constant-time comparison of the bearer token, so that its length and prefix do not leak
// through timing.
bool token_matches(const std::string& given, const std::string& token) {
  unsigned char diff = given.size() == token.size() ? 0 : 1;
  for (size_t i = 0; i < given.size(); ++i) {
    diff |= static_cast<unsigned char>(given[i] ^ token[i % token.size()]);
  }
  return diff == 0;
}

class Service {
 public:
  explicit Service(const Settings& s) : settings_(s) {}

  void install(httplib::Server& server) {
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      return before(req, res) ? httplib::Server::HandlerResponse::Unhandled
                              : httplib::Server::HandlerResponse::Handled;
    });
    server.Get("/catalog", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(catalog_.json(), "application/json");
    });
    server.Get("/health", [](const httplib::Request&, httplib::Response& res) {
      send_json(res, 200, {{"ok", true}, {"version", zelt_engine_version()}});
    });
    for (size_t i = 0; i < kPageFileCount; ++i) {
      const PageFile& file = kPageFiles[i];
      auto handler = [&file](const httplib::Request&, httplib::Response& res) {
        res.set_content(reinterpret_cast<const char*>(file.data), file.size, file.content_type);
        res.set_header("Cache-Control", "no-cache");
      };
      server.Get(file.path, handler);
      if (std::string(file.path) == "/index.html") server.Get("/", handler);
    }
    // The bodies are read through a content reader, which holds them to the route's limit
    // whatever their Content-Type and encoding (chunked bodies carry no length to refuse
    // early; a form-encoded type would otherwise be cut at httplib's 8 KiB for forms).
    server.Post(R"(/price/([A-Za-z0-9_\-]+))",
                [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
                  std::string body;
                  if (!read_body(reader, settings_.price_body_bytes, body, res)) return;
                  guarded(res, [&] { price(req.matches[1], body, res); });
                });
    server.Post("/book", [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
      std::string body;
      if (!read_body(reader, settings_.book_body_bytes, body, res)) return;
      guarded(res, [&] { book(req, std::move(body), res); });
    });
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
      if (!res.body.empty()) return;
      const char* what = res.status == 404   ? "no such page: GET /, GET /catalog, POST /price/FUNCTION, POST /book"
                         : res.status == 413 ? "the request body is larger than this service takes"
                         : res.status == 400 ? "the request could not be read"
                                             : "the request was refused";
      send_error(res, res.status, what);
    });
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
      send_error(res, 500, "the service failed on this request");
    });
  }

 private:
  // Refusals before the body is read: the shedding threads, the token, the size limits.
  // Returns true to go on to the route.
  bool before(const httplib::Request& req, httplib::Response& res) {
    if (t_shedding) {
      res.set_header("Retry-After", "1");
      res.set_header("Connection", "close");
      send_error(res, 503, "the service is busy; try again");
      return false;
    }
    const bool open = req.method == "GET" && req.path != "/catalog";  // the page and /health
    if (!settings_.token.empty() && !open) {
      const std::string auth = req.get_header_value("Authorization");
      const std::string prefix = "Bearer ";
      if (auth.compare(0, prefix.size(), prefix) != 0 ||
          !token_matches(auth.substr(prefix.size()), settings_.token)) {
        res.set_header("WWW-Authenticate", "Bearer");
        send_error(res, 401, "this service needs its token: Authorization: Bearer TOKEN");
        return false;
      }
    }
    const size_t limit = req.path == "/book" ? settings_.book_body_bytes : settings_.price_body_bytes;
    if (req.has_header("Content-Length") &&
        std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) > limit) {
      res.set_header("Connection", "close");
      send_error(res, 413, "the request body is larger than the " + std::to_string(limit) +
                               " bytes this service takes here");
      return false;
    }
    return true;
  }

  static bool read_body(const httplib::ContentReader& reader, size_t limit, std::string& body,
                        httplib::Response& res) {
    bool over = false;
    const bool read = reader([&](const char* data, size_t size) {
      if (body.size() + size > limit) {
        over = true;
        return false;
      }
      body.append(data, size);
      return true;
    });
    if (over) {
      res.set_header("Connection", "close");
      send_error(res, 413, "the request body is larger than the " + std::to_string(limit) +
                               " bytes this service takes here");
      return false;
    }
    if (!read) {
      send_error(res, 400, "the request body could not be read");
      return false;
    }
    return true;
  }

  template <class F>
  void guarded(httplib::Response& res, F&& f) {
    try {
      f();
    } catch (const BadRequest& bad) {
      send_error(res, 400, bad.what(), bad.argument());
    } catch (const std::bad_alloc&) {
      send_error(res, 503, "the service is out of memory for this request");
    }
  }

  int32_t today() const { return zelt_cli::valuation_date(""); }

  void check_steps(const Row& row) const {
    const Function& f = *row.function;
    for (size_t i = 0; i < f.arguments.size(); ++i) {
      if (f.arguments[i].name == "steps" && row.given[i] && row.ints[i] > settings_.max_steps) {
        throw BadRequest("steps", "steps must be at most " + std::to_string(settings_.max_steps) +
                                      " here (got " + std::to_string(row.ints[i]) + ")");
      }
    }
  }

  void price(const std::string& name, const std::string& body, httplib::Response& res) {
    const Function* f = catalog_.find(name);
    if (f == nullptr) {
      send_error(res, 404, "no function " + nlohmann::json(name).dump() + " (GET /catalog lists them)");
      return;
    }
    nlohmann::json args;
    try {
      args = body.empty() ? nlohmann::json::object() : nlohmann::json::parse(body);
    } catch (const nlohmann::json::parse_error& e) {
      throw BadRequest("", std::string("the body is not JSON: ") + e.what());
    }
    Row row = row_from_json(*f, args);
    check_required(row);
    check_steps(row);
    const int32_t date = row.today != 0 ? row.today : today();
    row.today = date;

    RowOutcome outcome;
    std::string svg;
    if (f->display) {
      Picture p = draw_tree(row, date, settings_.max_picture_nodes);
      outcome = std::move(p.outcome);
      svg = std::move(p.svg);
    } else {
      outcome = std::move(price_rows({&row}, date, 1)[0]);
    }
    nlohmann::ordered_json j;
    j["function"] = f->name;
    j["export"] = f->symbol;
    j["today"] = zelt_cli::format_date(date);
    j["status"] = outcome.status;
    if (outcome.status == ZELT_ENGINE_REFUSED) {
      j["error"] = outcome.refusal;
      const std::string argument = argument_named(*f, outcome.refusal);
      if (!argument.empty()) j["argument"] = argument;
      send_json(res, 400, j);
      return;
    }
    if (outcome.status != 0) j["error"] = status_message(*f, outcome);
    nlohmann::ordered_json results = nlohmann::ordered_json::object();
    const std::vector<std::string> names = f->display ? std::vector<std::string>{"price"} : f->results;
    for (size_t k = 0; k < names.size(); ++k) results[names[k]] = outcome.results[k];  // NaN: null
    j["results"] = results;
    j["warnings"] = outcome.warnings;
    if (f->display && outcome.status == 0) j["svg"] = svg;
    // A status from the export is the instrument's fault, not the request's form.
    send_json(res, outcome.status == 0 ? 200 : 422, j);
  }

  void book(const httplib::Request& req, std::string body, httplib::Response& res) {
    BookSettings s;
    s.today = today();
    if (req.has_param("today") && !zelt_cli::parse_date(req.get_param_value("today"), &s.today)) {
      throw BadRequest("today", "today must be a date YYYY-MM-DD");
    }
    if (req.has_param("checks")) s.checks = req.get_param_value("checks") != "false" && req.get_param_value("checks") != "0";
    s.threads = settings_.engine_threads;
    s.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(settings_.book_seconds);
    const std::string type = req.get_header_value("Content-Type");
    bool json = type.find("json") != std::string::npos;
    if (type.find("csv") == std::string::npos && !json) {
      const size_t first = body.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
      json = first != std::string::npos && body[first] == '{';
    }
    auto job = std::make_shared<BookJob>(catalog_, std::move(body), json, s);
    if (!job->ignored_columns().empty()) res.set_header("X-Zelt-Ignored-Columns", job->ignored_columns());
    res.set_chunked_content_provider(job->content_type(), [job](size_t, httplib::DataSink& sink) {
      std::string piece;
      try {
        while (job->next(piece)) {
          if (!piece.empty()) return sink.write(piece.data(), piece.size());
        }
      } catch (const std::exception&) {
        return false;  // the connection is closed: the client sees a cut-off book
      }
      sink.done();
      return true;
    });
  }

  Settings settings_;
  Catalog catalog_;
};

// httplib listens with a backlog of 5, so that a burst of connections would be refused by
// the kernel before the pool could answer them; Linux lets a listening socket's backlog be
// raised by calling listen() again.
class WideServer : public httplib::Server {
 public:
  bool widen_backlog(int backlog) { return ::listen(svr_sock_, backlog) == 0; }
};

}  // namespace

bool widen_backlog(httplib::Server& server, int backlog) {
  return static_cast<WideServer&>(server).widen_backlog(backlog);
}

bool is_loopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.compare(0, 4, "127.") == 0;
}

std::unique_ptr<httplib::Server> make_server(const Settings& settings) {
  std::unique_ptr<httplib::Server> server = std::make_unique<WideServer>();
  auto service = std::make_shared<Service>(settings);
  service->install(*server);
  // The routes hold the service by pointer; the server keeps it alive through this handler.
  server->set_post_routing_handler([service](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Content-Type-Options", "nosniff");
  });
  server->new_task_queue = [settings] { return new ConnectionPool(settings.connections, settings.queue); };
  server->set_payload_max_length(std::max(settings.price_body_bytes, settings.book_body_bytes));
  server->set_read_timeout(settings.io_seconds, 0);
  server->set_write_timeout(settings.io_seconds, 0);
  server->set_tcp_nodelay(true);  // headers and body leave at once, not after a delayed ACK
  server->set_keep_alive_timeout(2);
  server->set_keep_alive_max_count(1000);
  return server;
}

}  // namespace zelt_serve
