/*
 * Turns the text and JSON of a request into a Row, the form in which the rest of the service
 * prices it. A JSON body goes through parse_json and then row_from_json, which starts an empty row
 * and sets one key at a time; string values are passed on to set_text, so text and JSON share one
 * grammar. The vectors of a Row run parallel to the arguments and tables of its Function, and a
 * given flag is set only once the value has been read. Refusals are thrown as BadRequest with the
 * name of the field at fault, where there is one. Completeness and the limit on steps are separate
 * checks, made on a row already filled.
 */
#include "request.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>

#include "face/catalog.h"
#include "face/cell.h"
#include "face/date.h"
#include "face/error.h"

namespace zelt_serve {
namespace {

std::string quoted(const std::string& text) { return quoted_text(text); }

std::string quoted_json(const nlohmann::json& value) { return json_text(value).substr(0, 40); }

// The argument list of a function, for a message about a name it does not take.
std::string known_names(const Function& f) {
  std::string s;
  for (const Argument& a : f.arguments) s += (s.empty() ? "" : ", ") + a.name;
  for (const Table& t : f.tables) s += ", " + t.name;
  return s + ", today, checks, exact";
}

// A number or whole number of a cell as every face reads one (face/cell.h): decimal, an
// optional sign, no blanks, no hexadecimal, nothing beyond a double's range.
bool parse_double(const std::string& text, double& value) {
  return zelt::face::read_number(text, &value);
}

// The parser's message with what it last read, which may be any bytes, as ASCII.
std::string ascii(std::string text) {
  // The cast to unsigned char matters: where char is signed, bytes from 0x80 up are negative and
  // would miss the first test.
  for (char& c : text)
    if (static_cast<unsigned char>(c) >= 0x7f || static_cast<unsigned char>(c) < 0x20) c = '?';
  return text;
}

// The DOM of a JSON text, read strictly: a key given twice, a number beyond a double's range
// and text that is not UTF-8 are refused, naming the field where they stand.
class StrictSax {
 public:
  // The second argument turns off the exceptions of the wrapped parser, so a failure comes back as
  // false and the text reported is the one kept in message_.
  explicit StrictSax(nlohmann::json& root) : dom_(root, false) {}
  bool null() { return value(dom_.null()); }
  bool boolean(bool v) { return value(dom_.boolean(v)); }
  bool number_integer(nlohmann::json::number_integer_t v) { return value(dom_.number_integer(v)); }
  bool number_unsigned(nlohmann::json::number_unsigned_t v) {
    return value(dom_.number_unsigned(v));
  }
  bool number_float(nlohmann::json::number_float_t v, const std::string& s) {
    return value(dom_.number_float(v, s));
  }
  bool string(std::string& v) { return value(dom_.string(v)); }
  bool binary(nlohmann::json::binary_t& v) { return value(dom_.binary(v)); }
  bool start_object(size_t n) {
    // The set on top of the stack belongs to the innermost open object, so the same key may appear
    // in two different objects but not twice in one.
    keys_.emplace_back();
    return dom_.start_object(n);
  }
  bool end_object() {
    keys_.pop_back();
    return value(dom_.end_object());
  }
  bool start_array(size_t n) {
    // An array has no keys, but it pushes a set all the same so that pushes and pops stay in step.
    keys_.emplace_back();
    return dom_.start_array(n);
  }
  bool end_array() {
    keys_.pop_back();
    return value(dom_.end_array());
  }
  bool key(std::string& k) {
    // Returning false ends the parse without a call to parse_error, so field_ and message_ must be
    // set here. {"spot":1,"spot":2} stops at the second key with "spot is given twice", where a
    // plain DOM would keep one of the two values.
    if (!keys_.back().insert(k).second) {
      field_ = k;
      message_ = k + " is given twice";
      return false;
    }
    field_ = k;
    pending_ = true;
    return dom_.key(k);
  }
  bool parse_error(size_t position, const std::string& token,
                   const nlohmann::detail::exception& e) {
    // While a key waits for its value, the error is in that value and the message can name it:
    // {"spot":1e999} gives "spot holds a number beyond the range of a double (1e999)". Otherwise
    // the last key read has nothing to do with the error, so it is cleared.
    const std::string what = pending_ ? field_ + " holds " : "the body holds ";
    if (!pending_) field_.clear();
    // 406 is the library's id for a number out of range. Text that is not UTF-8 has no id of its
    // own, so it is recognised by the wording of the message; a new version of the library could
    // change that.
    if (e.id == 406)
      message_ = what + "a number beyond the range of a double (" + ascii(token) + ")";
    else if (std::string(e.what()).find("UTF-8") != std::string::npos)
      message_ = what + "text that is not UTF-8 (byte " + std::to_string(position) + ")";
    else
      message_ = "not JSON: " + ascii(e.what());
    return false;
  }
  const std::string& field() const { return field_; }
  const std::string& message() const { return message_; }

