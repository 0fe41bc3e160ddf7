// Commands whose work is another program's: `zelt serve` is zelt-serve (the HTTP service), and
// `zelt book --scheduler ADDRESS` and `zelt scenarios` are the Python package's zelt-dask (books on
// a Dask cluster). The command line hands the whole command over to that program.
#pragma once

namespace zelt_cli {

// The program argv's command is handed to ("zelt-serve", "zelt-dask"), or nullptr: `zelt serve`,
// `zelt scenarios`, and `zelt book` with a --scheduler option are handed over.
const char* handover_program(int argc, char** argv);

// Replaces this process by the program with the command's arguments (argv[1] on for zelt-dask,
// argv[2] on for zelt-serve); returns 2, with a message, when it cannot be found or started.
int hand_over(const char* program, int argc, char** argv);

}  // namespace zelt_cli
