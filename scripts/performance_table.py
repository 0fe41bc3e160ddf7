#!/usr/bin/env python3
"""Writes docs/performance.md from the JSON of several zelt_bench processes.

Each row pairs a zelt benchmark with the QuantLib benchmark that prices the same contract in
the same binary. Per process, a benchmark's time is the median CPU time of its repetitions
(interleaved at random with every other benchmark's); the table quotes the median of those
over the processes, and the ratio is the median of the per-process ratios, so both sides of a
ratio always come from the same run. Rows whose benchmarks did not run are listed as missing.

usage: performance_table.py OUTPUT.md COMMAND MACHINE_FILE RUN.json...
       performance_table.py --names | --worst-case-names
"""
import json
import os
import statistics
import sys

# (family, product, zelt benchmark, QuantLib benchmark, QuantLib engine, note when slower)
# and, where the table also times QuantLib with its set-up in the loop, that benchmark's name
# in SET_UP below.
PAIRS = [
    ("Black-Scholes", "European call, price and five Greeks", "BM_ZeltBlackScholes",
     "BM_QuantLibAnalyticEuropeanReprice", "AnalyticEuropeanEngine", ""),
    ("Exotics", "down-and-out call", "BM_ZeltBarrier/8", "BM_QuantLibBarrier",
     "AnalyticBarrierEngine", ""),
    ("Exotics", "call on a call (compound)", "BM_ZeltCompound", "BM_QuantLibCompound",
     "AnalyticCompoundOptionEngine", ""),
    ("Exotics", "floating-strike lookback call", "BM_ZeltLookback", "BM_QuantLibLookback",
     "AnalyticContinuousFloatingLookbackEngine", ""),
    ("Exotics", "arithmetic average-price call", "BM_ZeltAverage", "BM_QuantLibAverage",
     "TurnbullWakemanAsianEngine", ""),
    ("Exotics", "simple chooser", "BM_ZeltChooser", "BM_QuantLibChooser",
     "AnalyticSimpleChooserEngine", ""),
    ("Exotics", "cash-or-nothing call", "BM_ZeltBinary/0", "BM_QuantLibBinary",
     "AnalyticEuropeanEngine (cash-or-nothing payoff)", ""),
    ("Equity tree", "American put, CRR, 100 steps", "BM_TreeEquityOpt_AmericanPut/100",
     "BM_QuantLib_CoxRossRubinstein_AmericanPut/100", "BinomialVanillaEngine<CoxRossRubinstein>",
     ""),
    ("Equity tree", "American put, CRR, 1,000 steps", "BM_TreeEquityOpt_AmericanPut/1000",
     "BM_QuantLib_CoxRossRubinstein_AmericanPut/1000",
     "BinomialVanillaEngine<CoxRossRubinstein>", ""),
    ("Equity tree", "American put, CRR, 10,000 steps", "BM_TreeEquityOpt_AmericanPut/10000",
     "BM_QuantLib_CoxRossRubinstein_AmericanPut/10000",
     "BinomialVanillaEngine<CoxRossRubinstein>", ""),
    ("Black", "cap", "BM_ZeltBlackCap", "BM_QuantLibBlackCapReprice", "BlackCapFloorEngine", ""),
    ("Black", "swap option", "BM_ZeltBlackSwapOption", "BM_QuantLibBlackSwaptionReprice",
     "BlackSwaptionEngine", ""),
    ("Vorlex", "option on a zero-coupon bond", "BM_Peer_VorlexZeroBondOption",
     "BM_Peer_QuantLib_HullWhiteDiscountBondOption", "HullWhite::discountBondOption",
     "QuantLib's figure is the bare closed form on a model built once. zelt's stateless call "
     "also makes the fixed parts timed above (the clock read, which faketime turns from about "
     "4 ns into about 37 ns, and the curve's host-array reads into a new list), and runs "
     "Jamshidian's Newton search for the critical rate: four passes, each an exp and a "
     "division waiting on the one before. The search stays for one payment too, and none of "
     "the 13 exp of a call is merged or dropped, because the price's last digits depend on "
     "each of them; of the bond's schedule only its last payment is formed (the zero coupons "
     "pay nothing). In the profile (perf, this benchmark): exp 23 %, the host-array reads and "
     "the curve list 20 % (the host's element calls half of it), faketime's clock 11 %, the "
     "search's own steps 9 %, log and N(x) 8 %, the payment's factors 6 %, interpolation 5 %, "
     "the dates and the checks 6 %. Without faketime the ratio is about 1.2 (306 against "
     "248 ns in one pair of runs)."),
    ("Vorlex", "swap option (Jamshidian)", "BM_ZeltVorlexSwapOption",
     "BM_QuantLibJamshidianSwaption", "JamshidianSwaptionEngine (Hull-White)", ""),
    ("Vorlex", "cap", "BM_ZeltVorlexCap", "BM_QuantLibAnalyticCap",
     "AnalyticCapFloorEngine (Hull-White)", ""),
    ("Short-rate tree", "European bond option, 100 steps", "BM_TreeBondOptionEuropean/100",
     "BM_QuantLibTreeCallableBond/100", "TreeCallableFixedRateBondEngine (Hull-White)", ""),
    ("Short-rate tree", "European bond option, 1,000 steps", "BM_TreeBondOptionEuropean/1000",
     "BM_QuantLibTreeCallableBond/1000", "TreeCallableFixedRateBondEngine (Hull-White)", ""),
    ("Short-rate tree", "swap option, 12 steps a year", "BM_TreeSwapOption/12",
     "BM_QuantLibTreeSwaption/12", "TreeSwaptionEngine (Hull-White)", ""),
    ("Short-rate tree", "swap option, 50 steps a year", "BM_TreeSwapOption/50",
     "BM_QuantLibTreeSwaption/50", "TreeSwaptionEngine (Hull-White)", ""),
    ("Short-rate tree", "cap", "BM_TreeCap", "BM_QuantLibTreeCap", "TreeCapFloorEngine (Hull-White)",
     ""),
]

