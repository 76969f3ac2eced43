#!/usr/bin/env python3
"""Writes src/store/CollationTables.cpp: the weights of the order of text keys.

Run by hand when the order changes; its output is committed, so the build needs neither this
script nor the Unicode data:

    scripts/generate-collation.py [/usr/share/unicode/UnicodeData.txt]

(Debian package unicode-data.) Each character gets a primary weight, the base letter it
decomposes to with accents and case dropped (ß as "ss", æ as "ae", œ as "oe"), written as one
to four bytes of an order-preserving prefix code, and a secondary weight, one byte for its
accents (0: none). The characters covered are those of every code page the engine reads and
U+0000 to U+052F and U+1E00 to U+1EFF; any other character weighs 0xFF and its code.
"""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode/UnicodeData.txt"
OUT = os.path.join(ROOT, "src", "store", "CollationTables.cpp")
PAGES = os.path.join(ROOT, "src", "store", "CodePageTables.cpp")

DENSE = [(0x0000, 0x0530), (0x1E00, 0x1F00)]

# --- Unicode data ----------------------------------------------------------------------------
category, decomposition, lower = {}, {}, {}
with open(DATA, encoding="utf-8") as f:
    for line in f:
        p = line.split(";")
        c = int(p[0], 16)
        if p[1].endswith(", Last>") or p[1].endswith(", First>"):
            continue
        category[c] = p[2]
        if p[5] and not p[5].startswith("<"):
            decomposition[c] = [int(x, 16) for x in p[5].split()]
        if p[13]:
            lower[c] = int(p[13], 16)


def decompose(c):
    if c not in decomposition:
        return [c]
    out = []
    for d in decomposition[c]:
        out += decompose(d)
    return out


# --- The code pages' characters, from the engine's own tables ---------------------------------
page_chars = set(range(0x80))
with open(PAGES, encoding="utf-8") as f:
    for hexdigits in re.findall(r"0x([0-9A-Fa-f]{4})", f.read()):
        page_chars.add(int(hexdigits, 16))

known = set(page_chars)
for lo, hi in DENSE:
    known.update(range(lo, hi))

# --- Letters that decomposition does not reduce to a base letter ------------------------------
# lower-case letter -> (base letters, pseudo-mark); the mark keeps the spelling apart from its
# base letters at the accent level.
SPECIAL = {
    0x00DF: ("ss", "sharp s"),
    0x00E6: ("ae", "ligature"),
    0x0153: ("oe", "ligature"),
    0x0133: ("ij", "ligature"),
    0x00F8: ("o", "stroke"),
    0x0111: ("d", "stroke"),
    0x00F0: ("d", "eth"),
    0x0142: ("l", "stroke"),
    0x0127: ("h", "stroke"),
    0x0167: ("t", "stroke"),
    0x0131: ("i", "dotless"),
    0x0192: ("f", "hook"),
    0x017F: ("s", "long"),
    0x0140: ("l", "middle dot"),
    0x03C2: ("\u03c3", "final"),
    0x00B5: ("\u03bc", "micro"),
}
PSEUDO_MARKS = ["stroke", "eth", "dotless", "hook", "long", "middle dot", "final", "micro",
                "sharp s", "ligature"]
# Letters of an alphabet of their own although Unicode decomposes them.
KEEP = {0x0439}  # Cyrillic short i

# Accents in the order the general sort order gives them; others follow by their code.
MARK_ORDER = [0x0301, 0x0300, 0x0306, 0x0302, 0x030C, 0x030A, 0x0308, 0x030B, 0x0303, 0x0307,
              0x0327, 0x0328, 0x0304]

CYRILLIC = ("а б в г ґ д ђ е є ж з ѕ и і й ј к л љ м н њ о п р с т ћ у ф х ц ч џ ш щ ъ ы ь э ю я"
            ).split()
LATIN_AFTER = {"n": ["\u014b"], "z": ["\u00fe"]}  # eng after n, thorn after z


def to_lower(c):
    seen = 0
    while c in lower and seen < 3:
        c = lower[c]
        seen += 1
    return c


def analyse(c):
    """(primary elements as code points, marks) of one character."""
    if c == 0:
        return [0x20], []
    if category.get(c, "Cn").startswith("M"):
        return [], [c]  # a combining mark on its own weighs only at the accent level
    if c in KEEP or to_lower(c) in KEEP:
        return [to_lower(c)], []
    d = decompose(c)
    base, marks = to_lower(d[0]), d[1:]
    if base in SPECIAL:
        letters, mark = SPECIAL[base]
        return [ord(x) for x in letters], [mark] + marks
    return [base], marks


def script(c):
    if c < 0x0250 or 0x1E00 <= c < 0x1F00 or 0x0250 <= c < 0x02B0:
        return "latin"
    if 0x0370 <= c < 0x0400:
        return "greek"
    if 0x0400 <= c < 0x0530:
        return "cyrillic"
    return "other"


