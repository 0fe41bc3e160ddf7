#include "service.h"

#include <httplib.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "access_log.h"
#include "book.h"
#include "catalog_view.h"
#include "face/cell.h"
#include "face/date.h"
#include "gate.h"
#include "page.h"
#include "pricing.h"
#include "request.h"
#include "risk.h"
#include "zelt.h"
#include "zelt_engine.h"
#include "zelt_risk.h"

namespace zelt_serve {
namespace {

void send_json(httplib::Response& res, int status, const nlohmann::ordered_json& body) {
  res.status = status;
  res.set_content(json_text(body) + "\n", "application/json");
}

void send_error(httplib::Response& res, int status, const std::string& message,
                const std::string& argument = "") {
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
        (message.size() == name.size() || message[name.size()] == ' ' ||
         message[name.size()] == ':')) {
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
                [this](const httplib::Request& req, httplib::Response& res,
                       const httplib::ContentReader& reader) {
                  std::string body;
                  if (!read_body(reader, settings_.price_body_bytes, body, res)) return;
                  guarded(res, [&] { price(req.matches[1], body, res); });
                });
    server.Post(R"(/implied[_\-]volatility/([A-Za-z0-9_\-]+))",
                [this](const httplib::Request& req, httplib::Response& res,
                       const httplib::ContentReader& reader) {
                  std::string body;
                  if (!read_body(reader, settings_.price_body_bytes, body, res)) return;
                  guarded(res, [&] { implied(req.matches[1], body, res); });
                });
    server.Post(R"(/risk/([A-Za-z0-9_\-]+))",
                [this](const httplib::Request& req, httplib::Response& res,
                       const httplib::ContentReader& reader) {
                  std::string body;
                  if (!read_body(reader, settings_.price_body_bytes, body, res)) return;
                  guarded(res, [&] { risk_of(req.matches[1], body, res); });
                });
    server.Post("/book", [this](const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader) {
      std::string body;
      if (!read_body(reader, settings_.book_body_bytes, body, res)) return;
      guarded(res, [&] { book(req, std::move(body), res); });
    });
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
      const ConnectionStream* stream = current_stream();
      if (stream != nullptr && stream->timed_out() && res.status == 400) {
        res.status = 408;
        res.body.clear();
      }
      if (!res.body.empty()) return;
      const char* what =
          res.status == 404
              ? "no such page: GET /, GET /catalog, POST /price/FUNCTION, POST /risk/FUNCTION, "
                "POST /implied_volatility/FUNCTION, POST /book"
          : res.status == 413 ? "the request body is larger than this service takes"
          : res.status == 408 ? "the request did not arrive in time"
          : res.status == 400 ? "the request could not be read"
                              : "the request was refused";
      send_error(res, res.status, what);
    });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
          send_error(res, 500, "the service failed on this request");
        });
  }

 private:
  // Refusals before the body is read: the Host and Origin, the token, the size limits.
  // Returns true to go on to the route.
  bool before(const httplib::Request& req, httplib::Response& res) {
    if (!host_allowed(req, res)) return false;
    const bool open = req.method == "GET" && req.path != "/catalog";  // the page and /health
    const bool token_given = has_token(req);
    if (!settings_.token.empty() && !open && !token_given) {
      res.set_header("WWW-Authenticate", "Bearer");
      send_error(res, 401, "this service needs its token: Authorization: Bearer TOKEN");
      return false;
    }
    // A page of another site may make a browser send requests here; without the token, its
    // requests are refused. The page this service serves sends its own origin.
    if (req.has_header("Origin") &&
        !same_origin(req.get_header_value("Origin"), req.get_header_value("Host")) &&
        !token_given) {
      send_error(res, 403,
                 "a request from another site's page (Origin " +
                     quoted_text(req.get_header_value("Origin")) + ") needs the token");
      return false;
    }
    const size_t limit =
        req.path == "/book" ? settings_.book_body_bytes : settings_.price_body_bytes;
    if (req.has_header("Content-Length") &&
        std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) > limit) {
      res.set_header("Connection", "close");
      send_error(res, 413,
                 "the request body is larger than the " + std::to_string(limit) +
                     " bytes this service takes here");
      return false;
    }
    return true;
  }

  bool has_token(const httplib::Request& req) const {
    if (settings_.token.empty()) return false;
    const std::string auth = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    return auth.compare(0, prefix.size(), prefix) == 0 &&
           token_matches(auth.substr(prefix.size()), settings_.token);
  }

  // The Host a request names, without its port: the listening address, a loopback name when
  // the service listens on the loopback, any address literal when it listens on all of them,
  // or a name given with --allow-host. A name that a page's site has pointed at this
  // machine (DNS rebinding) is none of these.
  bool host_allowed(const httplib::Request& req, httplib::Response& res) const {
    if (!req.has_header("Host")) {
      if (req.version == "HTTP/1.0") return true;
      send_error(res, 400, "the request has no Host header");
      return false;
    }
    const std::string host = host_name(req.get_header_value("Host"));
    if (settings_.allows_host(host)) return true;
    send_error(res, 421,
               "this service does not answer for the host " + quoted_text(host) +
                   " (it listens on " + settings_.host +
                   "; zelt serve --allow-host NAME adds a name)",
               "Host");
    return false;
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
      send_error(res, 413,
                 "the request body is larger than the " + std::to_string(limit) +
                     " bytes this service takes here");
      return false;
    }
    if (!read) {
      const ConnectionStream* stream = current_stream();
      if (stream != nullptr && stream->timed_out()) {
        send_error(res, 408, "the request body did not arrive in time");
        return false;
      }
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

  int32_t today() const { return zelt::face::valuation_date(""); }

  // The table files a request may name: inside --tables only, or none.
  zelt::face::TableFiles table_files() const {
    if (settings_.tables_dir.empty()) return kNoTableFiles;
    return {zelt::face::TableFiles::Rule::kInside, settings_.tables_dir};
  }

  // The function of a route, or null with 404 sent.
  const Function* function_named(const std::string& name, httplib::Response& res) const {
    const Function* f = catalog_.find(name);
    if (f == nullptr) {
      send_error(res, 404, "no function " + quoted_text(name) + " (GET /catalog lists them)");
    }
    return f;
  }

  static nlohmann::json body_object(const std::string& body) {
    if (body.empty()) return nlohmann::json::object();
    try {
      return parse_json(body);
    } catch (const BadRequest& bad) {
      if (bad.argument().empty() && std::string(bad.what()).compare(0, 9, "not JSON:") == 0)
        throw BadRequest("", std::string("the body is ") + bad.what());
      throw;
    }
  }

  // The row of a /price, /risk or /implied_volatility body, its date set; keys in skip are
  // the route's own.
  Row body_row(const Function& f, const nlohmann::json& args,
               const std::vector<std::string>& skip = {}, const std::string& solved = "") const {
    Row row = row_from_json(f, args, skip, table_files());
    check_required(row, solved);
    check_steps(row, settings_.max_steps);
    row.today = row.today != 0 ? row.today : today();
    return row;
  }

  // The answer's opening: the function, its export, the date and the status.
  static nlohmann::ordered_json answer(const Function& f, const Row& row,
                                       const RowOutcome& outcome) {
    nlohmann::ordered_json j;
    j["function"] = f.name;
    j["export"] = f.symbol;
    j["today"] = zelt::face::format_date(row.today);
    if (row.exact) j["mode"] = "exact";
    j["status"] = outcome.status;
    return j;
  }

  // 400 for a row the checks refused (true), naming the argument.
  static bool refused(const Function& f, nlohmann::ordered_json& j, const RowOutcome& outcome,
                      httplib::Response& res) {
    if (outcome.status != ZELT_ENGINE_REFUSED) return false;
    j["error"] = outcome.refusal;
    const std::string argument = argument_named(f, outcome.refusal);
    if (!argument.empty()) j["argument"] = argument;
    send_json(res, 400, j);
    return true;
  }

  void price(const std::string& name, const std::string& body, httplib::Response& res) {
    const Function* f = function_named(name, res);
    if (f == nullptr) return;
    Row row = body_row(*f, body_object(body));
    const int32_t date = row.today;

    RowOutcome outcome;
    std::string svg;
    if (f->display) {
      Picture p = draw_tree(row, date, settings_.max_picture_nodes);
      outcome = std::move(p.outcome);
      svg = std::move(p.svg);
    } else {
      outcome = std::move(price_rows({&row}, date, 1)[0]);
    }
    nlohmann::ordered_json j = answer(*f, row, outcome);
    if (refused(*f, j, outcome, res)) return;
    if (outcome.status != 0) j["error"] = status_message(*f, outcome);
    nlohmann::ordered_json results = nlohmann::ordered_json::object();
    const std::vector<std::string> names =
        f->display ? std::vector<std::string>{"price"} : f->results;
    for (size_t k = 0; k < names.size(); ++k) results[names[k]] = outcome.results[k];  // NaN: null
    j["results"] = results;
    j["warnings"] = outcome.warnings;
    if (f->display && outcome.status == 0) j["svg"] = svg;
    // A status from the export is the instrument's fault, not the request's form.
    send_json(res, outcome.status == 0 ? 200 : 422, j);
  }

  // POST /implied_volatility/FUNCTION: the arguments but the volatility, and the arguments of
  // the catalog's implied_volatility measure: price, the target, and the search's bounds.
  void implied(const std::string& name, const std::string& body, httplib::Response& res) {
    const Function* f = function_named(name, res);
    if (f == nullptr) return;
    const Measure* m = catalog_.measure("implied_volatility");
    const std::string solved = m == nullptr ? "" : m->solved(f->name);
    if (solved.empty()) {
      throw BadRequest("", f->name +
                               " has no volatility to imply (GET /catalog lists the "
                               "functions of the implied_volatility measure)");
    }
    const nlohmann::json args = body_object(body);
    if (args.is_object() && args.contains(solved)) {
      throw BadRequest(solved, solved + " is what is solved for: leave it out");
    }
    std::vector<std::string> own;
    for (const MeasureField& a : m->arguments) {
      own.push_back(a.name);
      if (a.required && (!args.is_object() || !args.contains(a.name))) {
        throw BadRequest(
            a.name, "the implied volatility needs " + a.name + " (" + a.unit_for(f->name) + ")");
      }
    }
    VolatilitySearch search;
    search.price = search_number(args, "price");
    search.low = search_number(args, "volatility_low");
    search.high = search_number(args, "volatility_high");
    search.tolerance = search_number(args, "tolerance");
    search.max_evaluations = static_cast<int32_t>(search_number(args, "max_evaluations"));
    const Row row = body_row(*f, args, own, solved);
    ImpliedVolatility iv = implied_volatility(row, row.today, search);
    nlohmann::ordered_json j = answer(*f, row, iv.outcome);
    if (refused(*f, j, iv.outcome, res)) return;
    j["solved"] = solved;
    if (iv.outcome.status != 0) j["error"] = risk_status_message(iv.outcome);
    nlohmann::ordered_json results, units;
    for (size_t k = 0; k < implied_volatility_results().size(); ++k)
      results[implied_volatility_results()[k]] = iv.outcome.results[k];
    results["evaluations"] = static_cast<int64_t>(iv.outcome.results[3]);
    for (const MeasureField& r : m->results)
      if (results.contains(r.name)) units[r.name] = r.unit_for(f->name);
    j["results"] = results;
    j["units"] = units;
    j["warnings"] = iv.outcome.warnings;
    send_json(res, iv.outcome.status == 0 ? 200 : 422, j);
  }

  // A number of the search's own keys; 0 when absent.
  static double search_number(const nlohmann::json& args, const std::string& key) {
    if (!args.contains(key)) return 0;
    const nlohmann::json& v = args[key];
    if (!v.is_number()) throw BadRequest(key, key + " must be a number");
    if (key == "max_evaluations" &&
        (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > 100000)) {
      throw BadRequest(key, key + " must be a whole number from 0 to 100000");
    }
    return v.get<double>();
  }

  static std::string risk_status_message(const RowOutcome& o) {
    switch (o.status) {
      case ZELT_RISK_BELOW_RANGE:
        return "the price is below every price reachable in the volatility bracket";
      case ZELT_RISK_ABOVE_RANGE:
        return "the price is above every price reachable in the volatility bracket";
      case ZELT_RISK_NOT_CONVERGED: return "the search did not converge within its evaluations";
      case ZELT_RISK_PRICING_FAILED: return "a trial volatility inside the bracket did not price";
      default: return "status " + std::to_string(o.status) + ": " + zq_status_message(o.status);
    }
  }

  // POST /risk/FUNCTION: the arguments; the measures the function has an argument for, and
  // with a zero curve its key-rate deltas.
  void risk_of(const std::string& name, const std::string& body, httplib::Response& res) {
    const Function* f = function_named(name, res);
    if (f == nullptr) return;
    if (f->display) throw BadRequest("", f->name + " draws a tree; its risk is the priced one's");
    const Row row = body_row(*f, body_object(body));
    Risk r = risk(row, row.today, catalog_);
    nlohmann::ordered_json j = answer(*f, row, r.outcome);
    if (refused(*f, j, r.outcome, res)) return;
    if (r.outcome.status != 0) j["error"] = risk_status_message(r.outcome);
    nlohmann::ordered_json results = nlohmann::ordered_json::object(),
                           units = nlohmann::ordered_json::object();
    for (const MeasureValue& m : r.measures) {
      results[m.name] = m.value;
      units[m.name] = m.unit;
    }
    j["results"] = results;
    j["units"] = units;
    if (!r.key_rates.empty()) {
      nlohmann::ordered_json keys = nlohmann::ordered_json::array();
      for (const auto& [years, delta] : r.key_rates) keys.push_back({years, delta});
      j["key_rate_deltas"] = keys;  // [years, per basis point], summing to dv01
      units["key_rate_deltas"] = r.key_rate_unit;
      j["units"] = units;
    }
    j["warnings"] = r.outcome.warnings;
    send_json(res, r.outcome.status == 0 ? 200 : 422, j);
  }

  void book(const httplib::Request& req, std::string body, httplib::Response& res) {
    BookSettings s;
    s.today = today();
    if (req.has_param("today") && !zelt::face::parse_date(req.get_param_value("today"), &s.today)) {
      throw BadRequest("today", "today must be a date YYYY-MM-DD");
    }
    s.checks = !query_flag(req, "checks", false);
    s.strict = query_flag(req, "strict", true);
    s.exact = query_flag(req, "exact", true);
    s.threads = settings_.engine_threads;
    s.max_steps = settings_.max_steps;
    if (!settings_.tables_dir.empty())
      s.tables =
          zelt::face::TableFiles{zelt::face::TableFiles::Rule::kInside, settings_.tables_dir};
    s.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(settings_.book_seconds);
    const std::string type = req.get_header_value("Content-Type");
    bool json = type.find("json") != std::string::npos;
    if (type.find("csv") == std::string::npos && !json) {
      const size_t first = body.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
      json = first != std::string::npos && body[first] == '{';
    }
    auto job = std::make_shared<BookJob>(std::move(body), json, s);
    if (!job->ignored_columns().empty())
      res.set_header("X-Zelt-Ignored-Columns", job->ignored_columns());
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

  // A query parameter read as a flag word of every face; absent: the opposite of when.
  // Returns whether it was given as when (checks=false, strict=true).
  static bool query_flag(const httplib::Request& req, const char* name, bool when) {
    if (!req.has_param(name)) return false;
    const std::string text = req.get_param_value(name);
    const int flag = zelt::face::read_flag(text);
    if (flag < 0) throw BadRequest(name, zelt::face::not_a_flag(name, text));
    return (flag == 1) == when;
  }

  Settings settings_;
  Catalog catalog_;
};

// httplib's listener with the gate in front: each accepted socket goes to the gate, which
// reads its head and gives it to a worker (serve) with the head in hand.
class GuardedServer : public httplib::Server {
 public:
  GuardedServer(const Settings& s, AccessLog* log)
      : limits_(s.limits),
        grace_(std::chrono::seconds(s.grace_seconds)),
        gate_(
            s.limits, [this](Connection& c, bool last) { return serve(c, last); }, log) {
    new_task_queue = [this] { return new Handoff(*this); };
  }
  // httplib listens with a backlog of 5, so that a burst of connections would be refused by
  // the kernel before the gate could take them; Linux lets a listening socket's backlog be
  // raised by calling listen() again.
  bool widen_backlog(int backlog) { return ::listen(svr_sock_, backlog) == 0; }
  // Before httplib's stop, which would cut a streamed answer at once.
  void drain() { gate_.drain(grace_); }

 private:
  // The listener's queue of accepted sockets: each is handed to the gate at once, on the
  // listening thread; stopping the listener stops the gate.
  class Handoff : public httplib::TaskQueue {
   public:
    explicit Handoff(GuardedServer& server) : server_(server) {}
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override { server_.gate_.stop(server_.grace_); }

   private:
    GuardedServer& server_;
  };

  bool process_and_close_socket(int sock) override {
    gate_.admit(sock);
    return true;
  }

  bool serve(Connection& c, bool last) {
    ConnectionStream stream(c, limits_);
    CurrentStream current(stream);
    bool closed = false;
    const bool written = process_request(stream, last, closed, nullptr);
    stream.keep_rest();
    ++c.served;
    return written && !closed && !current.close_asked() && !stream.timed_out();
  }

  const GateLimits limits_;
  const std::chrono::milliseconds grace_;
  Gate gate_;
};

}  // namespace

