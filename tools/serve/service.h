// The HTTP service: routes, limits, the token, and the pool of connection threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gate.h"
#include "host.h"

namespace httplib {
class Server;
}

namespace zelt_serve {

class AccessLog;

struct Settings {
  std::string host = "127.0.0.1";
  std::vector<std::string> allow_hosts;  // names a Host header may give besides host
  int port = 8080;                       // 0: any free port
  std::string token;                     // empty: no token asked for
  GateLimits limits;                     // heads, deadlines, connections, workers
  int32_t engine_threads = 0;            // threads per book (0: all cores)
  size_t price_body_bytes = size_t{1} << 20;
  size_t book_body_bytes = size_t{64} << 20;
  int grace_seconds = 10;             // after SIGTERM, for the requests in hand
  int book_seconds = 60;              // no batch of a book starts after this
  int32_t max_steps = 10000;          // tree steps priced
  std::string tables_dir;             // a posted book's table files: only inside it (empty: none)
  int64_t max_picture_nodes = 20000;  // nodes of a drawn tree
  // Whether a Host header's name (host_name) is one this service answers for.
  bool allows_host(const std::string& name) const;
};

// Makes the server with every route and limit of settings; log (may be null) gets a line
// per request.
std::unique_ptr<httplib::Server> make_server(const Settings& settings, AccessLog* log);

// After binding: lets the kernel hold backlog connections not yet accepted.
bool widen_backlog(httplib::Server& server, int backlog);

// Lets the requests in hand finish within the grace of the settings, taking no new ones:
// call before server.stop().
void drain(httplib::Server& server);

}  // namespace zelt_serve
