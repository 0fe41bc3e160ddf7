// The access log of --access-log: one line per request in the Common Log Format
// (host ident user [time] "request line" status bytes), times in UTC, written and flushed
// under a lock so that lines from many threads never interleave.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace zelt_serve {

class AccessLog {
 public:
  // "-" is standard output; any other name a file opened for appending. Null (with why in
  // error) when the file cannot be opened.
  static std::unique_ptr<AccessLog> open(const std::string& where, std::string& error);
  ~AccessLog();
  // bytes < 0: not known (a streamed answer). The request line is written with quotes,
  // backslashes, control and non-ASCII bytes escaped as \xHH, so that a line is one line.
  void write(const std::string& remote, const std::string& request_line, int status,
             long long bytes);

 private:
  AccessLog(std::FILE* file, bool owned) : file_(file), owned_(owned) {}
  std::FILE* file_;
  bool owned_;
  std::mutex mutex_;
};

}  // namespace zelt_serve
