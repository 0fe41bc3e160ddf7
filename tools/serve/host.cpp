#include "host.h"

#include <arpa/inet.h>

#include <cctype>

namespace zelt_serve {

bool is_loopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.compare(0, 4, "127.") == 0;
}

std::string host_name(const std::string& host_header) {
  std::string h = host_header;
  if (!h.empty() && h[0] == '[') {
    const size_t close = h.find(']');
    h = close == std::string::npos ? h : h.substr(1, close - 1);
  } else if (h.find(':') == h.rfind(':')) {
    h = h.substr(0, h.find(':'));  // one colon at most: name:port
  }
  for (char& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return h;
}

bool host_allowed(const std::string& name, const std::string& host,
                  const std::vector<std::string>& allowed) {
  // A name is printable ASCII: a NUL would end it early for inet_pton ("127.0.0.1\0.evil").
  for (const char c : name)
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f)
      return false;
  if (name == host_name(host)) return true;
  for (const std::string& a : allowed)
    if (name == host_name(a)) return true;
  in6_addr v6;
  in_addr v4;
  const bool literal =
      inet_pton(AF_INET, name.c_str(), &v4) == 1 || inet_pton(AF_INET6, name.c_str(), &v6) == 1;
  if (is_loopback(host)) return name == "localhost" || (literal && is_loopback(name));
  // On every address (0.0.0.0, ::) any address of the machine may be named; names only by
  // --allow-host.
  return literal && (host == "0.0.0.0" || host == "::");
}

bool same_origin(const std::string& origin, const std::string& host_header) {
  const size_t scheme = origin.find("://");
  if (scheme == std::string::npos) return false;  // "null": a sandboxed or local page
  return origin.substr(scheme + 3) == host_header;
}

}  // namespace zelt_serve
