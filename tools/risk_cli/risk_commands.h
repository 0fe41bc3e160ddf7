// The risk subcommands of the command line (implied-vol, yield, par-rate, risk, calibrate):
// shared by `zelt` and the stand-alone `zelt-risk`.
#pragma once

namespace zelt_risk_cli {

// Whether argv[1] names one of the risk subcommands.
bool is_risk_command(const char* name);

// Runs the subcommand argv[1] with its options; returns the exit status (0 done, 1 a row did
// not solve or price, 2 bad usage).
int run(int argc, char** argv);

}  // namespace zelt_risk_cli