bool widen_backlog(httplib::Server& server, int backlog) {
  return static_cast<GuardedServer&>(server).widen_backlog(backlog);
}

void drain(httplib::Server& server) { static_cast<GuardedServer&>(server).drain(); }

bool Settings::allows_host(const std::string& name) const {
  return host_allowed(name, host, allow_hosts);
}

std::unique_ptr<httplib::Server> make_server(const Settings& settings, AccessLog* log) {
  std::unique_ptr<httplib::Server> server = std::make_unique<GuardedServer>(settings, log);
  auto service = std::make_shared<Service>(settings);
  service->install(*server);
  // The routes hold the service by pointer; the server keeps it alive through this handler.
  // A refusal closes the connection: a body not read must not be taken for the next request.
  server->set_post_routing_handler([service](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Content-Type-Options", "nosniff");
    if (res.status >= 400) {
      res.set_header("Connection", "close");
      close_after_answer();
    }
  });
  if (log != nullptr) {
    server->set_logger([log](const httplib::Request& req, const httplib::Response& res) {
      const long long bytes = res.body.empty() && res.status == 200 && req.path == "/book"
                                  ? -1
                                  : static_cast<long long>(res.body.size());
      log->write(req.remote_addr, req.method + " " + req.target + " " + req.version, res.status,
                 bytes);
    });
  }
  server->set_payload_max_length(std::max(settings.price_body_bytes, settings.book_body_bytes));
  server->set_read_timeout(settings.limits.io / std::chrono::seconds(1), 0);
  server->set_write_timeout(settings.limits.io / std::chrono::seconds(1), 0);
  server->set_tcp_nodelay(true);  // headers and body leave at once, not after a delayed ACK
  server->set_keep_alive_timeout(settings.limits.idle / std::chrono::seconds(1));
  server->set_keep_alive_max_count(settings.limits.keep_alive_requests);
  return server;
}

}  // namespace zelt_serve