 private:
  bool value(bool ok) {
    pending_ = false;
    return ok;
  }
  // Builds into the root given to the constructor and keeps pointers into it, so root must stay in
  // place until the parse is over.
  nlohmann::detail::json_sax_dom_parser<nlohmann::json> dom_;
  std::vector<std::set<std::string>> keys_;  // per open object (arrays: left empty)
  std::string field_, message_;
  bool pending_ = false;  // a key was read and its value not yet
};

int32_t whole_number(const std::string& key, double v, const std::string& shown) {
  // The test is made before the cast because casting a double outside the range of int32_t is
  // undefined. Written as !(v == floor(v)) it also catches NaN, and an infinity fails the range
  // test. 3.0 gives 3, while 2.5 and 2147483648 are refused.
  if (!(v == std::floor(v)) || v < std::numeric_limits<int32_t>::min() ||
      v > std::numeric_limits<int32_t>::max()) {
    throw BadRequest(key, key + " must be a whole number (got " + shown + ")");
  }
  return static_cast<int32_t>(v);
}

// The face's view of a function's argument, for its grammar.
const zelt::face::ArgSpec& face_argument(const Function& f, const Argument& a) {
  // The catalog's Argument and the face's ArgSpec are matched by function name and argument name.
  // A name the catalog has and the export table lacks ends in BadRequest.
  for (const zelt::face::ExportEntry& e : zelt::face::export_table()) {
    if (e.function != f.name) continue;
    for (const zelt::face::ArgSpec& face_arg : e.args)
      if (face_arg.name == a.name) return face_arg;
  }
  throw BadRequest(a.name, f.name + " has no argument " + a.name + " in the catalog");
}

// A flag: its own words (call, put), or the true and false words every face takes.
int32_t flag_value(const Function& f, const Argument& a, const std::string& text) {
  const zelt::face::ArgSpec& face_arg = face_argument(f, a);
  const int flag = zelt::face::read_flag_word(face_arg, text);
  // A negative result means the word was not recognised; 0 and 1 are values.
  if (flag >= 0) return flag;
  throw BadRequest(a.name, zelt::face::not_a_flag_word(a.name, face_arg, text));
}

int32_t choice_value(const Function& f, const Argument& a, const std::string& text) {
  int32_t code = 0;
  if (zelt::face::read_choice(face_argument(f, a), text, &code)) return code;
  // The words allowed are collected only on failure, for the message.
  std::string words;
  for (const Choice& c : a.choices) words += (words.empty() ? "" : ", ") + c.word;
  throw BadRequest(a.name, a.name + " must be one of " + words + " (got " + quoted(text) + ")");
}

// Points from text as every face reads a table (face/table.h): inline "x:y,x:y" or rows
// pasted from a spreadsheet; a file name only inside the directory files allows.
std::vector<double> points_from_text(const std::string& key, const std::string& text,
                                     const zelt::face::TableFiles& files) {
  zelt::face::ArgSpec face_arg;
  face_arg.name = key;
  std::string x, y;
  zelt::face::table_columns(face_arg, &x, &y);
  zelt::face::Points points;
  try {
    points = zelt::face::read_table(text, files, key, x, y);
  } catch (const zelt::face::UsageError& err) {
    throw BadRequest(key, err.what());
  }
  // Points are stored flat as x, y, x, y: "1:0.03,2:0.035" gives {1, 0.03, 2, 0.035}. EngineCall
  // relies on this when it halves the size to count the points.
  std::vector<double> xy;
  xy.reserve(points.size() * 2);
  for (const auto& [px, py] : points) {
    xy.push_back(px);
    xy.push_back(py);
  }
  return xy;
}

std::vector<double> points_from_json(const std::string& key, const nlohmann::json& value,
                                     const zelt::face::TableFiles& files) {
  // A string is read by the text grammar, so a JSON body may carry a table in the same form as a
  // CSV cell.
  if (value.is_string()) return points_from_text(key, value.get<std::string>(), files);
  if (!value.is_array()) throw BadRequest(key, key + " must be an array of [x, y] pairs");
  std::vector<double> xy;
  xy.reserve(value.size() * 2);
  for (size_t i = 0; i < value.size(); ++i) {
    const nlohmann::json& p = value[i];
    if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number()) {
      // Points are counted from 1 in the message, so p[0] of the array is called point 1.
      throw BadRequest(key, key + ": point " + std::to_string(i + 1) +
                                " must be a pair of numbers [x, y] (got " + quoted_json(p) + ")");
    }
    xy.push_back(p[0].get<double>());
    xy.push_back(p[1].get<double>());
  }
  return xy;
}

void set_today(Row& row, const std::string& text) {
  // 0 stands for no date of its own: such a row is priced as of the date of the call.
  if (text.empty()) {
    row.today = 0;
    return;
  }
  int32_t d = 0;
  if (!zelt::face::parse_date(text, &d)) {
    throw BadRequest("today", "today must be a date YYYY-MM-DD (got " + quoted(text) + ")");
  }
  row.today = d;
}

}  // namespace

