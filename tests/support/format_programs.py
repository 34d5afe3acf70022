#!/usr/bin/env python3
"""The formats that SAS programs define with PROC FORMAT's VALUE statements, and the label
SAS shows for probe values under each: the independent statement of what a catalog beside
the program holds.

Usage: format_programs.py PROGRAM... > formats.json

Writes a JSON object: format name (capitals, "$" for text) -> {
  "type": "N" or "C",
  "entries": [{"start", "end", "sexcl", "eexcl", "low", "high", "label", "missing"}...]
              in the program's order ("missing": ".", "_" or "A".."Z" for a missing key),
  "other": label or null,
  "probes": [[value, label or null]...]  (value: a number, a text, or {"missing": tag})
}
A format defined twice keeps its last definition, as the catalog does. The rules that pick a
label are SAS's as documented for VALUE: the first range in the statement that holds the value
(SAS stores them apart), its excluded ends left out; a missing value only by its own key; then
OTHER; LOW and HIGH take no missing number.
"""

import json
import re
import sys

TOKEN = re.compile(r"""
    (?P<string>'(?:[^']|'')*'|"(?:[^"]|"")*")
  | (?P<nested>\[[^\]]*\])
  | (?P<missing>\.[A-Za-z_](?![A-Za-z0-9_])|\.(?![0-9]))
  | (?P<number>(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)
  | (?P<word>[A-Za-z_$][A-Za-z0-9_]*)
  | (?P<punct>[-<=,()])
  | (?P<space>\s+)
""", re.VERBOSE)


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    # In-stream data, up to its line of a lone semicolon: no statements, and quotes unpaired.
    text = re.sub(r"\b(?:datalines|cards|lines)4?\s*;.*?^\s*;", ";", text, flags=re.S | re.I | re.M)
    # A comment statement: "*" where a statement starts, up to its semicolon.
    return re.sub(r"(^|;)\s*\*[^;]*;", r"\1", text)


def statements(text):
    """The statements of the program, split at semicolons outside quotes."""
    out, current, quote = [], [], None
    for c in text:
        if quote:
            current.append(c)
            if c == quote:
                quote = None
        elif c in "'\"":
            quote = c
            current.append(c)
        elif c == ";":
            out.append("".join(current).strip())
            current = []
        else:
            current.append(c)
    return out


def tokens(body):
    at = 0
    result = []
    while at < len(body):
        m = TOKEN.match(body, at)
        if not m:
            raise ValueError("cannot read %r" % body[at:at + 30])
        at = m.end()
        if m.lastgroup != "space":
            result.append((m.lastgroup, m.group()))
    return result


def unquote(text):
    q = text[0]
    return text[1:-1].replace(q + q, q)


def parse_value(body):
    toks = tokens(body)
    kind, name = toks[0]
    i = 1
    if name == "$" and toks[1][0] == "word":  # "$ name"
        name, i = "$" + toks[1][1], 2
    name = name.upper()
    text = name.startswith("$")
    if i < len(toks) and toks[i] == ("punct", "("):
        while toks[i] != ("punct", ")"):
            i += 1
        i += 1
    entries, other = [], None

    def value():
        nonlocal i
        k, v = toks[i]
        i += 1
        if (k, v) in (("punct", "-"), ("punct", "+")) and toks[i][0] == "number":
            i += 1
            return "value", float(v + toks[i - 1][1])
        if k == "word" and v.upper() in ("LOW", "HIGH"):
            return v.upper(), None
        if k == "string":
            return "value", unquote(v).rstrip(" ")
        if k == "number":
            return "value", float(v)
        if k == "missing":
            tag = v[1:].upper() or "."
            return "missing", tag
        raise ValueError("value expected in %s, got %r" % (name, v))

    while i < len(toks):
        ranges = []
        while True:
            if toks[i][0] == "word" and toks[i][1].upper() == "OTHER":
                i += 1
                ranges.append("other")
            else:
                k1, v1 = value()
                sexcl = eexcl = False
                if i < len(toks) and toks[i] == ("punct", "<"):
                    sexcl, i = True, i + 1
                if i < len(toks) and toks[i] == ("punct", "-"):
                    i += 1
                    if toks[i] == ("punct", "<"):
                        eexcl, i = True, i + 1
                    k2, v2 = value()
                else:
                    k2, v2 = k1, v1
                ranges.append((k1, v1, k2, v2, sexcl, eexcl))
            if toks[i] == ("punct", ","):
                i += 1
                continue
            break
        if toks[i] != ("punct", "="):
            raise ValueError("= expected in %s" % name)
        i += 1
        k, v = toks[i]
        i += 1
        if k == "string":
            label = unquote(v)
        elif k == "nested":
            label = "[" + v[1:-1].strip().upper() + "]"
        elif k in ("missing", "number", "word"):  # a label without quotes
            label = v
        else:
            raise ValueError("label expected in %s, got %r" % (name, v))
        for r in ranges:
            if r == "other":
                other = label
                continue
            k1, v1, k2, v2, sexcl, eexcl = r
            entry = {"sexcl": sexcl, "eexcl": eexcl, "low": k1 == "LOW", "high": k2 == "HIGH",
                     "label": label, "missing": None, "start": None, "end": None}
            if k1 == "missing":
                entry["missing"] = v1
            else:
                entry["start"] = v1 if k1 == "value" else None
                entry["end"] = v2 if k2 == "value" else None
            entries.append(entry)
    return name, {"type": "C" if text else "N", "entries": entries, "other": other}


