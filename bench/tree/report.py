#!/usr/bin/env python3
"""Turns the benchmark's line into a table: the round trips of the tree's two
host calls against the floor, and the whole tree against its 1,681 calls."""
import json
import sys

CALLS = 1681
LISTINGS = 41
JOINS = 1640

for line in sys.stdin:
    kind, _, rest = line.strip().partition(" ")
    if kind != "TREE":
        print(line, end="")
        continue
    r = json.loads(rest)
    print(f"{'call':22} {'median ms':>10} {'floor ms':>10} {'ratio':>7}")
    for name, floor in (("path_join", "floor_join"), ("read_dir", "floor_read_dir")):
        print(f"{name:22} {r[name]:10.3f} {r[floor]:10.3f} {r[name] / max(r[floor], 1e-3):7.2f}")
    floor_tree = LISTINGS * r["floor_read_dir"] + JOINS * r["floor_join"]
    calls_tree = LISTINGS * r["read_dir"] + JOINS * r["path_join"]
    print(f"\nfolder tree of 40 x 40 entries ({CALLS} calls, medians of {r['builds']} builds):")
    print(f"  last row in the page     {r['tree_rows_ms']:8.1f} ms  (slowest {r['tree_rows_max_ms']:.1f} ms)")
    print(f"  next frame after it      {r['tree_frame_ms']:8.1f} ms")
    print(f"  per call                 {r['tree_rows_ms'] / CALLS:8.3f} ms")
    print(f"  the calls alone, in turn {r['replay_ms']:8.1f} ms  ({r['replay_ms'] / CALLS:.3f} ms per call)")
    print(f"  floor for the same calls {floor_tree:8.1f} ms  ({floor_tree / CALLS:.3f} ms per call)")
    print(f"  sum of median round trips {calls_tree:7.1f} ms")
    print(f"  tree per call / floor per call: {r['tree_rows_ms'] / floor_tree:.2f}")
