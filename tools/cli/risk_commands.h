// The risk subcommands of zelt, made from the engine catalog's measures (libzelt_risk behind
// them): implied-vol, yield, par-rate and risk take one instrument with its pricing command's
// options (`zelt implied-vol black-scholes --price 10.45 --spot 100 ...`); risk also takes a
// CSV book, calibrate a CSV strip of quoted instruments. scenarios is listed here and handed
// over to zelt-dask (handover.h).
#pragma once

#include <CLI/CLI.hpp>
#include <deque>
#include <map>
#include <string>

#include "invocation.h"

namespace zelt_cli {

// One function under one measure command: `zelt implied-vol black-scholes ...`.
struct RiskInstrument {
  std::string command;  // implied-vol, yield, par-rate, risk
  std::string measure;  // the catalog measure (risk: the sensitivities and key rates)
  ParsedCommand parsed;
  std::map<std::string, std::string> extra;  // the measure's own arguments, by catalog name
  std::string svg;
};

struct RiskBookOptions {
  std::string path;  // a risk book, or calibrate's instruments
  std::string function = "vorlex-cap";
  std::string curve, svg, today;
  bool json = false;
  bool checks = true;
  std::map<std::string, std::string> extra;  // calibrate's arguments, by catalog name
  bool fit_reversion = false;
};

struct RiskCommands {
  std::deque<RiskInstrument> instruments;
  CLI::App* risk = nullptr;
  CLI::App* calibrate = nullptr;
  RiskBookOptions book, fit;
  bool no_checks = false, fit_no_checks = false;
};

// Adds implied-vol, yield, par-rate, risk, calibrate and scenarios to app; commands must
// outlive it.
void add_risk_commands(CLI::App& app, RiskCommands& commands);

// Runs the risk subcommand the command line chose: its exit status, or -1 when none was.
int run_risk_commands(RiskCommands& commands);

// The lines `zelt list` shows for these commands.
std::string risk_command_list();

// A book or strip file measured (risk_book.cpp).
int run_risk_book(const RiskBookOptions& options);
int run_calibrate(const RiskBookOptions& options);

}  // namespace zelt_cli
