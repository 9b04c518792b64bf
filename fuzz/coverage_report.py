#!/usr/bin/env python3
"""Writes docs/coverage.md from an llvm-cov export of the fuzz corpora.

Per file of src/ and platform/tlv: lines and branches covered. For the
decoder files (DECODERS below), every branch outcome that no input took,
with the reason from the notes file. A note is keyed by the file and the
text of the source line (not its number, so that notes survive edits
elsewhere in the file):

    platform/tlv/tlvu_exec.h | if (p == nullptr) return TLVU_ERR_NULL; | why

or, with "(file)" for the text, a note on the whole file, printed below
the per-file figures; or by the file and a regular expression ("re:" then the expression) that
the line's text matches, for one reason shared by several lines:

    src/kvs/pc_info.cpp | re:rc != KVS_ERR_NO_ENTRY | why

An outcome without a note is listed as "not explained"; a note that no
longer matches an outcome is listed at the end so that it can be removed.
"""
import argparse
import json
import os
import re
import subprocess
from collections import OrderedDict

# Files whose code reads encoded bytes: the engine's decoder and its entry
# points, the TLV arrays, the payload codec and notification parsers, the
# count callbacks, and the queries' reading of stored values.
DECODERS = ("platform/tlv/tlv_array.cpp", "platform/tlv/tlvu_decode.cpp",
            "platform/tlv/tlvu_exec.h", "platform/tlv/tlvu_bytes.h",
            "platform/tlv/tlvu_entry.cpp", "src/payload/", "src/schema/callbacks.cpp",
            "src/kvs/pc_info.cpp", "src/kvs/port_lookup.cpp", "src/kvs/members.cpp",
            "src/kvs/enumerate.cpp", "src/kvs/tcx.cpp", "src/kvs/query_util.h")


def find_note(notes, rel, text):
    """The note of an outcome on a line of text in rel, and its key."""
    if (rel, text) in notes:
        return notes[(rel, text)], (rel, text)
    for (f, key), note in notes.items():
        if f == rel and key.startswith("re:") and re.search(key[3:], text):
            return note, (f, key)
    return None, None


def load_notes(path):
    notes = OrderedDict()
    if not os.path.exists(path):
        return notes
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            parts = [p.strip() for p in line.split(" | ")]
            if len(parts) != 3:
                raise SystemExit(f"coverage notes: bad line: {line}")
            notes[(parts[0], parts[1])] = parts[2]
    return notes


BRANCH = re.compile(r"Branch \((\d+):(\d+)\): \[(?:True: ([^,]+), False: ([^\]]+)|Folded - Ignored)\]")


def branch_outcomes(cov, path):
    """Per branch (line, column) of the file: whether any instantiation took
    it true and whether any took it false. Branches that the compiler folded
    to a constant in every instantiation are left out."""
    show = subprocess.run(["llvm-cov", "show", "-show-branches=count"] + cov + [path],
                          capture_output=True, text=True, check=True).stdout
    out = OrderedDict()
    for m in BRANCH.finditer(show):
        key = (int(m.group(1)), int(m.group(2)))
        if m.group(3) is None:
            continue
        t, f = out.get(key, (False, False))
        out[key] = (t or m.group(3).strip() != "0", f or m.group(4).strip() != "0")
    return out


def pct(covered, count):
    return "-" if count == 0 else f"{100.0 * covered / count:.1f}%"


