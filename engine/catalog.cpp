// The 24 functions, parameter by parameter, in the order include/zelt.h declares them. The C
// types come from the header (decltype of each declaration); check_catalog() compares them
// with the kinds listed here.
#include "engine/catalog.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <utility>

#include "zelt.h"

namespace zelt::engine {
namespace {

// ---- Calling an export from one slot per parameter -----------------------------------------

template <typename T>
struct SlotOf;
// Each specialisation ties one C parameter type to the Slot field that carries it and to its
// CType. The primary template is declared but not defined, so an export with a parameter of some
// other type stops the build instead of being called with the wrong field.
template <>
struct SlotOf<double> {
  static double get(const Slot& s) { return s.number; }
  static constexpr CType type = CType::kDouble;
};
template <>
struct SlotOf<int32_t> {
  static int32_t get(const Slot& s) { return s.integer; }
  static constexpr CType type = CType::kInt32;
};
// An input table and a display grid have this same C type, so the header alone cannot tell them
// apart. ctype_of() therefore maps both kTable and kGrid to kArray, and the difference lives only
// in the parameter's Kind.
template <>
struct SlotOf<SAFEARRAY**> {
  static SAFEARRAY** get(const Slot& s) { return s.array; }
  static constexpr CType type = CType::kArray;
};
template <>
struct SlotOf<double*> {
  static double* get(const Slot& s) { return s.result; }
  static constexpr CType type = CType::kDoubleOut;
};

template <typename F>
struct Signature;
// Matches a pointer to a function that returns int32_t under ZQ_CALL and takes its parameter types
// apart. A declaration with another return type finds no definition of Signature and does not
// compile.
template <typename... A>
struct Signature<int32_t(ZQ_CALL*)(A...)> {
  using Fn = int32_t(ZQ_CALL*)(A...);
  // The pack expands in declaration order, so element i is the type of the header's parameter i.
  // check_catalog() relies on that when it compares position by position.
  static std::vector<CType> types() { return {SlotOf<A>::type...}; }
  // slots must hold one Slot per parameter, in declared order. The pointer carries no length, so
  // the caller has to size the array from the function's parameter list. The return value is the
  // export's own status, passed on unchanged.
  static int32_t call(void* symbol, const Slot* slots) {
    // Makes the indices 0..n-1 as a second pack, which call_with expands in step with A so that
    // parameter K reads slots[K].
    return call_with(symbol, slots, std::index_sequence_for<A...>{});
  }