def is_letter(c):
    return category.get(c, "Cn").startswith("L")


analysis = {c: analyse(c) for c in sorted(known) if c in category or c == 0}
elements = set()
for prim, _ in analysis.values():
    elements.update(prim)


# --- The order of the primary elements ----------------------------------------------------------
order = []  # (element, common?)
common = set()
for c in page_chars:
    if c in analysis:
        common.update(e for e in analysis[c][0] if e < 0x80 or is_letter(e))
# Windows-1252, the usual code page, has its punctuation in one byte too.
with open(PAGES, encoding="utf-8") as f:
    cp1252 = f.read().split("CP1252[128]")[1]
for hexdigits in re.findall(r"0x([0-9A-Fa-f]{4})", cp1252):
    if int(hexdigits, 16) in analysis:
        common.update(analysis[int(hexdigits, 16)][0])

order.append(0x20)
punct = [c for c in range(0x21, 0x7F) if not chr(c).isalnum()]
order += punct
others = sorted(e for e in elements if e not in order and not is_letter(e) and
                category.get(e) != "Nd")
order += others
order += list(range(0x30, 0x3A))
latin = []
for ch in "abcdefghijklmnopqrstuvwxyz":
    latin.append(ord(ch))
    latin += [ord(x) for x in LATIN_AFTER.get(ch, [])]
latin += sorted(e for e in elements if is_letter(e) and script(e) == "latin" and e not in latin)
order += latin
greek = [c for c in range(0x03B1, 0x03CA) if c != 0x03C2]
greek += sorted(e for e in elements if is_letter(e) and script(e) == "greek" and e not in greek)
order += greek
cyrillic = [ord(x) for x in CYRILLIC]
cyrillic += sorted(e for e in elements if is_letter(e) and script(e) == "cyrillic" and
                   e not in cyrillic)
order += cyrillic
order += sorted(e for e in elements if e not in set(order))
assert len(order) == len(set(order)) and set(order) >= elements

# One byte for the elements the code pages hold, two for the others; 0x01 is the blank (the
# least), 0xFF leads the weights of characters the tables do not know.
code = {}
byte = 1
second = None
for e in order:
    if e in common or e == 0x20:
        if second is not None:
            byte += 1
            second = None
        code[e] = [byte]
        byte += 1
    else:
        if second is None or second == 256:
            if second is not None:
                byte += 1
            second = 0
        code[e] = [byte, second]
        second += 1
if second is not None:
    byte += 1
assert byte <= 0xFF, "the primary weights need more lead bytes than there are"
assert code[0x20] == [1]


# --- Secondary weights: one per distinct run of accents ----------------------------------------
def mark_rank(m):
    if isinstance(m, str):
        return (2, PSEUDO_MARKS.index(m))
    if m in MARK_ORDER:
        return (0, MARK_ORDER.index(m))
    return (1, m)


runs = sorted({tuple(marks) for _, marks in analysis.values() if marks},
              key=lambda r: [mark_rank(m) for m in r])
secondary = {r: i + 1 for i, r in enumerate(runs)}
assert len(runs) <= 255, "more accent runs than one byte holds"


def weight(c):
    if c not in analysis:
        return [0xFF, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF], 0
    prim, marks = analysis[c]
    out = []
    for e in prim:
        out += code[e]
    assert len(out) <= 4
    return out, secondary[tuple(marks)] if marks else 0


def entry(c):
    p, s = weight(c)
    padded = p + [0] * (4 - len(p))
    return "{%d, {0x%02X, 0x%02X, 0x%02X, 0x%02X}, %d}" % (len(p), *padded, s)


def table(name, cps):
    lines = []
    row = []
    for c in cps:
        row.append(entry(c))
        if len(row) == 2:
            lines.append("    " + ", ".join(row) + ",")
            row = []
    if row:
        lines.append("    " + ", ".join(row) + ",")
    return lines


out = ["// Generated by scripts/generate-collation.py from UnicodeData.txt; do not edit by hand.",
       '#include "CollationTables.h"', "", "// clang-format off", "namespace store::collation",
       "{", ""]
for lo, hi in DENSE:
    out.append("const Weight Dense%04X[0x%X] = {" % (lo, hi - lo))
    out += table("", range(lo, hi))
    out += ["};", ""]
sparse = sorted(c for c in known if not any(lo <= c < hi for lo, hi in DENSE))
out.append("const SparseWeight Sparse[%d] = {" % len(sparse))
for c in sparse:
    out.append("    {0x%04X, %s}," % (c, entry(c)))
out += ["};", "", "const std::size_t SparseCount = %d;" % len(sparse), "",
        "} // namespace store::collation", "// clang-format on", ""]
with open(OUT, "w", encoding="utf-8") as f:
    f.write("\n".join(out))
print("%d primary elements (%d lead bytes), %d accent runs, %d sparse characters -> %s" %
      (len(order), byte - 1, len(runs), len(sparse), os.path.relpath(OUT, ROOT)))
