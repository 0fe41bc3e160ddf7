/*
 * Appends one line per request to standard output or a file. open settles whether the destructor
 * closes the handle, and write builds the whole line before it takes the lock, so threads wait
 * only for the output itself.
 */
#include "access_log.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace zelt_serve {

std::unique_ptr<AccessLog> AccessLog::open(const std::string& where, std::string& error) {
  if (where == "-") return std::unique_ptr<AccessLog>(new AccessLog(stdout, false));
  std::FILE* f = std::fopen(where.c_str(), "a");
  if (f == nullptr) {
    error = where + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<AccessLog>(new AccessLog(f, true));
}

AccessLog::~AccessLog() {
  if (owned_) std::fclose(file_);
}

void AccessLog::write(const std::string& remote, const std::string& request_line, int status,
                      long long bytes) {
  std::string line = remote.empty() ? "-" : remote;
  char when[40];
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  // gmtime_r fills a local struct; gmtime's shared buffer could be overwritten by another thread,
  // as the lock is not yet held.
  gmtime_r(&now, &utc);
  std::strftime(when, sizeof when, " - - [%d/%b/%Y:%H:%M:%S +0000] \"", &utc);
  line += when;
  for (const char c : request_line) {
    const unsigned char u = static_cast<unsigned char>(c);
    // The unsigned copy matters: where char is signed, byte 0xC3 would be negative; here it
    // becomes \xC3, four characters and the terminator.
    if (u < 0x20 || u >= 0x7f || c == '"' || c == '\\') {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      line += hex;
    } else {
      line += c;
    }
  }
  line += "\" " + std::to_string(status) + " " + (bytes < 0 ? "-" : std::to_string(bytes)) + "\n";
  std::lock_guard<std::mutex> lock(mutex_);
  std::fputs(line.c_str(), file_);
  std::fflush(file_);
}

}  // namespace zelt_serve