 private:
  template <size_t... K>
  static int32_t call_with(void* symbol, const Slot* slots, std::index_sequence<K...>) {
    Fn fn;
    static_assert(sizeof fn == sizeof symbol, "a function pointer must fit a data pointer");
    // The bytes are copied because C++ does not guarantee a cast from a data pointer to a function
    // pointer. The assertion above keeps the copy from reading or filling only part of either
    // pointer.
    std::memcpy(&fn, &symbol, sizeof fn);
    return fn(SlotOf<A>::get(slots[K])...);
  }
};

// Expands to three arguments of build()'s add at once: the export's name as text, its parameter
// types and its caller. The function is named only inside decltype, which evaluates nothing, so
// the catalog needs the header but no link to the export itself; the address arrives at run time
// as symbol.
#define ZELT_SIGNATURE(fn) \
#fn, Signature < decltype(&fn)> ::types(), &Signature < decltype(&fn)> ::call

// ---- Parameter makers ------------------------------------------------------------------------

Parameter make(std::string name, Kind kind, std::string unit, std::string help, double example) {
  // Sets only what the kinds have in common. Every maker below starts here and adds its own
  // fields; whatever it does not touch keeps the initial value Parameter gives it.
  Parameter p;
  p.name = std::move(name);
  p.kind = kind;
  p.unit = std::move(unit);
  p.help = std::move(help);
  p.example = example;
  return p;
}
// The reference returned is to the maker's own local. That holds because the makers return
// Parameter by value, so the object is copied out before the local goes away.
Parameter& with_default(Parameter& p, double value) {
  p.default_kind = DefaultKind::kValue;
  p.default_value = value;
  return p;
}
// The number of arguments decides between the two overloads. This one gives an example but no
// default; the example only documents the argument and is not used in its place.
Parameter number(std::string name, std::string unit, std::string domain, std::string help,
                 double example) {
  Parameter p = make(std::move(name), Kind::kNumber, std::move(unit), std::move(help), example);
  p.domain = std::move(domain);
  return p;
}
// The last two numbers are the example and then the default, and they are easy to swap. For
// dividend_yield they are 0.01 and 0.0: the documentation shows 0.01, while a caller who leaves it
// out gets 0.
Parameter number(std::string name, std::string unit, std::string domain, std::string help,
                 double example, double default_value) {
  Parameter p =
      number(std::move(name), std::move(unit), std::move(domain), std::move(help), example);
  return with_default(p, default_value);
}
// The default is another argument's value instead of a constant. from must be the exact name of a
// parameter of the same function, for instance "spot" for the lookback's maximum_so_far: with a
// spot of 100 and no maximum given, the maximum is 100.
Parameter number_from(std::string name, std::string unit, std::string help, double example,
                      std::string from) {
  Parameter p = number(std::move(name), std::move(unit), "positive", std::move(help), example);
  p.default_kind = DefaultKind::kFromArgument;
  p.default_from = std::move(from);
  return p;
}
Parameter integer(std::string name, std::string domain, std::string help, double example) {
  Parameter p = make(std::move(name), Kind::kInteger, "", std::move(help), example);
  p.domain = std::move(domain);
  return p;
}
// The default is held as a double like every other default. An int32_t fits in a double exactly,
// so default_json() gets the same whole number back when it casts.
Parameter integer(std::string name, std::string domain, std::string help, double example,
                  int32_t default_value) {
  Parameter p = integer(std::move(name), std::move(domain), std::move(help), example);
  return with_default(p, default_value);
}
// A flag the caller must choose one way or the other (call or put).
Parameter either(std::string name, std::string on, std::string off, std::string on_help,
                 std::string off_help, double example) {
  // on_help is copied here, not moved, because it serves twice: as the general help and, further
  // down, as the help of the on word. Moving it at this point would leave on_help empty or
  // unspecified below.
  Parameter p = make(std::move(name), Kind::kFlag, "", on_help, example);
  p.domain = "{0,1}";
  p.on = std::move(on);
  p.off = std::move(off);
  p.on_help = std::move(on_help);
  p.off_help = std::move(off_help);
  return p;
}
// A flag that is 0 unless given.
Parameter flag(std::string name, std::string on, std::string off, std::string on_help,
               std::string off_help, double example) {
  Parameter p = either(std::move(name), std::move(on), std::move(off), std::move(on_help),
                       std::move(off_help), example);
  return with_default(p, 0);
}
Parameter choice(std::string name, std::string help, std::vector<Choice> choices, double example) {
  Parameter p = make(std::move(name), Kind::kChoice, "", std::move(help), example);
  std::string domain = "{";
  // Writes the codes as a set, so 5, 6, 7 and 8 become "{5,6,7,8}". The size test puts a comma
  // before each code except the first, when the string holds just the brace. The loop has to come
  // before choices is moved into p.
  for (const Choice& c : choices) {
    domain += (domain.size() > 1 ? "," : "") + std::to_string(c.code);
  }
  p.domain = domain + "}";
  p.choices = std::move(choices);
  return p;
}
// Both the example and the default are codes, not positions in the list. For barrier_type an
// example of 8 means down-out, although that is the fourth entry.
Parameter choice(std::string name, std::string help, std::vector<Choice> choices, double example,
                 int32_t default_value) {
  Parameter p = choice(std::move(name), std::move(help), std::move(choices), example);
  return with_default(p, default_value);
}
Parameter curve() {
  Parameter p = make("zero_curve", Kind::kTable, "",
                     "zero curve: points of (time in years, zero rate as a decimal, continuously "
                     "compounded)",
                     0.0);
  p.x = "time in years";
  p.y = "zero rate, decimal, continuously compounded";
  // Marks the table as one the caller has to supply. dividends() does not set this, since an
  // option without cash dividends is an ordinary case.
  p.required = true;
  p.example_points = {{0.25, 0.040}, {1.0, 0.045},  {2.0, 0.048},
                      {5.0, 0.050},  {10.0, 0.052}, {30.0, 0.055}};
  return p;
}
// The name is also what dividends_flag refers to in equity_tree_arguments(): the flag's default
// depends on whether this table is given, so the two have to be renamed together.
Parameter dividends() {
  Parameter p = make("dividends", Kind::kTable, "",
                     "cash dividends: points of (payment time in years, cash amount); none by "
                     "default",
                     0.0);
  p.x = "payment time in years";
  p.y = "cash amount";
  p.example_points = {{0.25, 1.0}, {0.75, 1.0}};
  return p;
}
Parameter grid(std::string name, std::string rows_meaning, std::vector<std::string> columns,
               int64_t example_rows, std::string help) {
  Parameter p = make(std::move(name), Kind::kGrid, "", std::move(help), 0.0);
  p.rows_meaning = std::move(rows_meaning);
  // The count is taken before the names are moved away on the next line; in the other order it
  // would be read from a moved-from vector. It also keeps the number of columns and the number of
  // names equal.
  p.example_cols = static_cast<int64_t>(columns.size());
  p.column_names = std::move(columns);
  // build_json() publishes this number as least_rows, so it tells callers how many rows to
  // allocate and is more than an illustration.
  p.example_rows = example_rows;
  return p;
}
// A result has two names: the parameter's name in the declaration, such as price_out, and the
// short one callers see, such as price. The risk measures test the short one, so changing it can
// change which functions a measure covers.
Parameter result(std::string name, std::string short_name, std::string unit, std::string help) {
  Parameter p = make(std::move(name), Kind::kResult, std::move(unit), std::move(help), 0.0);
  p.result = std::move(short_name);
  return p;
}
// Sets the mark that volatility_of() looks for. A volatility made without it would drop its
// function from the implied_volatility and vega lists with no error. The domain is overwritten
// with "positive" whatever the inner maker was given.
Parameter vol(Parameter p) {
  p.volatility = true;
  p.domain = "positive";
  return p;
}

// ---- The parameters the exports share --------------------------------------------------------

Parameter spot() {
  // The name is matched as text elsewhere: takes(f, "spot") selects the functions with a delta and
  // a gamma, and the number_from() defaults point at it. The same goes for "rate" and rho.
  return number("spot", "currency", "positive", "current price of the underlying", 100);
}
Parameter strike() { return number("strike", "currency", "positive", "strike price", 100); }
Parameter rate() {
  return number("rate", "decimal per year", "finite",
                "risk-free rate, decimal per year, continuously compounded", 0.05);
}
Parameter maturity() {
  return number("maturity", "years", "nonnegative", "time to expiry in years", 1);
}
Parameter dividend_yield() {
  return number("dividend_yield", "decimal per year", "finite",
                "continuous dividend yield, decimal per year", 0.01, 0.0);
}
Parameter volatility() {
  return vol(number("volatility", "decimal per square root of a year", "positive",
                    "volatility of the underlying, decimal per square root of a year", 0.2));
}
Parameter is_call() { return either("is_call", "call", "put", "a call", "a put", 1); }
Parameter price_out() { return result("price_out", "price", "currency", "the option's price"); }
Parameter delta_out() {
  return result("delta_out", "delta", "per unit of spot",
                "change of price per unit change of spot");
}
Parameter gamma_out() {
  return result("gamma_out", "gamma", "per unit of spot squared",
                "change of delta per unit change of spot");
}
Parameter theta_out() {
  return result("theta_out", "theta", "currency per calendar day",
                "change of price as one calendar day passes");
}

Parameter bond_maturity() {
  return number("bond_maturity", "years", "positive",
                "years from today to the bond's final payment", 5);
}
Parameter coupon_rate() {
  return number("coupon_rate", "decimal per year", "nonnegative",
                "annual coupon rate, decimal; each coupon is principal x coupon rate / frequency",
                0.05);
}
Parameter principal() {
  return number("principal", "currency", "positive", "principal (face or notional amount)", 100);
}
// The 2 is the example, not a default: the parameter has no default, so a caller must always state
// the frequency. The caps pass 4 to show quarterly periods.
Parameter frequency(const std::string& what, double example = 2) {
  return integer("frequency", "{1,2,4,12}", what + " per year: 1, 2, 4 or 12", example);
}
Parameter option_maturity() {
  return number("option_maturity", "years", "positive", "years from today to the option's expiry",
                1);
}
Parameter bond_strike() {
  return number("strike", "currency", "positive",
                "price at which the bond may be bought (call) or sold (put), in units of principal",
                100);
}
Parameter call_flag() {
  return either("call_flag", "call", "put", "a call on the bond", "a put on the bond", 1);
}
Parameter clean_strike_flag() {
  return flag("clean_strike_flag", "clean-strike", "dirty-strike",
              "the strike is a clean price (the accrued interest at expiry is added)",
              "the strike is a dirty price (the default)", 1);
}
Parameter american_flag(const std::string& help, double example) {
  return flag("american_flag", "american", "european", help,
              "European: exercised at the expiry only (the default)", example);
}
// Counted from today even when the swap starts later. With the examples, an option expiry of 1 and
// a swap maturity of 5 describe a swap that runs for four years, not five.
Parameter swap_maturity() {
  return number("swap_maturity", "years", "positive",
                "years from today (not from expiry) to the swap's final payment", 5);
}
Parameter fixed_rate() {
  return number("fixed_rate", "decimal per year", "finite",
                "the swap's fixed rate, decimal per year", 0.05);
}
Parameter swap_option_maturity() {
  return number("option_maturity", "years", "positive",
                "years from today to the option's expiry, the start of the swap", 1);
}
Parameter receive_fixed_flag() {
  return either("receive_fixed_flag", "receive-fixed", "pay-fixed",
                "the option to enter the swap receiving fixed (a receiver swap option)",
                "the option to enter the swap paying fixed (a payer swap option)", 1);
}
Parameter cap_rate() {
  return number("cap_rate", "decimal per year", "finite", "cap (or floor) rate, decimal per year",
                0.05);
}
Parameter cap_flag() { return either("cap_flag", "cap", "floor", "a cap", "a floor", 1); }
Parameter lognormal_volatility(const std::string& of) {
  return vol(number("volatility", "proportional, decimal per year", "positive",
                    "volatility of " + of + ", proportional, decimal per year (0.2 for 20%)", 0.2));
}
// Absolute, whereas lognormal_volatility() is proportional, though both parameters are called
// "volatility". The examples, 0.01 here and 0.2 there, show the difference in scale, and the
// implied-volatility bracket is chosen to match.
Parameter vorlex_volatility() {
  return vol(number("volatility", "absolute, decimal per year", "positive",
                    "short-rate volatility, absolute, decimal per year (0.01 for one percentage "
                    "point)",
                    0.01));
}
Parameter reversion() {
  return number("reversion", "per year", "finite",
                "mean-reversion rate of the short rate, per year", 0.1);
}
// What the number means depends on another argument, model. The example 0.01 goes with the example
// and default model, normal; a row that switches to the lognormal or table model needs a
// proportional figure such as 0.2.
Parameter tree_volatility() {
  return vol(number("volatility", "decimal per year", "positive",
                    "short-rate volatility per year: absolute for the normal model (0.01), "
                    "proportional for the lognormal and table models (0.2)",
                    0.01));
}
// value is the default and example the figure shown in the documentation. tree_bond_option, for
// instance, shows 20 steps but runs 50 when the argument is left out.
Parameter tree_steps(const std::string& help, double example, int32_t value) {
  return integer("steps", "positive", help, example, value);
}
Parameter model() {
  return choice("model", "short-rate model: normal (0), lognormal (1) or table (2)",
                {{"normal", 0}, {"lognormal", 1}, {"table", 2}}, 0, 0);
}
Parameter rate_price() { return result("price", "price", "currency", "the value today"); }
// The short name is "delta" and not "price", and that keeps both rate-delta functions out of
// implied_volatility even though they take a volatility: the measure accepts a function only if
// its first result is called price.
Parameter rate_delta() {
  return result("delta", "delta", "decimal per year", "rate(1, 2) - rate(1, 1), decimal per year");
}
Parameter start_years() {
  return number("start_years", "years", "nonnegative", "years from today to the first reset", 0.25);
}
Parameter end_years() {
  return number("end_years", "years", "positive", "years from today to the last payment", 5);
}
Parameter cap_start() {
  return number("cap_start", "years", "nonnegative", "years from today to the first reset", 0.25);
}

// The twelve arguments the equity tree and its display share.
std::vector<Parameter> equity_tree_arguments(int32_t default_steps, double example_steps) {
  Parameter use_dividends = flag("dividends_flag", "use-dividends", "ignore-dividends",
                                 "the cash dividends are used (the default when there are any)",
                                 "the cash dividends are ignored", 1);
  // Replaces the fixed default of 0 that flag() has just set. The flag is now on when the
  // dividends table is given and off otherwise, so giving a table is enough to have it used, while
  // an explicit 0 still ignores it.
  use_dividends.default_kind = DefaultKind::kTableGiven;
  use_dividends.default_from = "dividends";
  // A copy of the shared parameter with its example changed, so the documented tree option is an
  // American put (american_flag's example is 1). Other functions that use is_call() keep the
  // example 1.
  Parameter put = is_call();
  put.example = 0;
  return {spot(),
          strike(),
          rate(),
          number("exercise_start", "years", "nonnegative",
                 "time in years from which early exercise is allowed (American only)", 0, 0.0),
          maturity(),
          dividend_yield(),
          dividends(),
          volatility(),
          integer("steps", "1..100000", "number of time steps of the binomial tree", example_steps,
                  default_steps),
          american_flag("American: early exercise allowed from exercise_start on", 1),
          put,
          use_dividends};
}

// The statuses each family of exports may return, with 0 for success. Compared with kReads, the
// cap set adds -3, and the display set adds -6, -7 and -8. An entry in build() has to use the set
// of its own family.
constexpr StatusSet kClosedForm = status_set({0, -9});
constexpr StatusSet kMissingIsEmpty = status_set({0, -1, -2, -5, -9});  // no array = no dividends
constexpr StatusSet kReads = status_set({0, -1, -2, -4, -5, -9});  // -1 also: no tree; -2: no swap
constexpr StatusSet kReadsCap = status_set({0, -1, -2, -3, -4, -5, -9});
constexpr StatusSet kDisplays = status_set({0, -1, -2, -4, -5, -6, -7, -8, -9});

// Builds the table once for catalog(). Within an entry the parameters must stand in the header's
// order, because the caller fills one slot per position. check_catalog() finds a wrong count or
// type, but two neighbouring doubles such as strike and rate could change places without a
// mismatch, so compare the order with the declaration when editing.
std::vector<Function> build() {
  std::vector<Function> t;
  auto add = [&t](std::string name, std::string summary, const char* export_name,
                  std::vector<CType> ctypes, int32_t (*call)(void*, const Slot*),
                  StatusSet statuses, OnFailure on_failure, std::vector<Parameter> params) {
    Function f;
    f.name = std::move(name);
    f.export_name = export_name;
    f.summary = std::move(summary);
    f.parameters = std::move(params);
    f.statuses = statuses;
    f.on_failure = on_failure;
    f.ctypes = std::move(ctypes);
    f.call = call;
    // Sorts the parameters by kind into lists of positions. The lists are built from f.parameters
    // because params has already been moved from, and they hold indices instead of pointers so
    // that they stay right when f is moved into the table.
    for (size_t i = 0; i < f.parameters.size(); ++i) {
      const Parameter& p = f.parameters[i];
      if (p.scalar()) f.scalars.push_back(i);
      if (p.kind == Kind::kTable) f.tables.push_back(i);
      if (p.kind == Kind::kResult) f.results.push_back(i);
      if (p.kind == Kind::kGrid) f.grids.push_back(i);
      // Goes by the exact name, as has_curve() does. A curve listed under another name would not
      // set uses_today and would also be missed by the curve measures.
      if (p.name == "zero_curve") f.uses_today = true;
    }
    // One grid is enough to make an entry a display. The displays list grids in place of results,
    // and measure_of() leaves them out before it asks for a first result.
    f.display = !f.grids.empty();
    t.push_back(std::move(f));
  };
  constexpr OnFailure kUntouched = OnFailure::kUntouched;
  constexpr OnFailure kZeroed = OnFailure::kZeroed;
  constexpr OnFailure kNone = OnFailure::kNoResults;

  // ---- Black-Scholes and closed-form exotics ----
  add("black_scholes",
      "European call or put under Black-Scholes, with delta, gamma, vega, theta and rho",
      ZELT_SIGNATURE(ZQ_BlackScholes), kMissingIsEmpty, kUntouched,
      {spot(), strike(), rate(), maturity(),
       number("dividend_yield", "decimal per year", "finite",
              "continuous dividend yield, decimal per year; ignored when the dividends have a "
              "positive present value",
              0.01, 0.0),
       dividends(), volatility(), is_call(), price_out(), delta_out(), gamma_out(),
       result("vega_out", "vega", "currency per percentage point",
              "change of price per percentage point of volatility"),
       theta_out(),
       result("rho_out", "rho", "currency per percentage point",
              "change of price per percentage point of the rate")});
  // The barrier codes reach the export as they are, so the words are only labels: "down-out" is
  // passed as 8 and "up-in" as 5. A changed code would select another option without changing the
  // parameter's type.
  add("barrier", "European single-barrier option, continuously monitored, no rebate",
      ZELT_SIGNATURE(ZQ_barrier_compute), kClosedForm, kNone,
      {spot(), strike(), rate(), maturity(), dividend_yield(),
       number("barrier", "currency", "positive", "barrier level", 90), volatility(),
       choice("barrier_type", "up-in (5), up-out (6), down-in (7) or down-out (8)",
              {{"up-in", 5}, {"up-out", 6}, {"down-in", 7}, {"down-out", 8}}, 8),
       is_call(), price_out()});
  // Two separate arguments describe the two options, with different codes. A put on a call is
  // underlying_kind 12 with is_call 0. In the examples the compound strike of 5 is paid for the
  // option itself after half a year, and the underlying strike of 100 applies after one year.
  add("compound", "Option on an option (Geske)", ZELT_SIGNATURE(ZQ_compound_compute), kClosedForm,
      kNone,
      {spot(),
       number("compound_strike", "currency", "positive",
              "strike paid (call) or received (put) for the underlying option at the compound "
              "expiry",
              5),
       number("underlying_strike", "currency", "positive", "strike of the underlying option", 100),
       rate(), dividend_yield(), volatility(),
       number("compound_maturity", "years", "nonnegative", "years to the compound option's expiry",
              0.5),
       number("underlying_maturity", "years", "nonnegative",
              "years to the underlying option's expiry", 1),
       choice("underlying_kind", "the underlying option is a call (12) or a put (13)",
              {{"call", 12}, {"put", 13}}, 12),
       either("is_call", "call", "put", "a call on the underlying option",
              "a put on the underlying option", 1),
       price_out()});
  // There is no strike; the extreme seen so far takes its place. A call reads the minimum and a
  // put the maximum, but both are passed in either case, and each falls back on the spot when left
  // out.
  add("lookback", "Floating-strike lookback option", ZELT_SIGNATURE(ZQ_lookback_compute),
      kClosedForm, kNone,
      {spot(), rate(), dividend_yield(), volatility(), maturity(),
       number_from("maximum_so_far", "currency",
                   "highest price observed so far (puts); default the spot", 110, "spot"),
       number_from("minimum_so_far", "currency",
                   "lowest price observed so far (calls); default the spot", 90, "spot"),
       is_call(), price_out()});
  // maturity has its own text here because it also measures the averaging still to come. With the
  // examples, 0.25 years have passed and 1 remains, so the average covers 1.25 years in total. An
  // elapsed_time left out is 0, an average that starts today.
  add("average_price",
      "Arithmetic average-price option, continuously averaged (moment-matched lognormal)",
      ZELT_SIGNATURE(ZQ_avgopt_compute), kClosedForm, kNone,
      {spot(), strike(), rate(), dividend_yield(), volatility(),
       number("maturity", "years", "nonnegative",
              "years to expiry, also the rest of the averaging period", 1),
       number_from("average_so_far", "currency",
                   "average of the prices observed so far; default the spot", 100, "spot"),
       number("elapsed_time", "years", "nonnegative", "years of the averaging period already past",
              0.25, 0.0),
       is_call(), price_out()});
  // No call or put argument: the holder picks at choice_time, so the contract has no side when it
  // is priced.
  add("chooser", "Simple chooser: call or put chosen at the choice time",
      ZELT_SIGNATURE(ZQ_chooser_compute), kClosedForm, kNone,
      {spot(), strike(), rate(), dividend_yield(), volatility(),
       number("maturity", "years", "nonnegative", "years to the expiry of the chosen option", 1),
       number("choice_time", "years", "nonnegative", "years to the moment of choice", 0.5),
       price_out()});
  // cash_amount defaults to 0 so that an asset-or-nothing row, which does not use it, can leave it
  // out. A cash-or-nothing row has to state it, or its payment is 0.
  add("binary", "Cash-or-nothing or asset-or-nothing binary option",
      ZELT_SIGNATURE(ZQ_binary_compute), kMissingIsEmpty, kUntouched,
      {spot(), strike(), rate(), dividend_yield(), dividends(), volatility(), maturity(),
       number("cash_amount", "currency", "nonnegative",
              "payment of a cash-or-nothing option (unused by asset-or-nothing)", 10, 0.0),
       choice("binary_kind", "cash-or-nothing (cash, 9) or asset-or-nothing (asset, 10)",
              {{"cash", 9}, {"asset", 10}}, 9),
       is_call(), price_out()});

  // ---- Equity trees ----
  {
    // The first number is the default and the second the example: 100 steps when left out, 50 in
    // the documentation. The results are appended after the shared arguments because the export
    // takes them last, in this order.
    std::vector<Parameter> p = equity_tree_arguments(100, 50);
    p.push_back(price_out());
    p.push_back(delta_out());
    p.push_back(gamma_out());
    p.push_back(theta_out());
    add("equity_tree",
        "European or American option on a binomial tree, with delta, gamma and theta",
        ZELT_SIGNATURE(ZQ_TreeEquityOpt), kReads, kUntouched, std::move(p));
  }
  {
    // The same arguments as equity_tree, but with grids appended in place of results, which is
    // what turns the entry into a display. The default here is 8 steps, far fewer than the pricing
    // function's 100.
    std::vector<Parameter> p = equity_tree_arguments(8, 10);
    p.push_back(grid("node_grid", "k(k+1)/2 + n for node n of step k",
                     {"value", "asset", "exercised"}, 169,
                     "per node: option value, asset price, exercised mark"));
    // Step k is in row k + 2, so with the example of 10 steps the last one is in row 12. Counting
    // from row 0, that takes 13 rows.
    p.push_back(grid("time_grid", "k + 2 for step k", {"time"}, 13, "per step: time in years"));
    p.push_back(grid("parameter_grid", "0..5: dt, discount, growth, p, u, d", {"value"}, 7,
                     "dt, discount, growth, up-probability, up and down moves"));
    add("equity_tree_display", "The binomial tree of equity_tree, node by node",
        ZELT_SIGNATURE(ZQ_EquityTreeDisplay), kDisplays, kNone, std::move(p));
  }

  // ---- Bonds and swaps ----
  add("bond_price", "Clean price of a coupon bond off the zero curve", ZELT_SIGNATURE(ZQ_BondPrice),
      kReads, kZeroed,
      {bond_maturity(), coupon_rate(), principal(), frequency("coupons"), curve(),
       result("price", "price", "currency",
              "the clean price: present value of the payments after today less accrued interest")});
  // Repricing asks for this function and its arguments by these names, from string literals, so a
  // rename has to be made there too. It prices deposits, zeros and fras as dirty zero-coupon bonds
  // of principal 1, which gives it discount factors.
  add("bond_price2", "Clean or dirty price of a coupon bond off the zero curve",
      ZELT_SIGNATURE(ZQ_BondPrice2), kReads, kZeroed,
      {bond_maturity(), coupon_rate(), principal(), frequency("coupons"),
       flag("dirty_price_flag", "dirty", "clean",
            "the dirty (full) price: the present value of the payments after today",
            "the clean price (the default)", 1),
       curve(), result("price", "price", "currency", "the price chosen by dirty_price_flag")});
  // principal is spelled out here instead of using principal(), because the shared maker demands a
  // positive number and a negative one is meaningful for a swap. Repricing uses a principal of 1,
  // so the value comes back per unit, and it refers to these arguments by name.
  add("swap", "Value of a fixed-for-floating swap to the receiver of fixed",
      ZELT_SIGNATURE(ZQ_Swap), kReads, kZeroed,
      {number("swap_start", "years", "finite",
              "years from today to the start of the first period; negative for a running swap",
              0.5),
       swap_maturity(), fixed_rate(),
       number("principal", "currency", "finite",
              "notional principal; a negative one values the payer's side", 100),
       frequency("payments on both legs"), curve(),
       result("value", "value", "currency", "the swap's value today to the receiver of fixed")});

  // ---- Black's model ----
  add("black_bond_option", "European bond option under Black's model",
      ZELT_SIGNATURE(ZQ_BlackBondOption), kReads, kZeroed,
      {bond_maturity(), coupon_rate(), principal(), frequency("coupons"), option_maturity(),
       bond_strike(),
       vol(number("yield_volatility", "proportional, decimal per year", "positive",
                  "volatility of the bond's yield, proportional, decimal per year (0.2 for 20%)",
                  0.2)),
       call_flag(), clean_strike_flag(), curve(), rate_price()});
  add("black_swap_option", "European swap option under Black's model",
      ZELT_SIGNATURE(ZQ_BlackSwapOption), kReads, kZeroed,
      {swap_option_maturity(), swap_maturity(),
       number("fixed_rate", "decimal per year", "finite",
              "the swap's fixed rate (the strike rate), decimal per year", 0.05),
       principal(), frequency("payments on both legs"),
       lognormal_volatility("the forward swap rate"), receive_fixed_flag(), curve(), rate_price()});
  add("black_cap", "Cap or floor under Black's model", ZELT_SIGNATURE(ZQ_BlackCap), kReadsCap,
      kZeroed,
      {start_years(), end_years(), cap_rate(), principal(), frequency("caplets", 4),
       lognormal_volatility("the forward rates"), cap_flag(), curve(), rate_price()});

  // ---- Vorlex closed form ----
  add("vorlex_bond_option", "European bond option under the Vorlex model",
      ZELT_SIGNATURE(ZQ_VorlexBondOption), kReads, kZeroed,
      {bond_maturity(), coupon_rate(), principal(), frequency("coupons"), option_maturity(),
       bond_strike(), vorlex_volatility(), reversion(), call_flag(), clean_strike_flag(), curve(),
       rate_price()});
  add("vorlex_swap_option", "European swap option under the Vorlex model",
      ZELT_SIGNATURE(ZQ_VorlexSwapOption), kReads, kZeroed,
      {option_maturity(), swap_maturity(), fixed_rate(), principal(), frequency("fixed payments"),
       vorlex_volatility(), reversion(), receive_fixed_flag(), curve(), rate_price()});
  // calibrate_measure() derives black_cap and tree_cap from this name, and the two swap-option
  // twins in the same way, so the three entries of a family must keep the same ending after their
  // prefix.
  add("vorlex_cap", "Cap or floor under the Vorlex model", ZELT_SIGNATURE(ZQ_VorlexCap), kReadsCap,
      kZeroed,
      {start_years(), end_years(), cap_rate(), principal(), frequency("resets", 4),
       vorlex_volatility(), reversion(), cap_flag(), curve(), rate_price()});

  // ---- Trinomial short-rate tree ----
  const std::string bond_steps = "number of equal time steps from today to the option's expiry";
  const std::string cap_steps = "number of time steps over the cap's life";
  add("tree_bond_option", "European or American bond option on a trinomial short-rate tree",
      ZELT_SIGNATURE(ZQ_TreeBondOption), kReads, kZeroed,
      {bond_maturity(), coupon_rate(), principal(), frequency("coupons"), option_maturity(),
       bond_strike(), call_flag(),
       american_flag("American: exercisable at every time step up to the expiry", 0),
       clean_strike_flag(), curve(), tree_volatility(), reversion(), tree_steps(bond_steps, 20, 50),
       model(), rate_price()});
  // steps counts per year in this function, while in tree_bond_option it counts the whole time to
  // expiry. The same number therefore gives different trees in the two, which is why the default
  // is 25 here and 50 there.
  add("tree_swap_option", "European swap option on a trinomial short-rate tree",
      ZELT_SIGNATURE(ZQ_TreeSwapOption), kReads, kZeroed,
      {swap_option_maturity(), swap_maturity(), fixed_rate(), principal(),
       frequency("payments on both legs"), receive_fixed_flag(), curve(), tree_volatility(),
       reversion(), tree_steps("time steps per year of the tree", 12, 25), model(), rate_price()});
  // The dates are called cap_start and cap_maturity, but start_years and end_years in black_cap
  // and vorlex_cap. Inputs carried from one of those to the tree need these two renamed.
  add("tree_cap", "Cap or floor on a trinomial short-rate tree", ZELT_SIGNATURE(ZQ_TreeCap),
      kReadsCap, kZeroed,
      {cap_start(),
       number("cap_maturity", "years", "positive", "years from today to the last payment", 5),
       cap_rate(), principal(), frequency("caplets", 4), cap_flag(), curve(), tree_volatility(),
       reversion(), tree_steps(cap_steps, 40, 50), model(), rate_price()});
  add("bond_tree_rate_delta",
      "Short-rate gap between the upper and middle nodes of a bond-option tree's first step",
      ZELT_SIGNATURE(ZQ_BondTreeRateDelta), kReads, kZeroed,
      {number("bond_maturity", "years", "positive",
              "years from today to the bond's final payment (the tree's end)", 5),
       number("option_maturity", "years", "positive",
              "years from today to the option's expiry (the tree's last date)", 1),
       curve(), tree_volatility(), reversion(), tree_steps(bond_steps, 20, 50), model(),
       rate_delta()});
  add("cap_tree_rate_delta",
      "Short-rate gap between the upper and middle nodes of a cap tree's first step",
      ZELT_SIGNATURE(ZQ_CapTreeRateDelta), kReadsCap, kZeroed,
      {cap_start(),
       number("cap_maturity", "years", "positive",
              "years from today to the last payment (the tree's end)", 5),
       frequency("caplets", 4), curve(), tree_volatility(), reversion(),
       tree_steps(cap_steps, 40, 50), model(), rate_delta()});
  // Example and default are both 10, the largest tree this export shows. Steps 0 to 10 make 11
  // rows in step_grid, which is the number of rows given for it.
  add("tree_bond_display",
      "The short-rate tree of tree_bond_option, node by node (at most 10 steps)",
      ZELT_SIGNATURE(ZQ_TreeBondDisplay), kDisplays, kNone,
      {bond_maturity(), coupon_rate(), principal(), frequency("coupons"), option_maturity(),
       bond_strike(), call_flag(),
       american_flag("American: exercisable at every time step up to the expiry", 0),
       clean_strike_flag(), curve(), tree_volatility(), reversion(),
       tree_steps("tree steps to the option's expiry; more than 10 count as 10", 10, 10), model(),
       grid("node_grid", "the nodes step by step, after each step's row of step_grid",
            {"option", "bond", "exercised", "rate"}, 121,
            "per node: option value, bond price, exercise indicator, short rate"),
       grid("step_grid", "one per step", {"time", "accrued", "nodes"}, 11,
            "per step: time in years, accrued interest, node count"),
       grid("branch_grid", "one per node of the step before expiry", {"up", "middle", "down"}, 21,
            "per node of the step before expiry: up, middle, down probabilities")});
  return t;
}

// ---- The words of a cell and the names a header may use --------------------------------------

// The union of what the command-line book (x, y) and the Python book (on, off) took, so that no
// book priced by one face is refused by another: 1/0, true/false, yes/no, y/n, on/off, and x,
// the tick a spreadsheet user puts in a box. An unticked box is an empty cell (the argument's
// default), so x has no false word beside it.
CellWords build_cell_words() {
  return {{"1", "true", "yes", "y", "on", "x"}, {"0", "false", "no", "n", "off"}};
}

// Works on its own copy and returns it. Aliases have to be stored in this form because a header's
// dash is read as an underscore before the lookup: the word "clean-strike" is kept as
// "clean_strike".
std::string underscored(std::string s) {
  for (char& c : s)
    if (c == '-') c = '_';
  return s;
}

// Derives the aliases from the finished catalog, so a new flag gets its two words without an entry
// here. Flags made by either() count as well, since their kind is also kFlag; choices add nothing.
std::vector<Alias> build_aliases() {
  std::vector<Alias> all;
  auto add = [&all](const std::string& alias, const std::string& name, bool negated) {
    // A word that is empty or already the parameter's own name needs no alias.
    if (alias.empty() || alias == name) return;
    for (Alias& a : all) {
      if (a.alias != alias) continue;
      // One word can stand for differently named flags: "call" is first met as is_call and later
      // as call_flag, and the alias ends up with both names. A repeat of the same name is dropped.
      // The negated mark stays as first recorded, so a word should not be the on word of one flag
      // and the off word of another.
      if (std::find(a.names.begin(), a.names.end(), name) == a.names.end()) a.names.push_back(name);
      return;
    }
    all.push_back({alias, {name}, negated});
  };
  for (const Function& f : catalog()) {
    for (const Parameter& p : f.parameters) {
      if (p.kind == Kind::kFlag) {
        add(underscored(p.on), p.name, false);
        // The off word is negated: a true cell under "put" means is_call = 0, and a false one
        // means is_call = 1.
        add(underscored(p.off), p.name, true);
      }
      // A table of rates is named by what it holds: zero_curve is a curve.
      if (p.kind == Kind::kTable && p.name.rfind("zero_", 0) == 0)
        add(p.name.substr(5), p.name, false);
    }
  }
  return all;
}

// ---- The risk measures ---------------------------------------------------------------------
// Which functions a measure applies to follows libzelt_risk's own rules, read off the
// functions' parameters here; tests/risk checks the lists against zelt_risk_measure_applies
// and the risk calls.

const Parameter* volatility_of(const Function& f) {
  // Goes by the mark that vol() sets, not by the name, since black_bond_option calls its argument
  // yield_volatility. The pointer leads into the catalog's static table, so it may be kept. Null
  // means the function has no volatility, and callers check that before using it.
  for (size_t k : f.scalars)
    if (f.parameters[k].volatility) return &f.parameters[k];
  return nullptr;
}
// True for plain arguments only; a table or result of the same name does not count, because a
// measure needs a number it can shift or solve for.
bool takes(const Function& f, const std::string& argument) {
  const Parameter* p = f.find(argument);
  return p != nullptr && p->scalar();
}
// table_index() gives 0 for a function's first table and -1 for none, so the test must be >= 0 and
// not a plain truth test.
bool has_curve(const Function& f) { return f.table_index("zero_curve") >= 0; }
// at() throws for a function without results. The measures reach this only for entries that
// measure_of() has found not to be displays.
const Parameter& first_result(const Function& f) { return f.parameters[f.results.at(0)]; }
// The Vorlex model's and the trees' volatility is the short rate's: the implied-volatility
// search brackets it in [1e-5, 0.5] rather than [1e-4, 5].
bool short_rate_volatility(const Function& f) {
  // Tests the start of the name. black_bond_option is searched from 1e-4 to 5, while vorlex_cap
  // and tree_cap are searched from 1e-5 to 0.5. A new short-rate function needs one of these
  // prefixes to get the narrow bracket.
  return f.name.rfind("vorlex_", 0) == 0 || f.name.rfind("tree_", 0) == 0;
}

// Builds a measure's fields for the functions the measure covers. unit() and value() make one
// entry per function in the list, so measure_of() has to fill the list first; called earlier, they
// would return empty lists.
struct FieldMaker {
  std::vector<const Function*> functions;