def padded_compare(a, b):
    n = max(len(a), len(b))
    a, b = a.ljust(n).encode("latin-1", "replace"), b.ljust(n).encode("latin-1", "replace")
    return (a > b) - (a < b)


def holds(entry, value, text):
    if text:
        after = entry["low"] or padded_compare(value, entry["start"]) > 0 or (
            padded_compare(value, entry["start"]) == 0 and not entry["sexcl"])
        before = entry["high"] or padded_compare(value, entry["end"]) < 0 or (
            padded_compare(value, entry["end"]) == 0 and not entry["eexcl"])
        return after and before
    if entry["missing"]:
        return False
    after = entry["low"] or value > entry["start"] or (value == entry["start"] and not entry["sexcl"])
    before = entry["high"] or value < entry["end"] or (value == entry["end"] and not entry["eexcl"])
    return after and before


def label_of(fmt, value):
    text = fmt["type"] == "C"
    if isinstance(value, dict):
        for e in fmt["entries"]:
            if e["missing"] == value["missing"]:
                return e["label"]
        return fmt["other"]
    for e in fmt["entries"]:
        if holds(e, value, text):
            return e["label"]
    return fmt["other"]


def probes(fmt):
    text = fmt["type"] == "C"
    values = []
    for e in fmt["entries"]:
        if e["missing"]:
            values.append({"missing": e["missing"]})
            continue
        for end in ("start", "end"):
            if e[end] is not None:
                values.append(e[end])
        if not text and e["start"] is not None and e["end"] is not None and e["start"] != e["end"]:
            values.append((e["start"] + e["end"]) / 2)
    if text:
        values += ["~~~ none of these", ""]
        starts = [e["start"] for e in fmt["entries"] if e["start"]]
        values += [s + "A" for s in starts[:3]]
    else:
        finite = [e[k] for e in fmt["entries"] for k in ("start", "end") if e[k] is not None]
        values += [max(finite, default=0) + 1000.5, min(finite, default=0) - 1000.5, {"missing": "."},
                   {"missing": "Q"}]
    seen, out = set(), []
    for v in values:
        key = json.dumps(v, sort_keys=True)
        if key not in seen:
            seen.add(key)
            out.append([v, label_of(fmt, v)])
    return out


def formats_of(paths):
    formats = {}
    for path in paths:
        with open(path, encoding="latin-1") as f:
            text = strip_comments(f.read())
        in_format = False
        for statement in statements(text):
            words = statement.split()
            if not words:
                continue
            first = words[0].lower()
            if first == "proc":
                in_format = len(words) > 1 and words[1].lower().startswith("format")
            elif first in ("run", "quit", "data"):
                in_format = False
            elif in_format and first == "value" and len(words) > 1:
                try:
                    name, fmt = parse_value(statement[len(words[0]):].strip())
                except (ValueError, IndexError) as error:
                    print("%s: %s" % (path, error), file=sys.stderr)
                    continue
                fmt["probes"] = probes(fmt)
                formats[name] = fmt
    return formats


if __name__ == "__main__":
    json.dump(formats_of(sys.argv[1:]), sys.stdout, indent=1)
