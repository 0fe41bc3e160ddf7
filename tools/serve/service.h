// The HTTP service: routes, limits, the token, and the pool of connection threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace zelt_serve {

struct Settings {
  std::string host = "127.0.0.1";
  int port = 8080;                         // 0: any free port
  std::string token;                       // empty: no token asked for
  int connections = 64;                    // threads serving connections
  size_t queue = 256;                      // connections waiting for one of them; beyond: 503
  int32_t engine_threads = 0;              // threads per book (0: all cores)
  size_t price_body_bytes = size_t{1} << 20;
  size_t book_body_bytes = size_t{64} << 20;
  int io_seconds = 5;                      // a client must send or take data within this
  int book_seconds = 60;                   // no batch of a book starts after this
  int32_t max_steps = 10000;               // tree steps priced
  int64_t max_picture_nodes = 20000;       // nodes of a drawn tree
};

// Makes the server with every route and limit of settings.
std::unique_ptr<httplib::Server> make_server(const Settings& settings);

// After binding: lets the kernel hold backlog connections not yet accepted.
bool widen_backlog(httplib::Server& server, int backlog);

// 127.0.0.1, 127.x.y.z, ::1 or localhost.
bool is_loopback(const std::string& host);

}  // namespace zelt_serve
