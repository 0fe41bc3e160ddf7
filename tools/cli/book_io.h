// The book's two pieces of plumbing: the results written through one file descriptor, and the
// progress bar on a terminal.
#pragma once

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "usage_error.h"

namespace zelt_cli {

// A bar on standard error, shown only on a terminal and only once the run has taken a second.
class Progress {
 public:
  Progress(int64_t total_bytes, const std::atomic<int64_t>& rows, const std::atomic<int64_t>& bytes)
      : total_(total_bytes), rows_(rows), bytes_(bytes) {
    if (::isatty(STDERR_FILENO) != 1) return;
    thread_ = std::thread([this] { loop(); });
  }
  ~Progress() { finish(); }
  void finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wake_.wait_for(lock, std::chrono::seconds(1), [this] { return finished_; })) return;
    while (true) {
      draw();
      if (wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return finished_; })) break;
    }
    std::cerr << "\r\033[K" << std::flush;
  }
  void draw() {
    const int64_t rows = rows_.load();
    if (total_ > 0) {
      // A file's size is known: the share of its bytes read stands for the share of the work.
      const int width = 40;
      const int filled = static_cast<int>(std::min<int64_t>(width, width * bytes_.load() / total_));
      std::cerr << "\r[" << std::string(filled, '#') << std::string(width - filled, ' ') << "] ";
    } else {
      std::cerr << "\r";
    }
    std::cerr << rows << " instruments" << std::flush;
  }
  int64_t total_;
  const std::atomic<int64_t>& rows_;
  const std::atomic<int64_t>& bytes_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool finished_ = false;
  std::thread thread_;
};

// The results go out through one file descriptor, many chunks to a system call (writev): the
// kernel then fills the page cache in large pieces, which halves the cost of writing a big
// book to a file against one call for each chunk.
class Output {
 public:
  explicit Output(const std::string& path) {
    if (path.empty() || path == "-") {
      std::fflush(stdout);
      fd_ = STDOUT_FILENO;
    } else {
      // Opened without O_TRUNC: emptying a large earlier file frees its pages, which takes
      // tens of milliseconds, so truncate() does it on the writing thread while the first
      // rows are read and priced.
      fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
      if (fd_ < 0) throw UsageError("--output: cannot write file " + path);
      owned_ = true;
      if (::fstat(fd_, &stat_) == 0) {
        to_empty_ = S_ISREG(stat_.st_mode) && stat_.st_size > 0;
      } else {
        stat_ = {};
      }
    }
  }
  // Whether the output is the file described by st (nothing is written or emptied before
  // the first flush, so a caller can still refuse).
  bool is(const struct stat& st) const {
    return owned_ && stat_.st_ino == st.st_ino && stat_.st_dev == st.st_dev;
  }
  // Empties an earlier file of the same name; called once, before the first flush().
  void truncate() {
    if (to_empty_ && ::ftruncate(fd_, 0) != 0) failed_ = true;
    to_empty_ = false;
  }
  ~Output() {
    if (owned_) ::close(fd_);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Queues text to be written by the next flush(); the text must live until then.
  void add(const std::string& s) {
    if (!s.empty()) pending_.push_back({const_cast<char*>(s.data()), s.size()});
  }
  void flush() {
    size_t first = 0;
    while (!failed_ && first < pending_.size()) {
      const int count = static_cast<int>(std::min<size_t>(pending_.size() - first, IOV_MAX));
      const ssize_t n = ::writev(fd_, &pending_[first], count);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {  // a non-blocking pipe that is full
          pollfd p{fd_, POLLOUT, 0};
          ::poll(&p, 1, -1);
          continue;
        }
        failed_ = true;
        break;
      }
      // Step past what was written; a short write leaves the rest of one piece.
      size_t left = static_cast<size_t>(n);
      while (first < pending_.size() && left >= pending_[first].iov_len)
        left -= pending_[first++].iov_len;
      if (left > 0) {
        pending_[first].iov_base = static_cast<char*>(pending_[first].iov_base) + left;
        pending_[first].iov_len -= left;
      }
    }
    pending_.clear();
  }
  bool finish() {
    flush();
    if (owned_) {
      owned_ = false;
      if (::close(fd_) != 0) failed_ = true;
    }
    return !failed_;
  }

 private:
  int fd_ = -1;
  bool owned_ = false;
  bool to_empty_ = false;
  bool failed_ = false;
  struct stat stat_ {};
  std::vector<iovec> pending_;
};

}  // namespace zelt_cli
