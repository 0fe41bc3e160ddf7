// The control flow of Boost.Math's toms748_solve, unrolled into a state per row so that one
// round evaluates the next point of every row together. The steps, in Boost's order: a secant
// step, a quadratic step, then repeated rounds of two cubic (or quadratic) steps, a
// double-length secant step and, when the bracket has not shrunk by half, a bisection.
#include "risk/toms748_rows.h"

#include <algorithm>
#include <boost/math/tools/toms748_solve.hpp>
#include <cmath>
#include <limits>

#include "risk/parallel_rows.h"

namespace zelt_risk {
namespace {

namespace bd = boost::math::tools::detail;

enum class Step { kSecant, kQuadratic, kCubic1, kCubic2, kDoubleSecant, kBisect, kDone };

struct State {
  double a, b, fa, fb, d, fd, e, fe, a0, b0;
  int32_t count;  // evaluations left
  Step step;
  double proposed;  // the point bracket() will evaluate in this round
};

constexpr double kMu = 0.5;  // Boost's bisection trigger: the bracket must halve per round

// bracket() adjusts the proposed point before it evaluates it; this functor records the
// point bracket() asks for (first pass) or returns the batch's value there (second pass).
struct Recorder {
  double* point;
  double operator()(double c) const {
    *point = c;
    return 1.0;
  }
};
struct Replay {
  double value;
  double operator()(double) const { return value; }
};

bool any_close(const State& s) {
  const double m = std::numeric_limits<double>::min() * 32;
  return std::fabs(s.fa - s.fb) < m || std::fabs(s.fa - s.fd) < m || std::fabs(s.fa - s.fe) < m ||
         std::fabs(s.fb - s.fd) < m || std::fabs(s.fb - s.fe) < m || std::fabs(s.fd - s.fe) < m;
}

// The interpolated point of the row's current step (before bracket() adjusts it); also the
// bookkeeping Boost does before the step's evaluation.
double step_point(State& s) {
  switch (s.step) {
    case Step::kSecant: return bd::secant_interpolate(s.a, s.b, s.fa, s.fb);
    case Step::kQuadratic:
      s.e = s.d;
      s.fe = s.fd;
      return bd::quadratic_interpolate(s.a, s.b, s.d, s.fa, s.fb, s.fd, 2);
    case Step::kCubic1: {
      s.a0 = s.a;
      s.b0 = s.b;
      const double c = any_close(s)
                           ? bd::quadratic_interpolate(s.a, s.b, s.d, s.fa, s.fb, s.fd, 2)
                           : bd::cubic_interpolate(s.a, s.b, s.d, s.e, s.fa, s.fb, s.fd, s.fe);
      s.e = s.d;
      s.fe = s.fd;
      return c;
    }
    case Step::kCubic2:
      return any_close(s) ? bd::quadratic_interpolate(s.a, s.b, s.d, s.fa, s.fb, s.fd, 3)
                          : bd::cubic_interpolate(s.a, s.b, s.d, s.e, s.fa, s.fb, s.fd, s.fe);
    case Step::kDoubleSecant: {
      const bool at_a = std::fabs(s.fa) < std::fabs(s.fb);
      const double u = at_a ? s.a : s.b;
      const double fu = at_a ? s.fa : s.fb;
      double c = u - 2 * (fu / (s.fb - s.fa)) * (s.b - s.a);
      if (std::fabs(c - u) > (s.b - s.a) / 2) c = s.a + (s.b - s.a) / 2;
      s.e = s.d;
      s.fe = s.fd;
      return c;
    }
    case Step::kBisect:
      s.e = s.d;
      s.fe = s.fd;
      return s.a + (s.b - s.a) / 2;
    case Step::kDone: break;
  }
  return s.a;
}

}  // namespace

int32_t solve_rows(std::vector<RootRow>& rows, double abs_tolerance, int32_t max_evaluations,
                   const BatchFunction& f_batch, int32_t threads) {
  threads = thread_count(threads);
  const double eps4 = 4 * std::numeric_limits<double>::epsilon();
  auto tol = [&](double a, double b) {
    return std::fabs(b - a) <= abs_tolerance + eps4 * std::fabs(a);
  };

  std::vector<State> states(rows.size());
  std::vector<int64_t> active;
  for (size_t i = 0; i < rows.size(); ++i) {
    RootRow& r = rows[i];
    State& s = states[i];
    s = State{r.low, r.high, r.f_low, r.f_high,        0.0,           1e5, 1e5,
              1e5,   r.low,  r.high,  max_evaluations, Step::kSecant, 0.0};
    r.evaluations = 0;
    r.status = RootStatus::kConverged;
    if (!(std::isfinite(r.f_low) && std::isfinite(r.f_high)) || !(r.low < r.high)) {
      r.status = RootStatus::kNotBracketed;
      s.step = Step::kDone;
    } else if (r.f_low == 0 || r.f_high == 0 || tol(r.low, r.high)) {
      s.step = Step::kDone;  // as Boost: an end that prices exactly is the root
      if (r.f_low == 0)
        r.high = r.low;
      else if (r.f_high == 0)
        r.low = r.high;
      r.root = std::fabs(r.f_low) <= std::fabs(r.f_high) ? r.low : r.high;
    } else if ((r.f_low > 0) == (r.f_high > 0)) {
      r.status = RootStatus::kNotBracketed;
      s.step = Step::kDone;
    } else if (max_evaluations <= 0) {
      r.status = RootStatus::kMaxEvaluations;
      s.step = Step::kDone;
    } else {
      active.push_back(static_cast<int64_t>(i));
    }
  }

  std::vector<double> points, values;
  std::vector<char> done;
  std::vector<int64_t> still;
  int32_t rounds = 0;
  while (!active.empty()) {
    ++rounds;
    points.resize(active.size());
    parallel_for(active.size(), threads, [&](size_t begin, size_t end) {
      for (size_t k = begin; k < end; ++k) {
        State& s = states[active[k]];
        const double c = step_point(s);
        // A dry run of bracket() on copies finds the point it will evaluate.
        double a = s.a, b = s.b, fa = s.fa, fb = s.fb, d = s.d, fd = s.fd;
        bd::bracket(Recorder{&s.proposed}, a, b, c, fa, fb, d, fd);
        points[k] = s.proposed;
        s.proposed = c;  // bracket() is handed the unadjusted point again below
      }
    });
    values.assign(active.size(), std::numeric_limits<double>::quiet_NaN());
    f_batch(points, active, values);

    done.assign(active.size(), 0);
    parallel_for(active.size(), threads, [&](size_t begin, size_t end) {
      for (size_t k = begin; k < end; ++k) {
        const int64_t i = active[k];
        State& s = states[i];
        RootRow& r = rows[i];
        ++r.evaluations;
        if (!std::isfinite(values[k])) {
          r.status = RootStatus::kEvaluationFailed;
          s.step = Step::kDone;
        } else {
          bd::bracket(Replay{values[k]}, s.a, s.b, s.proposed, s.fa, s.fb, s.d, s.fd);
          --s.count;
          const bool close = std::fmin(std::fabs(s.fa), std::fabs(s.fb)) <= r.f_tolerance;
          const bool stop = s.count == 0 || s.fa == 0 || close || tol(s.a, s.b);
          switch (s.step) {
            case Step::kSecant: s.step = stop ? Step::kDone : Step::kQuadratic; break;
            case Step::kQuadratic:
            case Step::kBisect: s.step = stop ? Step::kDone : Step::kCubic1; break;
            case Step::kCubic1: s.step = stop ? Step::kDone : Step::kCubic2; break;
            case Step::kCubic2: s.step = stop ? Step::kDone : Step::kDoubleSecant; break;
            case Step::kDoubleSecant:
              s.step = stop ? Step::kDone
                            : ((s.b - s.a) < kMu * (s.b0 - s.a0) ? Step::kCubic1 : Step::kBisect);
              break;
            case Step::kDone: break;
          }
          if (s.step == Step::kDone && s.count == 0 && !(s.fa == 0 || close || tol(s.a, s.b)))
            r.status = RootStatus::kMaxEvaluations;
        }
        if (s.step == Step::kDone) {
          if (s.fa == 0)
            s.b = s.a;
          else if (s.fb == 0)
            s.a = s.b;
          r.low = s.a;
          r.high = s.b;
          r.f_low = s.fa;
          r.f_high = s.fb;
          r.root = std::fabs(s.fa) <= std::fabs(s.fb) ? s.a : s.b;
          done[k] = 1;
        }
      }
    });
    still.clear();
    for (size_t k = 0; k < active.size(); ++k)
      if (!done[k]) still.push_back(active[k]);
    active.swap(still);
  }
  return rounds;
}

}  // namespace zelt_risk
