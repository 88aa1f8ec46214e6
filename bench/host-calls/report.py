#!/usr/bin/env python3
"""Turns the benchmark's lines into a table: each case's median and p99 in ms
and its ratio to the floor measured in the same run."""
import json
import sys

PAIRS = (("path_join", "floor_small"), ("read_text_file_1k", "floor_1k"), ("floor_1k_worker_hop", "floor_1k_again"),
         ("read_text_file_10m", "floor_10m"))

for line in sys.stdin:
    kind, _, rest = line.strip().partition(" ")
    if kind == "LATENCY":
        r = json.loads(rest)
        print(f"{'case':22} {'median ms':>10} {'p99 ms':>10} {'mean ms':>10} {'median/floor':>13} {'p99/floor':>10}")
        for case, floor in PAIRS:
            for name in (floor, case):
                m, p, a = r[name]["median"], r[name]["p99"], r[name]["mean"]
                ratio = ""
                if name != floor:
                    ratio = f"{m / max(r[floor]['median'], 1e-3):13.2f} {p / max(r[floor]['p99'], 1e-3):10.2f}"
                print(f"{name:22} {m:10.3f} {p:10.3f} {a:10.3f} {ratio}")
    elif kind == "FRAMES":
        r = json.loads(rest)
        print(f"read of {r['bytes'] / 1048576:.0f} MiB (the cap): {r['elapsed_ms']} ms, {r['frames']} page frames, "
              f"longest frame gap {r['longest_frame_gap_ms']} ms")
    elif kind == "GUI":
        print(f"longest GUI-thread gap during that read: {rest} ms (goal under 50)")
    else:
        print(line, end="")