# QuantLib re-pricing a built object -> the same with its set-up (curve, model, instrument,
# engine) inside the loop, as a stateless call has it.
SET_UP = {
    "BM_QuantLibBlackCapReprice": "BM_QuantLibBlackCapWithSetUp",
    "BM_Peer_QuantLib_HullWhiteDiscountBondOption":
        "BM_Peer_QuantLib_HullWhiteDiscountBondOptionWithSetUp",
    "BM_QuantLibTreeCallableBond/100": "BM_QuantLibTreeCallableBondWithSetUp/100",
    "BM_QuantLibTreeCallableBond/1000": "BM_QuantLibTreeCallableBondWithSetUp/1000",
    "BM_QuantLibTreeSwaption/12": "BM_QuantLibTreeSwaptionWithSetUp/12",
    "BM_QuantLibTreeSwaption/50": "BM_QuantLibTreeSwaptionWithSetUp/50",
    "BM_QuantLibTreeCap": "BM_QuantLibTreeCapWithSetUp",
}

# zelt beside a hand-written loop doing the same work and giving the same price
# (family, product, zelt benchmark, floor benchmark, what the floor is).
FLOORS = [
    ("Black-Scholes", "European call, price and five Greeks", "BM_ZeltBlackScholes",
     "BM_FloorHandWritten", "the same N(x) and operations inline, no host arrays"),
    ("Equity tree", "American put, CRR, 1,000 steps", "BM_TreeEquityOpt_AmericanPut/1000",
     "BM_CrrFloorWithGreeks_AmericanPut/1000",
     "the same tree and Greeks bit for bit, the payoff formed once, the row loop on the same "
     "instruction set as the library's (the machine's widest)"),
    ("Short-rate tree", "European bond option, 100 steps", "BM_TreeBondOptionEuropean/100",
     "BM_ExpBoundFloor_TreeBondOption/100",
     "the exp-bound floor: as many exp calls as one zelt call makes (counted by "
     "`zelt_tree_exp_count`), independent, nothing else"),
    ("Short-rate tree", "European bond option, 1,000 steps", "BM_TreeBondOptionEuropean/1000",
     "BM_ExpBoundFloor_TreeBondOption/1000",
     "the exp-bound floor: as many exp calls as one zelt call makes (counted by "
     "`zelt_tree_exp_count`), independent, nothing else"),
]

