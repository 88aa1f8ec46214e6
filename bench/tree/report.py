#!/usr/bin/env python3
"""Turns the benchmark's line into a table: the round trips of the tree's two
host calls against the floor, and the whole tree against the same 1,681 calls
replayed on the bare scheme."""
import json
import sys

CALLS = 1681

for line in sys.stdin:
    kind, _, rest = line.strip().partition(" ")
    if kind != "TREE":
        print(line, end="")
        continue
    r = json.loads(rest)
    print(f"{'call':22} {'median ms':>10} {'floor ms':>10} {'ratio':>7}")
    for name, floor in (("path_join", "floor_join"), ("read_dir", "floor_read_dir")):
        print(f"{name:22} {r[name]:10.3f} {r[floor]:10.3f} {r[name] / max(r[floor], 1e-3):7.2f}")
    print(f"\nfolder tree of 40 x 40 entries ({CALLS} calls one after another, medians of {r['builds']} rounds):")
    print(f"  last row in the page        {r['tree_rows_ms']:8.1f} ms  (slowest {r['tree_rows_max_ms']:.1f} ms)")
    print(f"  next frame after it         {r['tree_frame_ms']:8.1f} ms")
    print(f"  the calls through the bridge {r['replay_ms']:7.1f} ms  ({r['replay_ms'] / CALLS:.3f} ms per call)")
    print(f"  the calls on the bare scheme {r['floor_replay_ms']:7.1f} ms  ({r['floor_replay_ms'] / CALLS:.3f} ms per call)")
    print(f"  tree / floor replay, per round: {r['tree_over_floor']:.2f}   bridge replay / floor replay: {r['replay_over_floor']:.2f}")
