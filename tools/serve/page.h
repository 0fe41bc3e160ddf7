// The calculator page's files, built into the executable from tools/serve/page/ (embed.cmake),
// so that the service needs nothing at run time beyond itself.
#pragma once

#include <cstddef>

namespace zelt_serve {

struct PageFile {
  const char* path;          // "/calculator.js"
  const char* content_type;  // "text/javascript; charset=utf-8"
  const unsigned char* data;
  size_t size;
};

extern const PageFile kPageFiles[];
extern const size_t kPageFileCount;

}  // namespace zelt_serve
