// `zelt book --scheduler ADDRESS` and `zelt scenarios`: books priced on a Dask cluster. The work is
// the Python package's (zelt.distributed, run by its `zelt-dask` script): the command line hands
// the whole command over to it.
#pragma once

namespace zelt_cli {

// True when argv asks for a cluster run: `zelt scenarios ...`, or `zelt book ...` with a
// --scheduler option.
bool is_cluster_command(int argc, char** argv);

// Replaces this process by zelt-dask with the same arguments; returns 2, with a message, when
// zelt-dask cannot be found or started.
int run_on_cluster(int argc, char** argv);

}  // namespace zelt_cli