std::string json_text(const nlohmann::json& value) {
  // Written on one line, with bytes that are not UTF-8 replaced. The library's default handler
  // would throw on them, and these texts often go into error messages about bad input.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string quoted_text(const std::string& text) {
  // Cut before quoting, so the closing quote is always there. The cut counts bytes and may split a
  // character; the replacing handler in json_text deals with the broken half.
  return json_text(nlohmann::json(text.size() > 40 ? text.substr(0, 40) + "..." : text));
}

nlohmann::json parse_json(const std::string& text) {
  nlohmann::json root;
  StrictSax sax(root);
  if (!nlohmann::json::sax_parse(text, &sax, nlohmann::json::input_format_t::json, false)) {
    throw BadRequest(sax.field(), sax.message());
  }
  return root;
}

Row start_row(const Function& f) {
  Row r;
  // The row keeps a pointer to the function and not a copy, so the catalog entry must outlive the
  // row.
  r.function = &f;
  // Sized in full here, so that later code may index by argument or table position without a
  // check. Values not given stay 0 and are told apart from a real 0 by the given flag.
  r.given.assign(f.arguments.size(), false);
  r.numbers.assign(f.arguments.size(), 0.0);
  r.ints.assign(f.arguments.size(), 0);
  r.table_given.assign(f.tables.size(), false);
  r.tables.resize(f.tables.size());
  return r;
}

void set_text(Row& row, const std::string& key, const std::string& text,
              const zelt::face::TableFiles& files) {
  const Function& f = *row.function;
  // today, checks and exact are tested before the function's own names, so an argument or table
  // with one of these names could not be reached.
  if (key == "today") return set_today(row, text);
  if (key == "checks") {
    const int flag = zelt::face::read_flag(text);
    if (flag < 0) throw BadRequest(key, "checks must be true or false (got " + quoted(text) + ")");
    row.checks = flag == 1;
    return;
  }
  if (key == "exact") {
    const int flag = zelt::face::read_flag(text);
    if (flag < 0) throw BadRequest(key, "exact must be true or false (got " + quoted(text) + ")");
    row.exact = flag == 1;
    return;
  }
  const int t = f.table_index(key);
  if (t >= 0) {
    // The points are read before the flag is set, so a throw leaves the table marked as not given.
    // Setting the same key again replaces the earlier points.
    row.tables[t] = points_from_text(key, text, files);
    row.table_given[t] = true;
    return;
  }
  for (size_t i = 0; i < f.arguments.size(); ++i) {
    const Argument& a = f.arguments[i];
    if (a.name != key) continue;
    double v = 0;
    switch (a.kind) {
      case Kind::kNumber:
        // The value goes through v, so a text that fails to parse leaves the row's number as it
        // was.
        if (!parse_double(text, v))
          throw BadRequest(key, key + " must be a number (got " + quoted(text) + ")");
        row.numbers[i] = v;
        break;
      case Kind::kInteger:
        if (!zelt::face::read_integer(text, &row.ints[i]))
          throw BadRequest(key, key + " must be a whole number (got " + quoted(text) + ")");
        break;
      case Kind::kFlag: row.ints[i] = flag_value(f, a, text); break;
      case Kind::kChoice: row.ints[i] = choice_value(f, a, text); break;
    }
    row.given[i] = true;
    return;
  }
  throw BadRequest(
      key, f.name + " takes no argument " + quoted(key) + " (it takes " + known_names(f) + ")");
}

