#!/usr/bin/env python3
"""Prints the ratios of a benchmark run against the baselines measured in that same run.

Usage: bench/ratios.py RUN.json [--before EARLIER.json] (Google Benchmark's JSON output). Where a
benchmark was repeated, its median counts. Benchmarks this script knows no ratio for are left
out. With --before, the simulator's figures are also set against an earlier run of the same
benchmark (another build, the same load stated beside it)."""
import json
import re
import sys

ALLOWANCE_MIB = 64  # peak goal: 1.5 times the reply plus 64 MiB
PEERS = {0: "orvane-sim", 1: "replay peer"}


def runs(path):
    """(base name, args tuple) -> the benchmark's entry (the median of repetitions)."""
    with open(path) as f:
        data = json.load(f)
    found = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        parts = b["run_name"].split("/")
        args = tuple(int(p) for p in parts[1:] if re.fullmatch(r"\d+", p))
        base = "/".join(p for p in parts if not re.fullmatch(r"\d+", p) and ":" not in p
                        and p not in ("real_time", "manual_time"))
        found[(base, args)] = b
    return found


def ratio(a, b):
    return a / b if b else float("nan")


def session(found):
    ways = sorted({base for base, _ in found if base.startswith(("BM_tCall", "BM_Broker"))})
    print("reply reads against a raw read of the same bytes from the same peer "
          "(goals: throughput >= 0.9, CPU <= 2)")
    print(f"{'way':34} {'MB':>4} {'peer':12} {'throughput':>10} {'CPU':>6}")
    for (base, args), b in sorted(found.items()):
        if base not in ways or len(args) != 2:
            continue
        raw = found.get(("BM_RawSocketRead", args))
        if raw is None:
            continue
        print(f"{base:34} {args[0]:>4} {PEERS[args[1]]:12} "
              f"{ratio(b['bytes_per_second'], raw['bytes_per_second']):10.2f} "
              f"{ratio(b['cpu_time'], raw['cpu_time']):6.2f}")
    for (base, args), raw in sorted(found.items()):
        if base == "BM_RawSocketRead" and len(args) == 2:
            print(f"raw read, {args[0]} MB from the {PEERS[args[1]]}: "
                  f"{raw['bytes_per_second'] / 1e9:.2f} GB/s")
    print("resident peak of a process doing one read, against 1.5 times the reply + 64 MiB "
          "(goal <= 1)")
    for (base, args), b in sorted(found.items()):
        if base.startswith("BM_PeakResident"):
            print(f"{base:34} {args[0]:>4} {b['peak_rss_per_allowance']:6.2f}")


def display(found):
    print("Display to the painted grid against a raw read of the same reply from the same peer "
          "(goals on the replay peer: wall <= 1.2, process CPU <= 6)")
    for (base, args), b in sorted(found.items()):
        if base != "BM_DisplayFilledAndPainted":
            continue
        raw = found.get(("BM_RawSocketRead", args))
        if raw is None:
            continue
        print(f"{PEERS[args[0]]:12} wall {ratio(b['real_time'], raw['real_time']):.2f}, "
              f"CPU {ratio(b['process_cpu_ms'], raw['process_cpu_ms']):.2f}")


def sorts(found):
    """BM_SortX against BM_StableSortX of the same rows (the detail display's sorts)."""
    pairs = [(base, args, b, found.get(("BM_StableSort" + base[len("BM_Sort"):], args)))
             for (base, args), b in sorted(found.items()) if base.startswith("BM_Sort")]
    pairs = [p for p in pairs if p[3] is not None]
    if not pairs:
        return
    print("sorts against std::stable_sort of the same keys (goal <= 1.2; CPU of the measuring "
          "thread, wall beside it)")
    for base, args, b, stable in pairs:
        print(f"{base[len('BM_Sort'):]:20} {args[0]:>8} rows  "
              f"CPU {ratio(b['cpu_time'], stable['cpu_time']):.2f}  "
              f"wall {ratio(b['real_time'], stable['real_time']):.2f}")


def csv(found):
    """SaveToCSV against cp of its file, where neither takes arguments."""
    ours = found.get(("BM_SaveToCSV", ()))
    cp = found.get(("BM_CopyFileOfCsvSize", ()))
    if ours is None or cp is None:
        return
    print(f"SaveToCSV against cp (goal <= 1.5): wall {ratio(ours['real_time'], cp['real_time']):.2f}"
          f"; CPU of every thread {ours['process_cpu_ms']:.1f} ms against cp's "
          f"{cp['child_cpu_ms']:.1f} ms, wall {ours['real_time']:.1f} against "
          f"{cp['real_time']:.1f} ms")


def row_filter(found):
    key = found.get(("BM_FilterKeystroke", ()))
    scan = found.get(("BM_PlainScanOfTheFoldedText", ()))
    if key is None or scan is None:
        return
    print("filter keystroke at 100,000 rows against a plain scan of the same folded text "
          "(goal: under 30 ms a keystroke)")
    print(f"keystroke {key['real_time']:.2f} ms, plain scan {scan['real_time']:.2f} ms, "
          f"ratio {ratio(key['real_time'], scan['real_time']):.2f}")
    first = found.get(("BM_FilterFirstKeystroke", ()))
    if first is not None:
        print(f"first keystroke after a load (every row folded then): {first['real_time']:.2f} ms")


def named(found, name):
    """The entry of the benchmark without arguments of that name, or None."""
    return found.get((name, ()))


def simulator(found, before):
    calls = named(found, "BM_SmallCalls")
    stream = named(found, "BM_OrderStream")
    raw = named(found, "BM_OrderStreamRawSend")
    if calls:
        print(f"small calls, 8 clients: {calls['calls_per_second']:.0f} calls/s, server CPU "
              f"{calls['server_cpu_us_per_call']:.1f} us a call")
    if stream:
        print(f"order stream: {stream['bytes_per_second'] / 1e6:.0f} MB/s, wall "
              f"{stream['real_time']:.0f} ms, server CPU {stream['server_cpu_ms']:.0f} ms")
        if raw:
            print(f"order stream against a raw send of the same bytes: throughput "
                  f"{ratio(stream['bytes_per_second'], raw['bytes_per_second']):.2f}")
    if not before:
        return
    old_calls = named(before, "BM_SmallCalls")
    old_stream = named(before, "BM_OrderStream")
    if calls and old_calls:
        print(f"small calls against before (goal >= 2): calls/s "
              f"{ratio(calls['calls_per_second'], old_calls['calls_per_second']):.2f}, server CPU "
              f"a call {ratio(calls['server_cpu_us_per_call'], old_calls['server_cpu_us_per_call']):.2f}")
    if stream and old_stream:
        print(f"order stream against before (goal >= 2): throughput "
              f"{ratio(stream['bytes_per_second'], old_stream['bytes_per_second']):.2f}, server CPU "
              f"{ratio(stream['server_cpu_ms'], old_stream['server_cpu_ms']):.2f}")


def main():
    found = runs(sys.argv[1])
    before = runs(sys.argv[sys.argv.index("--before") + 1]) if "--before" in sys.argv else None
    names = {base for base, _ in found}
    if any(n.startswith("BM_SmallCalls") for n in names):
        simulator(found, before)
    sorts(found)
    csv(found)
    row_filter(found)
    if "BM_DisplayFilledAndPainted" in names:
        display(found)
    elif any(n.startswith(("BM_Broker", "BM_PeakResident")) for n in names):
        session(found)


if __name__ == "__main__":
    main()
