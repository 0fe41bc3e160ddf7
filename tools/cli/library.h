// libzelt, loaded at run time: its exports are looked up by name, so a command whose export
// this build of the library lacks fails with a message instead of the program failing to link.
#pragma once

#include <string>

namespace zelt_cli {

// The export's address, or nullptr with *error set ("ZQ_Swap is not available in this build
// of libzelt (/usr/lib/libzelt.so.0)" or why the library could not be loaded). The library
// is the file named by ZELT_LIBRARY when that is set, else libzelt.so.0 found beside the
// program's own libraries. Safe to call from several threads.
void* find_symbol(const std::string& name, std::string* error);

// The loaded library's file, or the reason it could not be loaded.
std::string library_description();

}  // namespace zelt_cli