# The same algorithm written again, not a floor: how the library's structure compares with a
# plain rewrite (family, product, zelt benchmark, rewrite benchmark, what the rewrite is).
REWRITES = [
    ("Short-rate tree", "European bond option, 100 steps", "BM_TreeBondOptionEuropean/100",
     "BM_HandWrittenShortRateTree/100",
     "the same Newton fit, branching and expiry valuation, 32 bytes a node, buffers kept "
     "between calls; price within 0.15 % (payments every 182.5 days, not calendar dates)"),
    ("Short-rate tree", "European bond option, 1,000 steps", "BM_TreeBondOptionEuropean/1000",
     "BM_HandWrittenShortRateTree/1000",
     "the same Newton fit, branching and expiry valuation, 32 bytes a node, buffers kept "
     "between calls; price within 0.15 % (payments every 182.5 days, not calendar dates)"),
]

# The slowest single calls the exports accept, at their work bounds (family, call, benchmark).
WORST = [
    ("Equity tree", "American put at the 100,000-step bound",
     "BM_TreeEquityOpt_AmericanPut/100000/iterations:1"),
    ("Short-rate tree", "233-year monthly cap, identity model, at the node-maturity bound",
     "BM_WorstCase_TreeCapMonthly233Years/iterations:1"),
]

# Parts of a zelt call timed alone in the same run, which no pricing change removes
# (zelt benchmark, part benchmark, what the part is).
PARTS = [
    ("BM_Peer_VorlexZeroBondOption", "BM_Peer_VorlexPart_ClockRead",
     "the clock read (the coarse real-time clock, here faketime's, which pins the date; about "
     "4 ns without it)"),
    ("BM_Peer_VorlexZeroBondOption", "BM_Peer_VorlexPart_CurveElementReads",
     "the six-point curve's host-array reads (two bounds, twelve element calls)"),
]

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def benchmark_names():
    return sorted({p[2] for p in PAIRS} | {p[3] for p in PAIRS} | set(SET_UP.values())
                  | {f[2] for f in FLOORS + REWRITES} | {f[3] for f in FLOORS + REWRITES}
                  | {p[1] for p in PARTS})


def worst_case_names():
    return [w[2] for w in WORST]


def per_process_medians(run):
    """name -> median CPU time in ns of the run's repetitions."""
    times = {}
    for b in run.get("benchmarks", []):
        if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
            continue
        times.setdefault(b["run_name"] if "run_name" in b else b["name"], []).append(
            b["cpu_time"] * UNIT_NS[b.get("time_unit", "ns")])
    return {name: statistics.median(v) for name, v in times.items()}


def show_time(ns):
    if ns >= 1e9:
        return f"{ns / 1e9:.3g} s"
    if ns >= 1e6:
        return f"{ns / 1e6:.3g} ms"
    if ns >= 1e3:
        return f"{ns / 1e3:.3g} µs"
    return f"{ns:.3g} ns"


