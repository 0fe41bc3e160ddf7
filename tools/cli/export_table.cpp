// The 24 exports, argument by argument, in the order include/zelt.h declares them. The C types
// come from the header itself (decltype of each declaration), so a table that disagrees with the
// header in count or type shows in check_export_table(); the names are checked against the
// header by the tools' tests.
#include "export_table.h"

#include <utility>

namespace zelt_cli {
namespace {

// ---- Calling an export from one storage slot per argument -----------------------------------
// A slot points at the argument's storage: a double, an int32_t, the SAFEARRAY* of a table or
// grid, or the double a result is written to.

template <typename T>
struct SlotOf;
// The primary template has no definition, so an export parameter of a type without a
// specialization here fails to compile. get fetches the argument from its slot, and type is what
// the table check compares.
template <>
struct SlotOf<double> {
  static double get(void* s) { return *static_cast<double*>(s); }
  static constexpr CType type = CType::kDouble;
};
template <>
struct SlotOf<int32_t> {
  static int32_t get(void* s) { return *static_cast<int32_t*>(s); }
  static constexpr CType type = CType::kInt32;
};
// The slot is itself the address of the caller's SAFEARRAY*, which is what the export takes, so it
// is cast and not dereferenced as the two scalar slots are.
template <>
struct SlotOf<SAFEARRAY**> {
  static SAFEARRAY** get(void* s) { return static_cast<SAFEARRAY**>(s); }
  static constexpr CType type = CType::kArray;
};
// The slot's own address goes to the export as the place to write the result, so the double must
// outlive the call.
template <>
struct SlotOf<double*> {
  static double* get(void* s) { return static_cast<double*>(s); }
  static constexpr CType type = CType::kDoubleOut;
};

template <typename Fn>
struct Caller;
// Takes a function pointer type apart to get its parameter list A. The match needs an int32_t
// return type; an export declared with another one finds no definition of Caller and does not
// compile.
template <typename... A>
struct Caller<int32_t (*)(A...)> {
  using Fn = int32_t (*)(A...);
  template <size_t... I>
  static int32_t call(Fn f, void** slots, std::index_sequence<I...>) {
    return f(SlotOf<A>::get(slots[I])...);
  }
  // One signature for exports of different types, so that the table can hold them all as Invoke.
  // symbol must be the address of the export this Caller was made for, and slots must have an
  // entry for each parameter; neither is checked here. The export's own int32_t is returned
  // unchanged.
  static int32_t invoke(void* symbol, void** slots) {
    return call(reinterpret_cast<Fn>(symbol), slots, std::index_sequence_for<A...>{});
  }
  // Filled from the same pack as the call, in declaration order, so check_export_table compares
  // against exactly what invoke will read.
  static std::vector<CType> types() { return {SlotOf<A>::type...}; }
};

// The declaration in zelt.h gives the type; nothing is linked.
#define ZELT_EXPORT(name) \
  #name, &Caller<decltype(&name)>::invoke, Caller<decltype(&name)>::types()

// ---- Argument kinds ------------------------------------------------------------------------

std::string kebab(std::string s) {
  // Makes an option name of a C parameter name: dividend_yield becomes dividend-yield.
  for (char& c : s) {
    if (c == '_') c = '-';
  }
  return s;
}

// The builders below all end up here. Option names are stored without the leading dashes, which
// option_label adds. default_kind stays as ArgSpec initialises it, and a builder that offers a
// default sets it afterwards.
ArgSpec make(const std::string& name, Kind kind, const std::string& option,
             const std::string& off_option, const std::string& help) {
  ArgSpec a;
  a.name = name;
  a.kind = kind;
  a.option = option;
  a.off_option = off_option;
  a.help = help;
  return a;
}

ArgSpec number(const std::string& name, const std::string& help) {
  return make(name, Kind::kNumber, kebab(name), "", help);
}
// The third argument is what gives a number a default: dividend_yield() passes 0.0, while spot()
// passes nothing and keeps the initial default_kind.
ArgSpec number(const std::string& name, const std::string& help, double value) {
  ArgSpec a = number(name, help);
  a.default_kind = Default::kValue;
  a.default_value = value;
  return a;
}
// The default is the value of another argument, named by from, and not a constant: with a spot of
// 100 and no maximum given, lookback's maximum_so_far is 100.
ArgSpec number_from(const std::string& name, const std::string& help, const std::string& from) {
  ArgSpec a = number(name, help);
  a.default_kind = Default::kFromArgument;
  a.default_argument = from;
  return a;
}
ArgSpec integer(const std::string& name, const std::string& help) {
  return make(name, Kind::kInteger, kebab(name), "", help);
}
ArgSpec integer(const std::string& name, const std::string& help, int32_t value) {
  ArgSpec a = integer(name, help);
  a.default_kind = Default::kValue;
  a.default_value = value;
  return a;
}
// A flag that must be chosen one way or the other (--call or --put).
ArgSpec either(const std::string& name, const std::string& on, const std::string& off,
               const std::string& on_help, const std::string& off_help) {
  // The on form goes in option and the off form in off_option, so one int32_t argument answers to
  // two options. No default is set here, and that is what flag() adds.
  ArgSpec a = make(name, Kind::kFlag, on, off, on_help);
  a.off_help = off_help;
  return a;
}
// A flag that is off unless given.
ArgSpec flag(const std::string& name, const std::string& on, const std::string& off,
             const std::string& on_help, const std::string& off_help) {
  ArgSpec a = either(name, on, off, on_help, off_help);
  // Only the kind of default changes. default_value keeps ArgSpec's initial value, which therefore
  // has to mean off.
  a.default_kind = Default::kValue;
  return a;
}
// Pairs each word with the number the export takes in its int32_t parameter. The numbers belong to
// the export, so they cannot be renumbered here.
ArgSpec choice(const std::string& name, const std::string& help, std::vector<Choice> choices) {
  ArgSpec a = make(name, Kind::kChoice, kebab(name), "", help);
  a.choices = std::move(choices);
  return a;
}
// value is the number of a choice, not its position in the list: up-in, the first barrier type,
// would be 5 and not 0.
ArgSpec choice(const std::string& name, const std::string& help, std::vector<Choice> choices,
               int32_t value) {
  ArgSpec a = choice(name, help, std::move(choices));
  a.default_kind = Default::kValue;
  a.default_value = value;
  return a;
}
// The option is spelled out because kebab would make zero-curve of the parameter name.
ArgSpec curve() {
  return make("zero_curve", Kind::kTable, "curve", "",
              "zero curve: rows of (time in years, zero rate as a decimal, continuously "
              "compounded)");
}
ArgSpec dividends() {
  ArgSpec a = make("dividends", Kind::kTable, "dividends", "",
                   "cash dividends: rows of (payment time in years, cash amount); none by default");
  // Leaving the option out means an empty table, not an error. equity_tree_arguments refers to
  // this argument by its name, so a new name has to be entered in default_argument there too.
  a.default_kind = Default::kEmptyTable;
  return a;
}
// The export fills a grid, so it has no option name. Grids and input tables have the same C type,
// and the kind alone tells them apart.
ArgSpec grid(const std::string& name, const std::string& help) {
  return make(name, Kind::kGrid, "", "", help);
}
// name is the C parameter and result the label of the output: price_out carries the label price.
ArgSpec result(const std::string& name, const std::string& result, const std::string& help) {
  ArgSpec a = make(name, Kind::kResult, "", "", help);
  a.result = result;
  return a;
}

// ---- The arguments the exports share ------------------------------------------------------

ArgSpec spot() { return number("spot", "current price of the underlying"); }
ArgSpec strike() { return number("strike", "strike price"); }
ArgSpec rate() { return number("rate", "risk-free rate, decimal per year, continuously compounded"); }
ArgSpec maturity() { return number("maturity", "time to expiry in years"); }
ArgSpec dividend_yield() {
  return number("dividend_yield", "continuous dividend yield, decimal per year", 0.0);
}
ArgSpec volatility() {
  return number("volatility", "volatility of the underlying, decimal per square root of a year");
}
ArgSpec is_call() { return either("is_call", "call", "put", "a call", "a put"); }
ArgSpec price_out() { return result("price_out", "price", "the option's price"); }

ArgSpec bond_maturity() { return number("bond_maturity", "years from today to the bond's final payment"); }
ArgSpec coupon_rate() {
  return number("coupon_rate", "annual coupon rate, decimal; each coupon is principal x coupon rate / frequency");
}
ArgSpec principal() { return number("principal", "principal (face or notional amount)"); }
// what only completes the help text, as in "coupons per year". The permitted values stand in that
// text alone; the argument itself is a plain integer.
ArgSpec frequency(const std::string& what) {
  return integer("frequency", what + " per year: 1, 2, 4 or 12");
}
ArgSpec option_maturity() { return number("option_maturity", "years from today to the option's expiry"); }
// Same name and option as strike(), but a different quantity: a bond price in units of principal,
// which clean_strike_flag declares clean or dirty where an export has that flag.
ArgSpec bond_strike() {
  return number("strike", "price at which the bond may be bought (call) or sold (put), in units of principal");
}
// Offers the same --call and --put as is_call(), under the parameter name the bond exports use.
ArgSpec call_flag() { return either("call_flag", "call", "put", "a call on the bond", "a put on the bond"); }
ArgSpec clean_strike_flag() {
  return flag("clean_strike_flag", "clean-strike", "dirty-strike",
              "the strike is a clean price (the accrued interest at expiry is added)",
              "the strike is a dirty price (the default)");
}
ArgSpec american_flag(const std::string& help) {
  return flag("american_flag", "american", "european", help, "European: exercised at the expiry only (the default)");
}
// Counted from today, so a five-year swap entered at the expiry of a two-year option has a
// swap_maturity of 7, not 5.
ArgSpec swap_maturity() {
  return number("swap_maturity", "years from today (not from expiry) to the swap's final payment");
}
ArgSpec fixed_rate() { return number("fixed_rate", "the swap's fixed rate, decimal per year"); }
ArgSpec receive_fixed_flag() {
  return either("receive_fixed_flag", "receive-fixed", "pay-fixed",
                "the option to enter the swap receiving fixed (a receiver swap option)",
                "the option to enter the swap paying fixed (a payer swap option)");
}
ArgSpec cap_rate() { return number("cap_rate", "cap (or floor) rate, decimal per year"); }
ArgSpec cap_flag() { return either("cap_flag", "cap", "floor", "a cap", "a floor"); }
// The rate exports take volatility in units that no type tells apart: 0.2 here is 20% of the
// level, while 0.01 in vorlex_volatility() is one percentage point. Pick the builder by the
// export's model, since a mix-up still passes check_export_table.
ArgSpec lognormal_volatility(const std::string& of) {
  return number("volatility", "volatility of " + of + ", proportional, decimal per year (0.2 for 20%)");
}
ArgSpec vorlex_volatility() {
  return number("volatility", "short-rate volatility, absolute, decimal per year (0.01 for one percentage point)");
}
ArgSpec reversion() { return number("reversion", "mean-reversion rate of the short rate, per year"); }
ArgSpec tree_volatility() {
  return number("volatility",
                "short-rate volatility per year: absolute for the normal model (0.01), "
                "proportional for the lognormal and table models (0.2)");
}
// The help is a parameter because steps are counted differently: over the whole span for bond
// options and caps, per year for swap options.
ArgSpec tree_steps(const std::string& help, int32_t value) { return integer("steps", help, value); }
ArgSpec model() {
  return choice("model", "short-rate model: normal (0), lognormal (1) or table (2)",
                {{"normal", 0}, {"lognormal", 1}, {"table", 2}}, 0);
}
// The counterpart of price_out() for exports whose parameter is called price; both carry the label
// price.
ArgSpec rate_price() { return result("price", "price", "the value today"); }

// The twelve arguments the equity tree and its display share.
std::vector<ArgSpec> equity_tree_arguments(int32_t default_steps) {
  // Built as an ordinary flag, then given a default that depends on the dividends argument. A
  // dividends table is thus enough to have the dividends used, and --ignore-dividends leaves them
  // out even when the table is given.
  ArgSpec use_dividends = flag("dividends_flag", "use-dividends", "ignore-dividends",
                               "the cash dividends are used (the default when there are any)",
                               "the cash dividends are ignored");
  use_dividends.default_kind = Default::kTableGiven;
  use_dividends.default_argument = "dividends";
  // The order is the C parameter order and decides the slot: spot is slot 0, dividends slot 6,
  // dividends_flag slot 11. The two callers append their outputs from slot 12 on.
  return {spot(),
          strike(),
          rate(),
          number("exercise_start", "time in years from which early exercise is allowed (American only)", 0.0),
          maturity(),
          dividend_yield(),
          dividends(),
          volatility(),
          integer("steps", "number of time steps of the binomial tree", default_steps),
          american_flag("American: early exercise allowed from exercise_start on"),
          is_call(),
          use_dividends};
}

// Each argument list must follow its export's C parameters position by position. Two arguments of
// the same C type can change places without check_export_table noticing: strike and rate are both
// doubles, and the export would then take one for the other.
std::vector<ExportEntry> build_table() {
  std::vector<ExportEntry> t;
  // symbol, invoke and types stand side by side because ZELT_EXPORT expands to these three
  // arguments; moving one of them breaks the calls below.
  auto add = [&t](std::string command, std::string python, std::string summary,
                  const char* symbol, Invoke invoke, std::vector<CType> types,
                  std::vector<ArgSpec> args, Display display = Display::kNone) {
    // This is ExportEntry's field order, which differs from the order of add's parameters: the
    // symbol comes before the Python name, and args before invoke.
    t.push_back(ExportEntry{std::move(command), symbol, std::move(python), std::move(summary),
                            std::move(args), invoke, std::move(types), display});
  };

  // ---- Black-Scholes and closed-form exotics ----
  add("black-scholes", "black_scholes",
      "European call or put under Black-Scholes, with delta, gamma, vega, theta and rho",
      ZELT_EXPORT(ZQ_BlackScholes),
      {spot(), strike(), rate(), maturity(),
       number("dividend_yield", "continuous dividend yield, decimal per year; ignored when the "
                                "dividends have a positive present value", 0.0),
       dividends(), volatility(), is_call(), price_out(),
       result("delta_out", "delta", "change of price per unit change of spot"),
       result("gamma_out", "gamma", "change of delta per unit change of spot"),
       result("vega_out", "vega", "change of price per percentage point of volatility"),
       result("theta_out", "theta", "change of price as one calendar day passes"),
       result("rho_out", "rho", "change of price per percentage point of the rate")});
  add("barrier", "barrier", "European single-barrier option, continuously monitored, no rebate",
      ZELT_EXPORT(ZQ_barrier_compute),
      {spot(), strike(), rate(), maturity(), dividend_yield(), number("barrier", "barrier level"),
       volatility(),
       choice("barrier_type", "up-in (5), up-out (6), down-in (7) or down-out (8)",
              {{"up-in", 5}, {"up-out", 6}, {"down-in", 7}, {"down-out", 8}}),
       is_call(), price_out()});
  // Two options are involved, so there are two call-or-put arguments. --underlying-kind describes
  // the inner option, --call or --put the outer one: a call on a put is --underlying-kind put
  // --call, with 13 sent as underlying_kind.
  add("compound", "compound", "Option on an option (Geske)", ZELT_EXPORT(ZQ_compound_compute),
      {spot(), number("compound_strike", "strike paid (call) or received (put) for the underlying option at the compound expiry"),
       number("underlying_strike", "strike of the underlying option"), rate(), dividend_yield(),
       volatility(), number("compound_maturity", "years to the compound option's expiry"),
       number("underlying_maturity", "years to the underlying option's expiry"),
       choice("underlying_kind", "the underlying option is a call (12) or a put (13)",
              {{"call", 12}, {"put", 13}}),
       either("is_call", "call", "put", "a call on the underlying option", "a put on the underlying option"),
       price_out()});
  // Here maturity follows the yield and volatility, while black-scholes has it before them, so a
  // list cannot be copied from one entry to another. With both extremes left out, the option is
  // one whose observation starts now, at the spot.
  add("lookback", "lookback", "Floating-strike lookback option", ZELT_EXPORT(ZQ_lookback_compute),
      {spot(), rate(), dividend_yield(), volatility(), maturity(),
       number_from("maximum_so_far", "highest price observed so far (puts); default the spot", "spot"),
       number_from("minimum_so_far", "lowest price observed so far (calls); default the spot", "spot"),
       is_call(), price_out()});
  // The two defaults together describe averaging that starts today. For an average already
  // running, give both: elapsed_time alone would be paired with the spot as the past average.
  add("average-price", "average_price",
      "Arithmetic average-price option, continuously averaged (moment-matched lognormal)",
      ZELT_EXPORT(ZQ_avgopt_compute),
      {spot(), strike(), rate(), dividend_yield(), volatility(),
       number("maturity", "years to expiry, also the rest of the averaging period"),
       number_from("average_so_far", "average of the prices observed so far; default the spot", "spot"),
       number("elapsed_time", "years of the averaging period already past", 0.0), is_call(),
       price_out()});
  // There is no is_call, since the choice between call and put is made later, at choice_time; one
  // price covers both.
  add("chooser", "chooser", "Simple chooser: call or put chosen at the choice time",
      ZELT_EXPORT(ZQ_chooser_compute),
      {spot(), strike(), rate(), dividend_yield(), volatility(),
       number("maturity", "years to the expiry of the chosen option"),
       number("choice_time", "years to the moment of choice"), price_out()});
  // The default cash_amount spares asset-or-nothing options an argument they do not use. For a
  // cash-or-nothing option it means a payment of zero, so the amount has to be given there.
  add("binary", "binary", "Cash-or-nothing or asset-or-nothing binary option",
      ZELT_EXPORT(ZQ_binary_compute),
      {spot(), strike(), rate(), dividend_yield(), dividends(), volatility(), maturity(),
       number("cash_amount", "payment of a cash-or-nothing option (unused by asset-or-nothing)", 0.0),
       choice("binary_kind", "cash-or-nothing (cash, 9) or asset-or-nothing (asset, 10)",
              {{"cash", 9}, {"asset", 10}}),
       is_call(), price_out()});

  // ---- Equity trees ----
  {
    // The shared inputs take slots 0 to 11, so the outputs pushed next land in slots 12 to 15 and
    // must keep the header's order as well.
    std::vector<ArgSpec> args = equity_tree_arguments(100);
    args.push_back(price_out());
    args.push_back(result("delta_out", "delta", "change of price per unit change of spot"));
    args.push_back(result("gamma_out", "gamma", "change of delta per unit change of spot"));
    args.push_back(result("theta_out", "theta", "change of price as one calendar day passes"));
    add("equity-tree", "equity_tree",
        "European or American option on a binomial tree, with delta, gamma and theta",
        ZELT_EXPORT(ZQ_TreeEquityOpt), std::move(args));
  }
  {
    // Same inputs as equity-tree with a smaller default, as the nodes are shown one by one: 8
    // steps make 1 + 2 + ... + 9 = 45 nodes, while 100 steps would make 5151.
    std::vector<ArgSpec> args = equity_tree_arguments(8);
    // read_equity_tree looks its grids up under these same three names and reads the columns and
    // rows in the order the help gives, so a change here has to be made there too.
    args.push_back(grid("node_grid", "per node: option value, asset price, exercised mark"));
    args.push_back(grid("time_grid", "per step: time in years"));
    args.push_back(grid("parameter_grid", "dt, discount, growth, up-probability, up and down moves"));
    add("equity-tree-display", "equity_tree_display",
        "The binomial tree of equity-tree, node by node (--svg draws it)",
        ZELT_EXPORT(ZQ_EquityTreeDisplay), std::move(args), Display::kEquityTree);
  }

  // ---- Bonds and swaps ----
  add("bond-price", "bond_price", "Clean price of a coupon bond off the zero curve (--dirty: full price)",
      ZELT_EXPORT(ZQ_BondPrice),
      {bond_maturity(), coupon_rate(), principal(), frequency("coupons"), curve(),
       result("price", "price", "the clean price: present value of the payments after today less accrued interest")});
  // dirty_price_flag stands ahead of the curve, which moves from slot 4, its place in bond-price,
  // to slot 5.
  add("bond-price2", "bond_price2", "Clean or dirty price of a coupon bond off the zero curve",
      ZELT_EXPORT(ZQ_BondPrice2),
      {bond_maturity(), coupon_rate(), principal(), frequency("coupons"),
       flag("dirty_price_flag", "dirty", "clean",
            "the dirty (full) price: the present value of the payments after today",
            "the clean price (the default)"),
       curve(), result("price", "price", "the price chosen by --dirty")});
  // There is no pay-or-receive flag, as the sign of principal chooses the side: if a principal of
  // 100 is worth 2 to the receiver, -100 gives -2, the payer's value.
  add("swap", "swap", "Value of a fixed-for-floating swap to the receiver of fixed",
      ZELT_EXPORT(ZQ_Swap),
      {number("swap_start", "years from today to the start of the first period; negative for a running swap"),
       swap_maturity(), fixed_rate(),
       number("principal", "notional principal; a negative one values the payer's side"),
       frequency("payments on both legs"), curve(),
       result("value", "value", "the swap's value today to the receiver of fixed")});

  // ---- Black's model ----
  add("black-bond-option", "black_bond_option", "European bond option under Black's model",
      ZELT_EXPORT(ZQ_BlackBondOption),
      {bond_maturity(), coupon_rate(), principal(), frequency("coupons"), option_maturity(),
       bond_strike(),
       number("yield_volatility", "volatility of the bond's yield, proportional, decimal per year (0.2 for 20%)"),
       call_flag(), clean_strike_flag(), curve(), rate_price()});
  // The fixed rate serves as the strike, so there is no separate strike argument. option_maturity
  // is also the start of the swap.
  add("black-swap-option", "black_swap_option", "European swap option under Black's model",
      ZELT_EXPORT(ZQ_BlackSwapOption),
      {number("option_maturity", "years from today to the option's expiry, the start of the swap"),
       swap_maturity(), number("fixed_rate", "the swap's fixed rate (the strike rate), decimal per year"),
       principal(), frequency("payments on both legs"), lognormal_volatility("the forward swap rate"),
       receive_fixed_flag(), curve(), rate_price()});
  // Option names follow the C parameter names, so the first reset is --start-years here and
  // --cap-start in tree-cap.
  add("black-cap", "black_cap", "Cap or floor under Black's model", ZELT_EXPORT(ZQ_BlackCap),
      {number("start_years", "years from today to the first reset"),
       number("end_years", "years from today to the last payment"), cap_rate(), principal(),
       frequency("caplets"), lognormal_volatility("the forward rates"), cap_flag(), curve(),
       rate_price()});

  // ---- Vorlex closed form ----
  add("vorlex-bond-option", "vorlex_bond_option", "European bond option under the Vorlex model",
      ZELT_EXPORT(ZQ_VorlexBondOption),
      {bond_maturity(), coupon_rate(), principal(), frequency("coupons"), option_maturity(),
       bond_strike(), vorlex_volatility(), reversion(), call_flag(), clean_strike_flag(), curve(),
       rate_price()});
  // In the Vorlex entries volatility and reversion come before the flags and the curve; in the
  // tree entries they come after the curve.
  add("vorlex-swap-option", "vorlex_swap_option", "European swap option under the Vorlex model",
      ZELT_EXPORT(ZQ_VorlexSwapOption),
      {option_maturity(), swap_maturity(), fixed_rate(), principal(), frequency("fixed payments"),
       vorlex_volatility(), reversion(), receive_fixed_flag(), curve(), rate_price()});
  add("vorlex-cap", "vorlex_cap", "Cap or floor under the Vorlex model", ZELT_EXPORT(ZQ_VorlexCap),
      {number("start_years", "years from today to the first reset"),
       number("end_years", "years from today to the last payment"), cap_rate(), principal(),
       frequency("resets"), vorlex_volatility(), reversion(), cap_flag(), curve(), rate_price()});

  // ---- Trinomial short-rate tree ----
  const std::string bond_steps = "number of equal time steps from today to the option's expiry";
  // The steps cover the whole time to expiry: the default 50 over a two-year option makes steps of
  // 0.04 years.
  add("tree-bond-option", "tree_bond_option",
      "European or American bond option on a trinomial short-rate tree",
      ZELT_EXPORT(ZQ_TreeBondOption),
      {bond_maturity(), coupon_rate(), principal(), frequency("coupons"), option_maturity(),
       bond_strike(), call_flag(),
       american_flag("American: exercisable at every time step up to the expiry"),
       clean_strike_flag(), curve(), tree_volatility(), reversion(), tree_steps(bond_steps, 50),
       model(), rate_price()});
  // Here steps is a rate per year, unlike in the other tree entries: the default 25 makes about 50
  // steps over two years, and a longer span makes a larger tree.
  add("tree-swap-option", "tree_swap_option", "European swap option on a trinomial short-rate tree",
      ZELT_EXPORT(ZQ_TreeSwapOption),
      {number("option_maturity", "years from today to the option's expiry, the start of the swap"),
       swap_maturity(), fixed_rate(), principal(), frequency("payments on both legs"),
       receive_fixed_flag(), curve(), tree_volatility(), reversion(),
       tree_steps("time steps per year of the tree", 25), model(), rate_price()});
  const std::string cap_steps = "number of time steps over the cap's life";
  add("tree-cap", "tree_cap", "Cap or floor on a trinomial short-rate tree", ZELT_EXPORT(ZQ_TreeCap),
      {number("cap_start", "years from today to the first reset"),
       number("cap_maturity", "years from today to the last payment"), cap_rate(), principal(),
       frequency("caplets"), cap_flag(), curve(), tree_volatility(), reversion(),
       tree_steps(cap_steps, 50), model(), rate_price()});
  // Takes what shapes the tree and leaves out coupon, strike and exercise. The output labelled
  // delta is a difference between two rates, not the price sensitivity that black-scholes gives
  // under the same label.
  add("bond-tree-rate-delta", "bond_tree_rate_delta",
      "Short-rate gap between the upper and middle nodes of a bond-option tree's first step",
      ZELT_EXPORT(ZQ_BondTreeRateDelta),
      {number("bond_maturity", "years from today to the bond's final payment (the tree's end)"),
       number("option_maturity", "years from today to the option's expiry (the tree's last date)"),
       curve(), tree_volatility(), reversion(), tree_steps(bond_steps, 50), model(),
       result("delta", "delta", "rate(1, 2) - rate(1, 1), decimal per year")});
  add("cap-tree-rate-delta", "cap_tree_rate_delta",
      "Short-rate gap between the upper and middle nodes of a cap tree's first step",
      ZELT_EXPORT(ZQ_CapTreeRateDelta),
      {number("cap_start", "years from today to the first reset"),
       number("cap_maturity", "years from today to the last payment (the tree's end)"),
       frequency("caplets"), curve(), tree_volatility(), reversion(), tree_steps(cap_steps, 50),
       model(), result("delta", "delta", "rate(1, 2) - rate(1, 1), decimal per year")});
  // There is no price argument: display_price reads the price from row 0 of node_grid.
  // read_short_rate_tree depends on these grid names and on the column order in the help, above
  // all on the node count in step_grid, which tells it where one step's nodes end and the next
  // begin.
  add("tree-bond-display", "tree_bond_display",
      "The short-rate tree of tree-bond-option, node by node (at most 10 steps; --svg draws it)",
      ZELT_EXPORT(ZQ_TreeBondDisplay),
      {bond_maturity(), coupon_rate(), principal(), frequency("coupons"), option_maturity(),
       bond_strike(), call_flag(),
       american_flag("American: exercisable at every time step up to the expiry"),
       clean_strike_flag(), curve(), tree_volatility(), reversion(),
       tree_steps("tree steps to the option's expiry; more than 10 count as 10", 10), model(),
       grid("node_grid", "per node: option value, bond price, exercise indicator, short rate"),
       grid("step_grid", "per step: time in years, accrued interest, node count"),
       grid("branch_grid", "per node of the step before expiry: up, middle, down probabilities")},
      Display::kShortRateTree);
  return t;
}

// The switch has no default case, so a compiler that warns about unhandled enumerators points here
// when a Kind is added. The return after it covers a value outside the enumeration.
const char* kind_name(Kind k) {
  switch (k) {
    case Kind::kNumber: return "number";
    case Kind::kInteger: return "integer";
    case Kind::kFlag: return "flag";
    case Kind::kChoice: return "choice";
    case Kind::kTable: return "table";
    case Kind::kGrid: return "grid";
    case Kind::kResult: return "result";
  }
  return "?";
}

// Several kinds share a C type: flags and choices are int32_t like integers, and output grids are
// arrays like input tables. The check therefore cannot tell an integer from a choice, or a table
// from a grid.
CType ctype_of(Kind k) {
  switch (k) {
    case Kind::kNumber: return CType::kDouble;
    case Kind::kInteger:
    case Kind::kFlag:
    case Kind::kChoice: return CType::kInt32;
    case Kind::kTable:
    case Kind::kGrid: return CType::kArray;
    case Kind::kResult: return CType::kDoubleOut;
  }
  return CType::kDouble;
}

}  // namespace

// Built on the first call and kept until the program ends; C++ runs the initialisation once even
// when threads race to it. The vector is const afterwards, so references and pointers into it stay
// valid.
const std::vector<ExportEntry>& export_table() {
  static const std::vector<ExportEntry> table = build_table();
  return table;
}

// Matches the command name exactly, case included, and not the symbol or the Python name. An
// unknown command gives null, which the caller must test. The pointer leads into the static table,
// so it is not to be freed.
const ExportEntry* find_export(const std::string& command) {
  for (const ExportEntry& e : export_table()) {
    if (e.command == command) return &e;
  }
  return nullptr;
}

// Returns a message for each disagreement found, over all the exports, and an empty list when
// counts and types agree.
std::vector<std::string> check_export_table() {
  std::vector<std::string> problems;
  for (const ExportEntry& e : export_table()) {
    if (e.args.size() != e.ctypes.size()) {
      problems.push_back(e.symbol + ": the table lists " + std::to_string(e.args.size()) +
                         " arguments, the header declares " + std::to_string(e.ctypes.size()));
      // With unequal lengths the loop below could index past the end of ctypes, and the positions
      // after a missing argument would no longer correspond.
      continue;
    }
    for (size_t i = 0; i < e.args.size(); ++i) {
      if (ctype_of(e.args[i].kind) != e.ctypes[i]) {
        problems.push_back(e.symbol + ": argument " + std::to_string(i + 1) + " (" +
                           e.args[i].name + ") is a " + kind_name(e.args[i].kind) +
                           " in the table but not in the header");
      }
    }
  }
  return problems;
}

// Both forms appear only for a flag the user has to decide: is_call gives "--call or --put", while
// clean_strike_flag has a default and gives "--clean-strike" alone. Grids and results have an
// empty option, so the label is meaningful for inputs only.
std::string option_label(const ArgSpec& arg) {
  if (arg.kind == Kind::kFlag && !arg.off_option.empty() && arg.default_kind == Default::kRequired) {
    return "--" + arg.option + " or --" + arg.off_option;
  }
  return "--" + arg.option;
}

// Opens the file-local kind_name to other files. The words are string literals, so the pointer
// stays valid and nothing is to be freed.
const char* kind_word(Kind k) { return kind_name(k); }

}  // namespace zelt_cli
