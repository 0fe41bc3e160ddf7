// zelt-risk: the risk subcommands on their own (risk_commands.h).
#include "risk_commands.h"

int main(int argc, char** argv) { return zelt_risk_cli::run(argc, argv); }