void set_json(Row& row, const std::string& key, const nlohmann::json& value,
              const zelt::face::TableFiles& files) {
  const Function& f = *row.function;
  // "100" and 100 therefore both work for a number, and words such as those of a flag or a choice
  // are accepted only as strings.
  if (value.is_string()) return set_text(row, key, value.get<std::string>(), files);
  if (key == "today") {
    // null is taken for today alone, with the same meaning as an empty text. For a table or an
    // argument it is refused below as being of the wrong type.
    if (value.is_null()) return set_today(row, "");
    throw BadRequest(key, "today must be a date \"YYYY-MM-DD\"");
  }
  if (key == "checks") {
    if (!value.is_boolean()) throw BadRequest(key, "checks must be true or false");
    row.checks = value.get<bool>();
    return;
  }
  if (key == "exact") {
    if (!value.is_boolean()) throw BadRequest(key, "exact must be true or false");
    row.exact = value.get<bool>();
    return;
  }
  const int t = f.table_index(key);
  if (t >= 0) {
    row.tables[t] = points_from_json(key, value, files);
    row.table_given[t] = true;
    return;
  }
  const Argument* a = f.argument(key);
  if (a == nullptr) {
    throw BadRequest(
        key, f.name + " takes no argument " + quoted(key) + " (it takes " + known_names(f) + ")");
  }
  // The position in arguments comes from the pointer, which works only because argument() returns
  // an element of that same vector and not a copy.
  const size_t i = static_cast<size_t>(a - f.arguments.data());
  // true and false are taken only for a flag. For any other kind a boolean falls to the next test
  // and is refused, since JSON does not count it as a number.
  if (value.is_boolean() && a->kind == Kind::kFlag) {
    row.ints[i] = value.get<bool>() ? 1 : 0;
  } else if (!value.is_number()) {
    throw BadRequest(key, key + " must be a number (got " + quoted_json(value) + ")");
  } else if (a->kind == Kind::kNumber) {
    row.numbers[i] = value.get<double>();
  } else {
    const int32_t n = whole_number(key, value.get<double>(), quoted_json(value));
    // A flag or choice given as a number is turned back into text and read by the same words as a
    // string. 1.0 becomes 1 and then "1", so 1, 1.0 and "1" give the same result.
    if (a->kind == Kind::kFlag)
      row.ints[i] = flag_value(f, *a, std::to_string(n));
    else if (a->kind == Kind::kChoice)
      row.ints[i] = choice_value(f, *a, std::to_string(n));
    else
      row.ints[i] = n;
  }
  row.given[i] = true;
}

Row row_from_json(const Function& f, const nlohmann::json& object,
                  const std::vector<std::string>& skip, const zelt::face::TableFiles& files) {
  if (!object.is_object())
    throw BadRequest("", "the arguments must be a JSON object {\"name\": value, ...}");
  Row row = start_row(f);
  // The library keeps the keys of an object sorted, not in the order sent, so with several bad
  // values the first by name is reported: spot before strike.
  for (const auto& [key, value] : object.items()) {
    bool skipped = false;
    // Names in skip are left for the caller; without this set_json would refuse them as unknown
    // arguments.
    for (const std::string& s : skip) skipped = skipped || s == key;
    if (!skipped) set_json(row, key, value, files);
  }
  return row;
}

}  // namespace zelt_serve

namespace zelt_serve {

void check_required(const Row& row, const std::string& except) {
  const Function& f = *row.function;
  std::string first, all;
  for (size_t i = 0; i < f.arguments.size(); ++i) {
    // except names one argument that may be missing without complaint. It is not applied to the
    // tables below.
    if (!f.arguments[i].required || row.given[i] || f.arguments[i].name == except) continue;
    if (first.empty()) first = f.arguments[i].name;
    all += (all.empty() ? "" : ", ") + f.arguments[i].name;
  }
  for (size_t t = 0; t < f.tables.size(); ++t) {
    if (!f.tables[t].required || row.table_given[t]) continue;
    if (first.empty()) first = f.tables[t].name;
    all += (all.empty() ? "" : ", ") + f.tables[t].name;
  }
  // The message lists all that is missing, so a client can mend it in one go, while the field of
  // the error is the first one. Without strike and volatility, the field is strike and the text
  // ends in "needs strike, volatility".
  if (!first.empty()) throw BadRequest(first, f.name + " needs " + all);
}

void check_steps(const Row& row, int32_t max_steps) {
  const Function& f = *row.function;
  for (size_t i = 0; i < f.arguments.size(); ++i) {
    // Only the upper bound is tested: with max_steps 10000, 10000 passes and 10001 is refused,
    // while 0 or a negative count is left to later checks. A row without steps passes.
    if (f.arguments[i].name == "steps" && row.given[i] && row.ints[i] > max_steps) {
      throw BadRequest("steps", "steps must be at most " + std::to_string(max_steps) +
                                    " here (got " + std::to_string(row.ints[i]) + ")");
    }
  }
}

}  // namespace zelt_serve