  ByFunction unit(const std::function<std::string(const Function&)>& of) const {
    ByFunction u;
    for (const Function* f : functions) u.emplace_back(f->name, of(*f));
    return u;
  }
  ByFunction unit(const std::string& same) const {
    return unit([&same](const Function&) { return same; });
  }
  NumberByFunction value(const std::function<double(const Function&)>& of) const {
    NumberByFunction v;
    for (const Function* f : functions) v.emplace_back(f->name, of(*f));
    return v;
  }
  MeasureField field(std::string name, Kind kind, ByFunction unit, bool per_row,
                     std::string help) const {
    MeasureField m;
    m.name = std::move(name);
    m.kind = kind;
    m.unit = std::move(unit);
    m.per_row = per_row;
    m.help = std::move(help);
    return m;
  }
  // A required argument is always a number given once per row. An optional one, below, is given
  // once for the whole call and carries a default.
  MeasureField required(std::string name, ByFunction unit, std::string help) const {
    MeasureField m = field(std::move(name), Kind::kNumber, std::move(unit), true, std::move(help));
    m.required = true;
    return m;
  }
  MeasureField optional(std::string name, Kind kind, ByFunction unit, NumberByFunction value,
                        std::string help) const {
    MeasureField m = field(std::move(name), kind, std::move(unit), false, std::move(help));
    m.default_value = std::move(value);
    return m;
  }
  // For a default that is the same for every function. It is still stored once per function, and
  // collapsed() folds it back into one value on output. The this-> is needed because the parameter
  // named value hides the member function.
  MeasureField optional(std::string name, Kind kind, ByFunction unit, double value,
                        std::string help) const {
    return optional(std::move(name), kind, std::move(unit),
                    this->value([value](const Function&) { return value; }), std::move(help));
  }
  MeasureField status() const {
    return field("status", Kind::kInteger, unit(""), true,
                 "0, or the row's failure (an engine status, or a search's -201..-204)");
  }
};

// Fills two lists in step, in catalog order: the names that go into the measure, and the pointers
// m uses for units and defaults. m is passed by reference so that the caller's later calls see
// them. The pointers stay good because the catalog is never rebuilt.
Measure measure_of(std::string name, std::string summary,
                   const std::function<bool(const Function&)>& applies, FieldMaker& m) {
  Measure r;
  r.name = std::move(name);
  r.summary = std::move(summary);
  m.functions.clear();
  for (const Function& f : catalog()) {
    // display is tested first on purpose. The implied-volatility condition asks for the first
    // result, and that would throw for a display, which has none.
    if (f.display || !applies(f)) continue;
    m.functions.push_back(&f);
    r.functions.push_back(f.name);
  }
  return r;
}

Measure implied_volatility_measure() {
  FieldMaker m;
  Measure r = measure_of(
      "implied_volatility",
      "the volatility at which the function prices each row at a given price "
      "(Algorithm 748 over engine prices)",
      [](const Function& f) {
        return volatility_of(f) != nullptr && first_result(f).result == "price";
      },
      m);
  // Names the argument being solved for, which differs by function: yield_volatility for
  // black_bond_option, volatility for the others.
  r.solves = m.unit([](const Function& f) { return volatility_of(f)->name; });
  const ByFunction vol = m.unit([](const Function& f) { return volatility_of(f)->unit; });
  const ByFunction price = m.unit([](const Function& f) { return first_result(f).unit; });
  // Only price is given per row; the bracket, the tolerance and the limit hold for the whole call.
  // The relative part of the stopping rule is tiny: at a volatility of 0.2, 4 eps times 0.2 is
  // about 2e-16, against the default tolerance of 1e-10.
  r.arguments = {
      m.required("price", price, "the price to match, one per row"),
      m.optional("volatility_low", Kind::kNumber, vol,
                 m.value([](const Function& f) { return short_rate_volatility(f) ? 1e-5 : 1e-4; }),
                 "the low end of the volatility searched"),
      m.optional("volatility_high", Kind::kNumber, vol,
                 m.value([](const Function& f) { return short_rate_volatility(f) ? 0.5 : 5.0; }),
                 "the high end of the volatility searched"),
      m.optional("tolerance", Kind::kNumber, vol, 1e-10,
                 "the search stops when the bracket is narrower than this plus 4 eps times the "
                 "volatility, or when a trial reprices the target to 1e-12 relative"),
      m.optional("max_evaluations", Kind::kInteger, m.unit(""), 100,
                 "prices computed inside the bracket, at most, per row")};
  r.results = {
      m.field("volatility", Kind::kNumber, vol, true,
              "the implied volatility; NaN on a failed row"),
      m.status(),
      m.field("evaluations", Kind::kInteger, m.unit(""), true,
              "prices computed for the row, the bracket's ends included"),
      m.field("bracket_low", Kind::kNumber, vol, true,
              "the volatilities the root was searched between: the whole bracket, or, for "
              "prices that need not rise with volatility, the sub-bracket where the price "
              "crosses the target"),
      m.field("bracket_high", Kind::kNumber, vol, true, "see bracket_low"),
      m.field("price_low", Kind::kNumber, price, true, "the least price reachable in the bracket"),
      m.field("price_high", Kind::kNumber, price, true,
              "the greatest price reachable in the bracket")};
  return r;
}

Measure bond_yield_measure() {
  FieldMaker m;
  Measure r = measure_of(
      "bond_yield",
      "the rate of a flat, continuously compounded zero curve at which the bond prices each row "
      "at a given price (searched in [-0.5, 2] to 1e-12)",
      [](const Function& f) {
        // Leaves bond_price and bond_price2. The bond options also take a coupon and a curve, but
        // they have a volatility and are ruled out by the last test.
        return takes(f, "coupon_rate") && has_curve(f) && volatility_of(f) == nullptr;
      },
      m);
  // What is solved for is a table here, not a single argument: the flat curve found takes the
  // place of the caller's zero_curve.
  r.solves = m.unit("zero_curve");
  r.arguments = {m.required("price", m.unit([](const Function& f) { return first_result(f).unit; }),
                            "the bond's price to match, one per row: clean, or as "
                            "dirty_price_flag chooses")};
  r.results = {m.field("yield", Kind::kNumber, m.unit("decimal per year, continuously compounded"),
                       true, "the flat zero rate that reprices the bond"),
               m.status()};
  return r;
}

Measure par_rate_measure() {
  FieldMaker m;
  // Asked only about functions that passed the filter below, which have one rate or the other. A
  // function without coupon_rate therefore has fixed_rate.
  auto rate_of = [](const Function& f) {
    return std::string(takes(f, "coupon_rate") ? "coupon_rate" : "fixed_rate");
  };
  Measure r = measure_of(
      "par_rate",
      "the par coupon of a bond (its price is its principal) or the par fixed rate of a swap "
      "(it is worth 0), off the caller's curve",
      [](const Function& f) {
        // Lets through the two bond prices and the swap; the bond and swap options are kept out by
        // their volatility. The measure has no arguments of its own, because par already fixes the
        // target price.
        return (takes(f, "coupon_rate") || takes(f, "fixed_rate")) && has_curve(f) &&
               volatility_of(f) == nullptr;
      },
      m);
  r.solves = m.unit(rate_of);
  r.results = {m.field("par_rate", Kind::kNumber, m.unit("decimal per year"), true,
                       "the coupon rate or fixed rate at par"),
               m.status()};
  return r;
}

// The sensitivities of zelt_risk_greeks, central differences of engine prices; `per` is what
// the function's first result is taken per.
Measure greek_measure(int32_t slot, std::string name, std::string summary,
                      const std::function<bool(const Function&)>& applies, std::string per) {
  FieldMaker m;
  // name is copied here because it is used again for the result field below, where it is moved.
  // The summary ends up as that field's help too.
  Measure r = measure_of(name, std::move(summary), applies, m);
  r.greek = slot;
  // Appends per to the unit of the function's first result: "currency" with "per unit of spot"
  // gives "currency per unit of spot". With an empty per, as for the unbumped price, the unit
  // stays as it is, with no trailing blank.
  r.results = {m.field(std::move(name), Kind::kNumber, m.unit([&per](const Function& f) {
    return first_result(f).unit + (per.empty() ? "" : " " + per);
  }),
                       true, r.summary)};
  return r;
}

// The shifts pile up from point to point, so each delta is the step from one partly shifted curve
// to the next. With three points the steps go from V0 to V1, V1 to V2 and V2 to V3, and the values
// in between cancel in the sum. The number of result columns follows the caller's curve.
Measure key_rate_measure() {
  FieldMaker m;
  Measure r = measure_of("key_rate_deltas",
                         "the DV01 split by point of the zero curve: point k shifted by one basis "
                         "point on top of the points before it; they sum to the DV01",
                         has_curve, m);
  r.results = {m.field("key_rate", Kind::kNumber, m.unit([](const Function& f) {
    return first_result(f).unit + " per basis point of one curve point";
  }),
                       true,
                       "one per point of the curve, named key_rate_<years>; positive when the "
                       "value falls as that rate rises")};
  return r;
}

Measure calibrate_measure() {
  FieldMaker m;
  // The fit reads quotes as Black volatilities through the Black twin of the function and
  // reprices the fitted strip on the tree twin; libzelt_risk fits these two.
  Measure r = measure_of(
      "calibrate",
      "the Vorlex volatility (and reversion) fitted by least squares to a strip of quoted "
      "instruments, one row each, then the strip priced on the short-rate tree",
      [](const Function& f) { return f.name == "vorlex_cap" || f.name == "vorlex_swap_option"; },
      m);
  // substr(7) cuts off "vorlex_", so vorlex_cap becomes black_cap or tree_cap. That is valid only
  // for names with this prefix, which the filter above ensures. The prefix is captured by value
  // because the returned function outlives this call.
  const auto twin = [](const std::string& prefix) {
    return [prefix](const Function& f) { return prefix + f.name.substr(7); };
  };
  r.quotes_through = m.unit(twin("black_"));
  r.repriced_on = m.unit(twin("tree_"));
  r.solves = m.unit("volatility");
  const ByFunction currency = m.unit([](const Function& f) { return first_result(f).unit; });
  const ByFunction vol = m.unit([](const Function& f) { return volatility_of(f)->unit; });
  // Built apart from the list because it needs a required mark and choices, which field() does not
  // set. It is required and yet not per row: one kind holds for the whole strip.
  MeasureField kind = m.field("quote_kind", Kind::kChoice, m.unit(""), false,
                              "what the quotes are: prices, or Black volatilities");
  kind.required = true;
  kind.choices = {{"price", 0}, {"black-vol", 1}};
  r.arguments = {
      m.required("quote", m.unit("a price, or a proportional Black volatility"),
                 "the instrument's market quote, one per row, as quote_kind says"),
      kind,
      m.optional("start_volatility", Kind::kNumber, vol, 0.01, "the fit's start volatility"),
      m.optional("start_reversion", Kind::kNumber, m.unit("per year"), 0.1,
                 "the fit's start reversion, and the reversion kept when it is not fitted"),
      m.optional("fit_reversion", Kind::kFlag, m.unit(""), 0,
                 "fit the reversion as well as the volatility"),
      m.optional("tree_steps", Kind::kInteger, m.unit(""), m.value([](const Function& f) {
        // The default comes from the tree twin, so it follows the catalog: 50 steps for vorlex_cap
        // and 25 for vorlex_swap_option. A missing twin gives 0, but a twin that exists must have
        // a steps argument, because the result of find() is used without a test.
        const Function* tree = find_function("tree_" + f.name.substr(7));
        return tree ? tree->find("steps")->default_value : 0.0;
      }),
                 "steps of the tree that reprices the fitted strip")};
  // The fit's own figures come once per call and the prices once per row. residual is in currency,
  // while rms_relative_error divides each difference by its market price, so a model price of 10.1
  // against a market price of 10 counts as 0.1 in one and 0.01 in the other.
  r.results = {
      m.field("volatility", Kind::kNumber, vol, false, "the fitted volatility"),
      m.field("reversion", Kind::kNumber, m.unit("per year"), false,
              "the fitted (or the kept) reversion"),
      m.field("iterations", Kind::kInteger, m.unit(""), false, "Levenberg-Marquardt iterations"),
      m.field("evaluations", Kind::kInteger, m.unit(""), false,
              "residual evaluations (engine batches), Jacobian columns included"),
      m.field("solver_status", Kind::kInteger, m.unit(""), false,
              "the Levenberg-Marquardt solver's status"),
      m.field("rms_relative_error", Kind::kNumber, m.unit("decimal"), false,
              "root mean square of (model - market) / market at the fit"),
      m.field("market", Kind::kNumber, currency, true,
              "the market price: the quote, or Black's price at the quoted volatility"),
      m.field("model", Kind::kNumber, currency, true, "the fitted model's price"),
      m.field("residual", Kind::kNumber, currency, true, "model - market"),
      m.field("tree", Kind::kNumber, currency, true,
              "the price on the short-rate tree with the fitted parameters"),
      m.status()};
  return r;
}

std::vector<Measure> build_measures() {
  // Accepts every function it is asked about, but measure_of() has already dropped the displays.
  auto every = [](const Function&) { return true; };
  auto with_spot = [](const Function& f) { return takes(f, "spot"); };
  std::vector<Measure> all = {implied_volatility_measure(), bond_yield_measure(),
                              par_rate_measure()};
  // Slots 0..6 of zelt_risk_greeks, in its order.
  all.push_back(greek_measure(0, "price", "the function's first result, unbumped", every, ""));
  // With a spot of 100, h is 0.1: the prices at 100.1 and 99.9 are subtracted and divided by 0.2.
  all.push_back(greek_measure(1, "delta", "(P(S+h) - P(S-h)) / 2h with h = 1e-3 S", with_spot,
                              "per unit of spot"));
  all.push_back(greek_measure(2, "gamma", "(P(S+h) - 2P(S) + P(S-h)) / h^2 with h = 1e-3 S",
                              with_spot, "per unit of spot squared"));
  // The s/2 limit keeps the lower trial above zero. At a volatility of 0.2 the step is 1e-4; at
  // 1e-4 it drops to 5e-5, and the trials are 1.5e-4 and 5e-5. The division by 100 turns a change
  // per unit of volatility into one per point.
  all.push_back(greek_measure(
      3, "vega", "(P(s+k) - P(s-k)) / 2k / 100 with k = min(1e-4, s/2)",
      [](const Function& f) { return volatility_of(f) != nullptr; }, "per volatility point"));
  // Per basis point, whereas the rho that black_scholes returns itself is per percentage point, so
  // the two differ by a factor of about 100.
  all.push_back(greek_measure(
      4, "rho", "(P(r+1bp) - P(r-1bp)) / 2", [](const Function& f) { return takes(f, "rate"); },
      "per basis point of the rate"));
  all.push_back(greek_measure(5, "theta",
                              "P(one calendar day later) - P: the valuation date moves on a day, "
                              "the contract's dates and the market data stay",
                              every, "per calendar day"));
  // The falling curve comes first, the reverse of rho's order, and that makes the figure positive
  // for a holder who loses when rates rise. A bond worth 100.05 one basis point down and 99.95 one
  // up has a DV01 of 0.05.
  all.push_back(greek_measure(6, "dv01",
                              "(P(curve - 1bp) - P(curve + 1bp)) / 2, every zero rate shifted "
                              "together; positive when the value falls as rates rise",
                              has_curve, "per basis point of the zero curve"));
  all.push_back(key_rate_measure());
  all.push_back(calibrate_measure());
  return all;
}

// A per-function value as one value when every function agrees, else {function: value}.
template <typename T>
nlohmann::json collapsed(const std::vector<std::pair<std::string, T>>& by_function) {
  bool same = true;
  // Compares each value with the first. front() is read only inside the loop, which does not run
  // for an empty list, so the test for empty can safely come after it.
  for (const auto& [f, v] : by_function) same = same && v == by_function.front().second;
  if (by_function.empty()) return nullptr;
  // A reader of the JSON must expect both forms: a bare value when the functions agree, and an
  // object keyed by function name when they differ, even by one entry.
  if (same) return by_function.front().second;
  nlohmann::json o = nlohmann::json::object();
  for (const auto& [f, v] : by_function) o[f] = v;
  return o;
}

nlohmann::json field_json(const MeasureField& m, bool argument) {
  nlohmann::json j = {{"name", m.name},
                      {"kind", kind_name(m.kind)},
                      {"unit", collapsed(m.unit)},
                      {"per_row", m.per_row},
                      {"help", m.help}};
  // An optional argument gets its default and a required one gets null, so null means the caller
  // has to supply it. A result has no default key at all.
  if (argument && !m.required) {
    nlohmann::json d = collapsed(m.default_value);
    // Integers, flags and choices default to whole numbers.
    if (m.kind != Kind::kNumber) {
      // Defaults are stored as doubles, so each is cast to keep 100 from being written as 100.0.
      // tree_steps differs by function and arrives as an object, so its values are cast one by
      // one; max_evaluations is a single number.
      if (d.is_object()) {
        for (auto& v : d) v = static_cast<int32_t>(v.get<double>());
      } else {
        d = static_cast<int32_t>(d.get<double>());
      }
    }
    j["default"] = d;
  } else if (argument) {
    j["default"] = nullptr;
  }
  if (m.kind == Kind::kChoice) {
    nlohmann::json choices = nlohmann::json::array();
    for (const Choice& c : m.choices) choices.push_back({{"word", c.word}, {"code", c.code}});
    j["choices"] = choices;
  }
  return j;
}

// Unlike collapsed(), keeps an entry per function even when the values agree, so a reader can
// always look up by function name.
nlohmann::json by_function_json(const ByFunction& v) {
  nlohmann::json o = nlohmann::json::object();
  for (const auto& [f, x] : v) o[f] = x;
  return o;
}

nlohmann::json measures_json() {
  nlohmann::json all = nlohmann::json::array();
  for (const Measure& m : measures()) {
    nlohmann::json arguments = nlohmann::json::array();
    nlohmann::json results = nlohmann::json::array();
    for (const MeasureField& a : m.arguments) arguments.push_back(field_json(a, true));
    for (const MeasureField& r : m.results) results.push_back(field_json(r, false));
    nlohmann::json j = {{"name", m.name},
                        {"summary", m.summary},
                        {"functions", m.functions},
                        {"arguments", arguments},
                        {"results", results}};
    // These four keys are written only where they apply, so a reader has to test for them. A slot
    // of 0 is valid (price), hence >= 0 and not a test for non-zero.
    if (m.greek >= 0) j["greek"] = m.greek;
    if (!m.solves.empty()) j["solves"] = by_function_json(m.solves);
    if (!m.quotes_through.empty()) j["quotes_through"] = by_function_json(m.quotes_through);
    if (!m.repriced_on.empty()) j["repriced_on"] = by_function_json(m.repriced_on);
    all.push_back(j);
  }
  return all;
}

// Gives the default in one of four forms: null when the argument is required, a number,
// {"argument": name} for a value taken from another argument, or {"table_given": name} for a flag
// that follows a table. Kinds other than number are written as whole numbers.
nlohmann::json default_json(const Parameter& p) {
  switch (p.default_kind) {
    case DefaultKind::kRequired: return nullptr;
    case DefaultKind::kValue:
      if (p.kind == Kind::kNumber) return p.default_value;
      return static_cast<int32_t>(p.default_value);
    // The double braces matter: the JSON library reads a list of pairs that start with a string as
    // an object, while a single pair of braces would give a two-element array.
    case DefaultKind::kFromArgument: return {{"argument", p.default_from}};
    case DefaultKind::kTableGiven: return {{"table_given", p.default_from}};
  }
  return nullptr;
}

// Turns the catalog, aliases and measures into one JSON text. Each function's parameters are
// walked once: "parameters" keeps their full order as the export takes them, while arguments,
// tables, results and grids split them by kind, each in that same relative order.
std::string build_json() {
  nlohmann::json functions = nlohmann::json::array();
  for (const Function& f : catalog()) {
    nlohmann::json parameters = nlohmann::json::array();
    nlohmann::json arguments = nlohmann::json::array();
    nlohmann::json tables = nlohmann::json::array();
    nlohmann::json results = nlohmann::json::array();
    nlohmann::json grids = nlohmann::json::array();
    for (const Parameter& p : f.parameters) {
      parameters.push_back(p.name);
      if (p.scalar()) {
        nlohmann::json a = {{"name", p.name},
                            {"kind", kind_name(p.kind)},
                            {"unit", p.unit},
                            {"default", default_json(p)},
                            {"domain", p.domain},
                            {"help", p.help},
                            {"volatility", p.volatility}};
        if (p.kind == Kind::kNumber) {
          a["example"] = p.example;
        } else {
          a["example"] = static_cast<int32_t>(p.example);
        }
        if (p.kind == Kind::kFlag) {
          a["on"] = p.on;
          a["off"] = p.off;
          a["on_help"] = p.on_help;
          a["off_help"] = p.off_help;
        }
        if (p.kind == Kind::kChoice) {
          nlohmann::json choices = nlohmann::json::array();
          for (const Choice& c : p.choices) choices.push_back({{"word", c.word}, {"code", c.code}});
          a["choices"] = choices;
        }
        arguments.push_back(a);
      } else if (p.kind == Kind::kTable) {
        tables.push_back(
            {{"name", p.name}, {"x", p.x}, {"y", p.y}, {"required", p.required}, {"help", p.help}});
      } else if (p.kind == Kind::kResult) {
        results.push_back(
            {{"name", p.result}, {"parameter", p.name}, {"unit", p.unit}, {"help", p.help}});
      } else if (p.kind == Kind::kGrid) {
        grids.push_back({{"name", p.name},
                         {"rows", p.rows_meaning},
                         {"columns", p.example_cols},
                         {"column_names", p.column_names},
                         {"least_rows", p.example_rows},
                         {"help", p.help}});
      }
    }
    nlohmann::json entry = {{"name", f.name},         {"export", f.export_name},
                            {"summary", f.summary},   {"uses_today", f.uses_today},
                            {"display", f.display},   {"parameters", parameters},
                            {"arguments", arguments}, {"tables", tables},
                            {"results", results}};
    if (f.display) entry["grids"] = grids;
    functions.push_back(entry);
  }
  nlohmann::json aliases = nlohmann::json::object();
  // Qualified with engine:: because the JSON object declared just above has the same name and
  // would hide the function.
  for (const Alias& a : engine::aliases())
    aliases[a.alias] = {{"names", a.names}, {"negated", a.negated}};
  nlohmann::json root = {
      {"version", "0.2.0"},
      {"functions", functions},
      {"cell",
       {{"true", cell_words().true_words},
        {"false", cell_words().false_words},
        {"rule",
         "a flag's cell is one of these words, without regard to case once blanks are trimmed, "
         "or the flag's own on or off word"}}},
      {"names",
       "a header or field name is trimmed and lower-cased and a dash in it reads as '_'; it is "
       "then an argument or table of the row's function, or one of the aliases"},
      {"aliases", aliases},
      {"measures", measures_json()}};
  // Written without line breaks. The library's default object type sorts its keys, so the order in
  // the braces above is not the order of the output; arrays such as functions and parameters keep
  // theirs.
  return root.dump();
}

// Says which C type each kind must have in the header. The switch has no default label, so a
// compiler that warns about unhandled enumerators points here when a kind is added; the last
// return is for values outside the enumeration.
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

const Parameter* Function::find(const std::string& parameter) const {
  for (const Parameter& p : parameters) {
    if (p.name == parameter) return &p;
  }
  return nullptr;
}

// Returns a position among the scalars, not among the parameters. In binary, volatility is
// parameter 5 counting from 0, but its scalar index is 4, because the dividends table before it is
// not counted. -1 means there is no such scalar.
int Function::scalar_index(const std::string& parameter) const {
  for (size_t k = 0; k < scalars.size(); ++k) {
    if (parameters[scalars[k]].name == parameter) return static_cast<int>(k);
  }
  return -1;
}

// Counts among the tables only: zero_curve gives 0 in bond_price2, although five other parameters
// come before it.
int Function::table_index(const std::string& parameter) const {
  for (size_t k = 0; k < tables.size(); ++k) {
    if (parameters[tables[k]].name == parameter) return static_cast<int>(k);
  }
  return -1;
}

// Built on the first call, which C++ makes safe between threads, and never changed afterwards.
// Pointers and references into it, such as those find_function() returns, therefore stay good.
// build() must not call back into catalog(), since entering a static's initialisation again is
// undefined.
const std::vector<Function>& catalog() {
  static const std::vector<Function> table = build();
  return table;
}

// The match is exact, case included, and an unknown name gives null.
const Function* find_function(const std::string& name) {
  for (const Function& f : catalog()) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// Looks up by the exported symbol, such as ZQ_Swap, instead of the catalog's own name, swap.
const Function* find_export(const std::string& export_name) {
  for (const Function& f : catalog()) {
    if (f.export_name == export_name) return &f;
  }
  return nullptr;
}

// Returns one message per disagreement with the header, and an empty list when counts and types
// agree. It compares C types only, so an integer listed as a flag, or a table as a grid, passes.
std::vector<std::string> check_catalog() {
  std::vector<std::string> problems;
  for (const Function& f : catalog()) {
    if (f.parameters.size() != f.ctypes.size()) {
      problems.push_back(f.export_name + ": the catalog lists " +
                         std::to_string(f.parameters.size()) + " parameters, the header declares " +
                         std::to_string(f.ctypes.size()));
      // With unequal counts the positions no longer correspond, and the loop below would index
      // ctypes past its end if the catalog had the longer list.
      continue;
    }
    for (size_t i = 0; i < f.parameters.size(); ++i) {
      if (ctype_of(f.parameters[i].kind) != f.ctypes[i]) {
        problems.push_back(f.export_name + ": parameter " + std::to_string(i + 1) + " (" +
                           f.parameters[i].name + ") is a " + kind_name(f.parameters[i].kind) +
                           " in the catalog but not in the header");
      }
    }
  }
  return problems;
}

// These words go into the JSON as well as the messages of check_catalog(), so changing one changes
// what readers of the JSON see. The strings are literals and never need freeing.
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

const CellWords& cell_words() {
  static const CellWords words = build_cell_words();
  return words;
}

// Built from catalog() on first use, as measures() is. The dependence runs one way, so code that
// builds the catalog must not ask for aliases or measures.
const std::vector<Alias>& aliases() {
  static const std::vector<Alias> all = build_aliases();
  return all;
}

const std::vector<Measure>& measures() {
  static const std::vector<Measure> all = build_measures();
  return all;
}

const Measure* find_measure(const std::string& name) {
  for (const Measure& m : measures()) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

// The first call builds whatever is not there yet: catalog, aliases, measures and cell words. The
// text is then kept for the life of the program, so a caller may hold on to the reference.
const std::string& catalog_json() {
  static const std::string json = build_json();
  return json;
}

}  // namespace zelt::engine