def main():
    out_path, command, machine_path = sys.argv[1:4]
    runs = []
    for path in sys.argv[4:]:
        with open(path) as f:
            runs.append(per_process_medians(json.load(f)))
    with open(machine_path) as f:
        machine = f.read().strip()

    rows, missing, slower = [], [], []
    for family, product, zelt, peer, engine, note in PAIRS:
        z = [r[zelt] for r in runs if zelt in r]
        q = [r[peer] for r in runs if peer in r]
        ratios = [r[zelt] / r[peer] for r in runs if zelt in r and peer in r and r[peer] > 0]
        if not ratios:
            missing.append((family, product, zelt if not z else None, peer if not q else None))
            continue
        ratio = statistics.median(ratios)
        spread = f"{min(ratios):.2f}–{max(ratios):.2f}"
        setup = SET_UP.get(peer)
        setup_ratios = [r[zelt] / r[setup] for r in runs
                        if setup and zelt in r and setup in r and r[setup] > 0]
        if setup_ratios:
            qs = statistics.median([r[setup] for r in runs if setup in r])
            setup_cells = (f"{show_time(qs)} | **{statistics.median(setup_ratios):.2f}** "
                           f"({min(setup_ratios):.2f}–{max(setup_ratios):.2f})")
        else:
            setup_cells = "— | —"
        rows.append(f"| {family} | {product} | `{zelt}` | {show_time(statistics.median(z))} | "
                    f"{engine}, `{peer}` | {show_time(statistics.median(q))} | "
                    f"**{ratio:.2f}** ({spread}) | {setup_cells} |")
        if ratio > 1.0:
            slower.append(f"- {family}, {product} ({ratio:.2f}): "
                          f"{note or 'cause not yet analysed.'}")

    lines = [
        "# Performance against QuantLib",
        "",
        "zelt's exports as a host calls them (by name through the C interface, tables read from",
        "host arrays, today read from the clock, pinned to QuantLib's evaluation date 2024-03-15",
        "through faketime, whose clock read costs each zelt call about 0.04 µs against 4 ns",
        "without it: `BM_Peer_VorlexPart_ClockRead`), against the QuantLib",
        "engine that prices the same contract, linked into the same benchmark binary",
        "(`zelt_bench`), one process pinned to one core. Time is CPU time per call. Each process",
        "runs every benchmark's repetitions interleaved at random; the times are the medians over",
        "the processes of each process's median, and the ratio is the median of the per-process",
        "ratios (both sides from the same run; the range over the processes in brackets). A ratio",
        "below 1 means zelt is faster. QuantLib's trees run with `OMP_NUM_THREADS=1`.",
        "",
        "QuantLib is timed twice: re-pricing objects built once (its best case: `recalculate()`",
        "or a quote bumped, which for the trees still rebuilds the lattice) and with its set-up",
        "(curve, model, schedule, instrument, engine) inside the loop. zelt's call is stateless:",
        "every call reads the arrays, lays out the schedule and builds and fits its tree.",
        "",
        "Equal work, where the two sides differ in layout:",
        "",
        "- Black swap option: 5 annual fixed payments on both sides.",
        "- Tree bond option: the same number of steps, but QuantLib's span the bond's 10 years",
        "  and it rolls the bond back through them, where zelt's span the 1-year option and the",
        "  bond is valued at the expiry nodes by the closed form; zelt's step is 10 times shorter.",
        "- Tree swap option at n steps a year: both have n steps before the expiry (QuantLib",
        "  6n over the swap's 6 years, zelt 40 more of at most 45.625 days after the expiry).",
        "- Tree cap: 98 steps over the 5 years on both sides.",
        "- Vorlex zero-bond option: QuantLib's figure is the bare closed form on a model built",
        "  once (or with the curve and model built in the loop); zelt's call reads the curve,",
        "  the clock and lays out the bond schedule.",
        "",
        "Regenerate with:",
        "",
        f"    {command}",
        "",
        "The sections after the memory of the short-rate tree are measured by their own "
        "commands, given in each, and carried over word for word when the file is regenerated.",
        "",
        "## Machine",
        "",
        machine,
        "",
        "## Results",
        "",
        "| family | product | zelt benchmark | zelt | QuantLib engine, benchmark | QuantLib, "
        "built objects re-priced | zelt / QuantLib | QuantLib with set-up | zelt / QuantLib "
        "with set-up |",
        "|---|---|---|---:|---|---:|---:|---:|---:|",
    ]
    lines += rows or ["| — | no pair ran | | | | | | | |"]
    def floor_table(pairs):
        table = []
        for family, product, zelt, floor, what in pairs:
            ratios = [r[zelt] / r[floor] for r in runs if zelt in r and floor in r and r[floor] > 0]
            if not ratios:
                continue
            table.append(
                f"| {family} | {product} | `{zelt}` | "
                f"{show_time(statistics.median([r[zelt] for r in runs if zelt in r]))} | `{floor}`: "
                f"{what} | {show_time(statistics.median([r[floor] for r in runs if floor in r]))} | "
                f"**{statistics.median(ratios):.2f}** ({min(ratios):.2f}–{max(ratios):.2f}) |")
        return table
    floor_rows = floor_table(FLOORS)
    if floor_rows:
        lines += ["", "## Against hand-written floors", "",
                  "The least work the same result needs, written as plain loops in the same run "
                  "(the same process and core): what the library's structure costs. The "
                  "Black-Scholes and CRR floors give the same results; the short-rate tree's is "
                  "bound by its exp calls alone.", "",
                  "| family | product | zelt benchmark | zelt | floor | floor time | "
                  "zelt / floor |", "|---|---|---|---:|---|---:|---:|"] + floor_rows
    rewrite_rows = floor_table(REWRITES)
    if rewrite_rows:
        lines += ["", "## Against a rewrite", "",
                  "The same algorithm written again as one plain function, with the shortcuts a "
                  "fixed contract allows: not a floor (it can be slower than zelt for reasons of "
                  "its own layout), a check that the library's structure costs little.", "",
                  "| family | product | zelt benchmark | zelt | rewrite | rewrite time | "
                  "zelt / rewrite |", "|---|---|---|---:|---|---:|---:|"] + rewrite_rows
    part_rows = []
    for zelt, part, what in PARTS:
        shares = [r[part] / r[zelt] for r in runs if zelt in r and part in r and r[zelt] > 0]
        if shares:
            part_rows.append(
                f"| `{zelt}` | `{part}`: {what} | "
                f"{show_time(statistics.median([r[part] for r in runs if part in r]))} | "
                f"**{statistics.median(shares):.2f}** ({min(shares):.2f}–{max(shares):.2f}) |")
    if part_rows:
        lines += ["", "## Fixed parts of a call", "",
                  "Work a stateless call does that the peer's built model does not, timed alone "
                  "in the same run.", "", "| zelt benchmark | part | part time | part / zelt |",
                  "|---|---|---:|---:|"] + part_rows
    lines += ["", "## Where zelt is slower", ""]
    lines += slower or ["Nowhere in this run."]
    worst = []
    for family, call, name in WORST:
        t = [r[name] for r in runs if name in r]
        if t:
            worst.append(f"| {family} | {call} | `{name}` | {show_time(statistics.median(t))} |")
    if worst:
        lines += ["", "## The slowest single calls", "",
                  "What one call costs at an export's work bounds (beyond them it is refused with",
                  "-9): the largest legitimate calls the fuzzer and a sweep of step counts, long",
                  "maturities and models found. One iteration per process, median over the",
                  "processes.", "",
                  "| family | call | benchmark | time |", "|---|---|---|---:|"] + worst
    memory_path = os.environ.get("ZELT_PERF_MEMORY")
    if memory_path and os.path.exists(memory_path):
        with open(memory_path) as f:
            rows_m = [line.split() for line in f if len(line.split()) == 4]
        if rows_m:
            lines += ["", "## Memory of the short-rate tree", "",
                      "Peak resident set of one process making one `ZQ_TreeBondOption` call (a "
                      "1-year European", "call on a 10-year bond, `bench/short_rate_tree_memory.cpp`"
                      ", measured with `/usr/bin/time`),", "the process's own few megabytes "
                      "included. A node holds one double; a tree keeps its branches (24 bytes a node) while",
                      "they fit in 64 MB and forms them again beyond (`tree/short_rate_tree.h`).",
                      "", "| steps | model | status | peak memory |", "|---:|---:|---:|---:|"]
            for steps, model, status, kb in rows_m:
                lines.append(f"| {int(steps):,} | {model} | {status} | {int(kb) / 1024:.1f} MB |")
    if missing:
        lines += ["", "## Not measured", "",
                  "Pairs whose benchmarks were not in this `zelt_bench`:", ""]
        for family, product, z, q in missing:
            absent = ", ".join(f"`{n}`" for n in (z, q) if n)
            lines.append(f"- {family}, {product}: {absent} missing")
    lines += kept_sections(out_path)
    with open(out_path, "w") as f:
        f.write("\n".join(lines) + "\n")


# Sections measured by other benchmarks (each names its command) that this generator does not
# run: carried over from the existing file word for word, in this order.
KEPT = ["The equity tree by instruction set", "The short-rate tree at equal accuracy",
        "Per core against Python", "The book", "Implied volatility"]


def kept_sections(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        text = f.read().split("\n")
    sections, heading = {}, None
    for line in text:
        if line.startswith("## "):
            heading = line[3:].strip()
            sections[heading] = [] if heading in KEPT else None
        if heading is not None and sections.get(heading) is not None:
            sections[heading].append(line)
    out = []
    for name in KEPT:
        if sections.get(name):
            body = sections[name]
            while body and not body[-1].strip():
                body = body[:-1]
            out += [""] + body
    return out


if __name__ == "__main__":
    if len(sys.argv) == 2 and sys.argv[1] == "--names":
        print("\n".join(benchmark_names()))
    elif len(sys.argv) == 2 and sys.argv[1] == "--worst-case-names":
        print("\n".join(worst_case_names()))
    else:
        main()