def corpus_files(corpus):
    """Per target directory of the corpus: its number of inputs."""
    rows = []
    for name in sorted(os.listdir(corpus)):
        d = os.path.join(corpus, name)
        if name not in ("logs", "artifacts") and os.path.isdir(d):
            rows.append((name, len(os.listdir(d))))
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--profdata", required=True)
    ap.add_argument("--objects", required=True, nargs="+")
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--notes", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    root = os.path.realpath(a.root)

    cov = ["-instr-profile=" + a.profdata, a.objects[0]]
    for o in a.objects[1:]:
        cov += ["-object", o]
    export = subprocess.run(["llvm-cov", "export", "-format=text"] + cov +
                            [os.path.join(root, "src"), os.path.join(root, "platform/tlv")],
                            capture_output=True, text=True, check=True).stdout
    data = json.loads(export)["data"][0]
    notes = load_notes(a.notes)
    used_notes = set()

    files = []
    for fe in data["files"]:
        rel = os.path.relpath(os.path.realpath(fe["filename"]), root)
        if not (rel.startswith("src/") or rel.startswith("platform/tlv/")):
            continue
        files.append((rel, fe))
    files.sort()

    out = []
    w = out.append
    runs_path = os.path.join(a.corpus, "logs", "runs.txt")
    runs = open(runs_path, encoding="utf-8").read().splitlines() if os.path.exists(runs_path) else []
    seconds = [m.group(1) for m in (re.search(r": (\d+)s per target", r) for r in runs) if m]
    clang = subprocess.run(["clang", "--version"], capture_output=True, text=True).stdout.splitlines()[0]
    w("# Fuzz coverage\n")
    w("Line and branch coverage of `src/` and `platform/tlv/` reached by the fuzz")
    w("corpora, and every branch of the decoding code that no input takes, with")
    w("the reason. Made by (the corpus kept from one run to the next):\n")
    w("```sh")
    for sec in seconds or ["SECONDS"]:
        w(f"fuzz/campaign {sec}")
    w("fuzz/coverage    # coverage preset: replays build/fuzz/corpus, writes this file")
    w("```\n")
    w(f"Compiler: {clang}. A branch counts twice (taken and not taken); a line or")
    w("branch of a header counts once for all the code that includes it.\n")
    w("## Campaign\n")
    w("Executions and corpus size per target after each run (`logs/runs.txt` of")
    w("the corpus):\n")
    w("```")
    out.extend(runs)
    w("```\n")
    w("Inputs replayed (corpus and seeds are read; the seeds are in `fuzz/seeds`):\n")
    w("| Target | Corpus files |")
    w("|---|---:|")
    for name, n in corpus_files(a.corpus):
        w(f"| {name} | {n} |")
    w("")

    w("## Per file\n")
    w("| File | Lines | Line % | Branches | Branch % |")
    w("|---|---:|---:|---:|---:|")
    tl = tlc = tb = tbc = 0
    for rel, fe in files:
        s = fe["summary"]
        l, b = s["lines"], s["branches"]
        tl += l["count"]; tlc += l["covered"]; tb += b["count"]; tbc += b["covered"]
        w(f"| {rel} | {l['covered']}/{l['count']} | {pct(l['covered'], l['count'])} | "
          f"{b['covered']}/{b['count']} | {pct(b['covered'], b['count'])} |")
    w(f"| **all** | {tlc}/{tl} | {pct(tlc, tl)} | {tbc}/{tb} | {pct(tbc, tb)} |")
    w("")
    file_notes = [(f, note) for (f, key), note in notes.items() if key == "(file)"]
    for f, _ in file_notes:
        used_notes.add((f, "(file)"))
    if file_notes:
        w("Notes on the figures:\n")
        for f, note in file_notes:
            w(f"- `{f}`: {note}")
        w("")

    w("## Decoder branches no input takes\n")
    w("Every branch outcome with a count of 0 in the code that reads encoded bytes: "
      + ", ".join(f"`{d}`" for d in DECODERS) + ".\n")
    unexplained = 0
    for rel, fe in files:
        if not rel.startswith(DECODERS):
            continue
        with open(os.path.join(root, rel), encoding="utf-8") as f:
            src = f.read().splitlines()
        seen = branch_outcomes(cov, os.path.join(root, rel))
        ends = {(br[0], br[1]): (br[2], br[3]) for br in fe.get("branches", [])}
        rows = []
        for (ls, cs), (t, fl) in seen.items():
            le, ce = ends.get((ls, cs), (ls, len(src[ls - 1]) + 1))
            for outcome, taken in (("true", t), ("false", fl)):
                if taken:
                    continue
                text = src[ls - 1].strip()
                cond = src[ls - 1][cs - 1:ce - 1] if ls == le else text
                note, key = find_note(notes, rel, text)
                if note is None:
                    note = "not explained"
                    unexplained += 1
                else:
                    used_notes.add(key)
                rows.append((ls, cond.strip(), outcome, note))
        if not rows:
            continue
        w(f"### {rel}\n")
        w("| Line | Condition | Never | Why |")
        w("|---:|---|---|---|")
        for ls, cond, outcome, note in rows:
            cond = cond.replace("|", "\\|")
            w(f"| {ls} | `{cond}` | {outcome} | {note} |")
        w("")
    if unexplained:
        w(f"{unexplained} outcomes are not explained yet.\n")
    stale = [k for k in notes if k not in used_notes]
    if stale:
        w("## Notes that match no outcome\n")
        for rel, text in stale:
            w(f"- {rel}: `{text}`")
        w("")
    with open(a.out, "w", encoding="utf-8") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
