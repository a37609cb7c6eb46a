#!/usr/bin/env python3
"""Re-writes JSON texts with Python's json module, the reference for the two written forms.

Reads one JSON text per line on standard input; writes, for each, its compact form and its
indented form, each followed by a NUL byte. With --sort, object keys are sorted.
"""
import json
import sys

sort = "--sort" in sys.argv[1:]
out = sys.stdout.buffer
for line in sys.stdin.buffer.read().split(b"\n"):
    if not line:
        continue
    value = json.loads(line.decode("utf-8"))
    compact = json.dumps(value, ensure_ascii=False, separators=(",", ":"), sort_keys=sort)
    indented = json.dumps(value, ensure_ascii=False, indent=2, sort_keys=sort)
    out.write(compact.encode("utf-8") + b"\0" + indented.encode("utf-8") + b"\0")
