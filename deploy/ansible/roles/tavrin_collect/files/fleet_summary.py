#!/usr/bin/env python3
"""Verifies every fetched item folder of a case on the controller and prints one table of every
host: host, files, failures, bytes, verify result, and what happened to the host. Writes the same
rows as JSON. Exit status 0 when every host was collected and verifies, 1 otherwise."""
import argparse
import csv
import json
import subprocess
import sys


def report_bytes(report):
    """The sum of the report's Size column: the bytes the host's files held."""
    with open(report, newline="", encoding="utf-8", errors="replace") as f:
        return sum(int(row["Size"]) for row in csv.DictReader(f) if row.get("Size", "").isdigit())


def verify(cli, workdir, case, host):
    done = subprocess.run([cli, "verify", "--case", case, "--item", host, "--workdir", workdir,
                           "--json"], capture_output=True, text=True, check=False)
    try:
        return json.loads(done.stdout)
    except json.JSONDecodeError:
        return {"status": 2, "error": (done.stderr or done.stdout).strip() or "no answer"}


def verify_text(result):
    if result["status"] == 0:
        return "ok"
    if result["status"] == 2:
        return "not checked: " + result.get("error", "")
    counts = result.get("problem_counts", {})
    return "problems: " + ", ".join(f"{kind} {n}" for kind, n in counts.items() if n)


def row_for(entry, args):
    host, result, failure = entry["host"], entry["result"], entry["failure"]
    row = {"host": host, "files": None, "failures": None, "bytes": None, "verify": "",
           "state": ""}
    if not result:
        row["state"] = "failed: " + " ".join(failure.split()) if failure else "unreachable"
        row["verify"] = "not collected"
        return row
    row["files"] = result.get("files_read")
    row["failures"] = result.get("files_failed")
    row["state"] = "collected" if result.get("collected_now") else "held already (not collected again)"
    checked = verify(args.cli, args.workdir, args.case, host)
    row["verify"] = verify_text(checked)
    row["verify_status"] = checked["status"]
    if checked.get("report"):
        row["bytes"] = report_bytes(checked["report"])
    if failure:
        row["state"] += "; then failed: " + " ".join(failure.split())
    return row


def table(rows):
    heads = ["host", "files", "failures", "bytes", "verify", "state"]
    cells = [[("-" if r[h] is None else str(r[h])) for h in heads] for r in rows]
    widths = [max(len(h), *(len(c[i]) for c in cells)) for i, h in enumerate(heads)]
    line = lambda items: "  ".join(s.ljust(w) for s, w in zip(items, widths)).rstrip()
    return [line(heads), line(["-" * w for w in widths])] + [line(c) for c in cells]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--workdir", required=True)
    parser.add_argument("--case", required=True)
    parser.add_argument("--hosts", required=True, help="JSON list of host, result, failure")
    parser.add_argument("--json-out", required=True)
    args = parser.parse_args()
    with open(args.hosts, encoding="utf-8") as f:
        rows = [row_for(entry, args) for entry in json.load(f)]
    for text in table(rows):
        print(text)
    with open(args.json_out, "w", encoding="utf-8") as f:
        json.dump(rows, f, indent=2)
        f.write("\n")
    good = all(r.get("verify_status") == 0 and "failed" not in r["state"] for r in rows)
    return 0 if good else 1


if __name__ == "__main__":
    sys.exit(main())
