// The Host and Origin rules: which names a request may give for this service, so that a page
// whose site has pointed its name at this machine (DNS rebinding) is not answered.
#pragma once

#include <string>
#include <vector>

namespace zelt_serve {

// 127.0.0.1, 127.x.y.z, ::1 or localhost.
bool is_loopback(const std::string& host);

// The name of a Host header, without its port and brackets, in lower case.
std::string host_name(const std::string& host_header);

// Whether name (host_name of a Host header) is one a service listening on listening answers
// for: the listening address; on the loopback, localhost and loopback addresses; on every
// address (0.0.0.0, ::), any address literal; and the names of allowed.
bool host_allowed(const std::string& name, const std::string& listening,
                  const std::vector<std::string>& allowed);

// Whether an Origin header names the same host and port as the Host header.
bool same_origin(const std::string& origin, const std::string& host_header);

}  // namespace zelt_serve
