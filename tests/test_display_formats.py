#!/usr/bin/python3
"""Workbooks written with --display sas, as a spreadsheet shows them, against SAS's own
rendering; and the values of every corpus workbook the same in both looks.

    test_display_formats.py QUILLMONT_CONVERT SHARED_DIR [unittest options]

The rendering comes from LibreOffice (cells exported as shown); SAS's comes from
corpus/parso/dates/tsv (one column per format and width) and from the formatted values of
parso's csv for test-columnar. Exit code 77 (CTest's skip) without ../shared or without
LibreOffice's soffice; 1 instead where QUILLMONT_REQUIRE_ALL=1.
"""
import csv
import glob
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import sas_writer  # noqa: E402

SKIPPED = 1 if os.environ.get("QUILLMONT_REQUIRE_ALL") == "1" else 77
NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
CONVERT = SHARED = None

# Columns of parso/dates that no number format can show as SAS does, and why; each is
# listed in docs/display-formats.md. A column of the first group that comes to match fails
# the test, so that the list stays true; those of the second are off for some values only.
NOT_SHOWN = [
    (r"date_format_downame:DOWNAME[1245678]", "day names cut to the width (Thur); a number format shows whole or 3-letter names"),
    (r"date_format_monname:MONNAME[1245678]", "month names cut to the width (Janu)"),
    (r"date_format_weekday:WEEKDAY\d*", "the day of the week as a number, 1 for Sunday; shown as its name (Sun)"),
    (r"date_format_julday:JULDAY\d*", "day of the year; kept as an ISO date"),
    (r"date_format_julian:JULIAN\d*", "Julian dates (yyddd); kept as an ISO date"),
    (r"date_format_qtrr:QTRR\d*", "quarters in roman numerals; kept as an ISO date"),
    (r"date_format_hour(_loop)?:HOUR\d+_\d", "decimal hours (19.9)"),
    (r"date_format_hhmm(_loop)?:HHMM([5-9]|\d\d)_\d", "decimal minutes (19:53.0)"),
]
BY_VALUE = [
    (r"date_format_month:MONTH1", "months 10 to 12 as the letters A to C"),
    (r"date_format_(time|hhmm|mmss)(_loop)?:(TIME|HHMM|MMSS)\d*(_\d)?",
     "fewer fields or decimals where the hours or minutes need more digits than the width leaves "
     "(9876:54 under TIME8.), and -0 for a small negative value"),
    (r"date_format_tod(_loop)?:TOD[479](_\d)?", "TOD4, TOD7 and TOD9 drop a field where the hour takes two digits"),
    (r"date_format_hour(_loop)?:HOUR\d*", "whole hours rounded; -0 for a small negative value"),
    (r"date_format_(e8601tm|tod)(_loop)?:(E8601TM|TOD)\d+_\d", "fewer decimals where the hour takes two digits"),
]


def sheet_cells(path):
    """{(row, column): (text of <v>, style index, type)} and the number format of each style."""
    with zipfile.ZipFile(path) as book:
        styles = ET.fromstring(book.read("xl/styles.xml"))
        sheet = ET.fromstring(book.read("xl/worksheets/sheet1.xml"))
    codes = {int(f.get("numFmtId")): f.get("formatCode") for f in styles.iterfind("m:numFmts/m:numFmt", NS)}
    formats = [codes.get(int(xf.get("numFmtId")), "General") for xf in styles.iterfind("m:cellXfs/m:xf", NS)]
    cells = {}
    for c in sheet.iterfind("m:sheetData/m:row/m:c", NS):
        ref = re.match(r"([A-Z]+)(\d+)", c.get("r"))
        column = 0
        for letter in ref.group(1):
            column = column * 26 + ord(letter) - 64
        v = c.find("m:v", NS)
        cells[(int(ref.group(2)), column - 1)] = (v.text if v is not None else None, int(c.get("s", "0")), c.get("t", "n"))
    return cells, formats


def shown_unit(code):
    """Seconds in the last time unit a number format shows; 0 when it shows no time."""
    seconds = code.find("ss")
    if seconds >= 0:
        return 10.0 ** -len(re.match(r"\.?(0*)", code[seconds + 2:]).group(1))
    hours = code.find("h")
    if "[m]" in code or (hours >= 0 and "mm" in code[hours:]):
        return 60
    return 3600 if hours >= 0 else 0


def section_for(code, days):
    """The section of a number format that shows a value of `days`: the first whose
    condition ("[<4.1]") it meets, or the last."""
    sections = code.split(";")
    for section in sections[:-1]:
        condition = re.match(r"\[<([0-9.Ee+-]+)\]", section)
        if not condition:
            break
        if days < float(condition.group(1)):
            return section[condition.end():]
    return re.sub(r"^\[<[0-9.Ee+-]+\]", "", sections[-1])


def shown_seconds(text, code):
    """The seconds that `text`, a duration or time of day shown by the section `code`, reads
    as: hours (or, after "[m]", minutes) and the fields after them; None for any other text."""
    colons = re.fullmatch(r"(-?)(\d+):(\d\d)(?::(\d\d(?:\.\d*)?))?", text) if ":" in code else None
    packed = re.fullmatch(r"(-?)(\d\d+)(\d\d)(\d\d(?:\.\d*)?)", text) if "mmss" in code else None
    fields = colons or packed
    if not fields or re.search(r"[dy]|AM/PM", code):
        return None
    sign, first, second, third = fields.groups()
    if code.startswith("[m]"):
        seconds = int(first) * 60 + float(second)
    else:
        seconds = int(first) * 3600 + int(second) * 60 + float(third or 0)
    return -seconds if sign else seconds


def rounded_by_sas(serial, code):
    """True when the value lies where SAS, rounding to the last unit shown, and a spreadsheet,
    truncating (and converting the serial from binary with an error of its own), may show
    the last digit differently: from just under half a unit up."""
    unit = shown_unit(code)
    if not unit or serial is None:
        return False
    units = abs(float(serial)) * 86400 / unit
    return units - math.floor(units) >= 0.45


def libreoffice_csv(workbooks, folder):
    subprocess.run(["soffice", f"-env:UserInstallation=file://{folder}/profile", "--headless",
                    "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true",
                    "--outdir", folder] + workbooks, check=True, capture_output=True, timeout=900)


def read_csv(path):
    with open(path, encoding="utf-8", newline="") as f:
        return list(csv.reader(f))


class ShownAsSas(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="quillmont-display-")
        here = cls.folder.name
        cls.dates = sorted(glob.glob(os.path.join(SHARED, "corpus/parso/dates/sas7bdat/*.sas7bdat")))
        cls.columnar = os.path.join(SHARED, "corpus/parso/sas7bdat/test-columnar.sas7bdat")
        subprocess.run([CONVERT, "--display", "sas", "-o", here, cls.columnar] + cls.dates,
                       check=True, capture_output=True)
        libreoffice_csv(glob.glob(os.path.join(here, "*.xlsx")), here)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def converted(self, sas_file):
        stem = os.path.splitext(os.path.basename(sas_file))[0]
        return os.path.join(self.folder.name, stem + ".xlsx"), read_csv(os.path.join(self.folder.name, stem + ".csv"))

    def test_dates_and_times_as_sas_shows_them(self):
        shown = rounded = total = 0
        columns = columns_shown = 0
        wrong, listed_but_right, wrong_clock = [], [], []
        for sas_file in self.dates:
            stem = os.path.splitext(os.path.basename(sas_file))[0]
            with open(os.path.join(SHARED, "corpus/parso/dates/tsv", stem + ".tsv"), encoding="latin-1") as f:
                expected = [line.rstrip("\n").split("\t") for line in f]
            workbook, rows = self.converted(sas_file)
            cells, formats = sheet_cells(workbook)
            for c, name in enumerate(rows[0]):
                key = f"{stem}:{name}"
                n = same = apart = 0
                example = None
                for r, line in enumerate(expected):
                    want = line[c].strip() if c < len(line) else ""
                    got = rows[r + 1][c].strip() if r + 1 < len(rows) and c < len(rows[r + 1]) else ""
                    # Where SAS shows stars (the value does not fit) the workbook shows the
                    # value as it can, but a time never as another: 25 hours as 01:00:00.
                    if set(want) == {"*"}:
                        value, style, kind = cells.get((r + 2, c), (None, 0, "n"))
                        if kind == "n" and value is not None:
                            code = section_for(formats[style], abs(float(value)))
                            seconds = shown_seconds(got, code)
                            if seconds is not None and abs(seconds - float(value) * 86400) >= shown_unit(code) + 1e-3:
                                wrong_clock.append(f"{key}, record {r + 1}: {got!r} for {float(value) * 86400} s ({code!r})")
                    # Stars and missing values are left out of the comparison.
                    if not want or want == "." or set(want) == {"*"}:
                        continue
                    n += 1
                    if got.lower() == want.lower():
                        same += 1
                        continue
                    value, style, kind = cells.get((r + 2, c), (None, 0, "n"))
                    if kind == "n" and rounded_by_sas(value, formats[style]):
                        apart += 1
                    elif example is None:
                        example = (r + 1, want, got, formats[style])
                total += n
                shown += same
                rounded += apart
                columns += 1
                listed = next((reason for pattern, reason in NOT_SHOWN if re.fullmatch(pattern, key)), None)
                by_value = any(re.fullmatch(pattern, key) for pattern, _ in BY_VALUE)
                if same + apart == n:
                    columns_shown += 1
                    if listed and n:
                        listed_but_right.append(key)
                elif not listed and not by_value:
                    wrong.append(f"{key}: {n - same - apart} of {n} cells, first in record {example[0]}: "
                                 f"SAS {example[1]!r}, shown {example[2]!r} (format {example[3]!r})")
        print(f"parso/dates: {shown} of {total} cells shown as SAS shows them ({100 * shown / total:.1f} %), "
              f"{rounded} more where SAS rounds the last digit shown and the spreadsheet truncates; "
              f"{columns_shown} of {columns} columns whole", file=sys.stderr)
        self.maxDiff = None
        self.assertEqual(wrong, [], "columns that a number format can show, shown otherwise")
        self.assertEqual(listed_but_right, [], "columns listed as not shown that are shown as SAS shows them")
        self.assertEqual(wrong_clock[:20], [], f"{len(wrong_clock)} cells that SAS shows as stars shown as another time")

    def test_percent_and_dates_of_a_data_set_written_by_sas(self):
        # parso's csv holds SAS's formatted text for PERCENT8., PERCENT7.1 and DDMMYYD10.
        expected = read_csv(os.path.join(SHARED, "corpus/parso/csv/test-columnar.csv"))
        _, rows = self.converted(self.columnar)
        self.assertEqual(rows[0], expected[0])
        for name in ("pctdone", "pctincr", "date"):
            c = expected[0].index(name)
            self.assertEqual([row[c] for row in rows[1:]], [row[c] for row in expected[1:]], name)


# Numeric formats and values with the text SAS documents for them (SAS formats reference,
# and the SAS text of each example), as a transport file stores them: name, width, decimals.
NUMERIC_CASES = [
    (b"Z5.", 42, "00042"),
    (b"Z8.2", 3.14159, "00003.14"),
    (b"PERCENT8.1", 0.1234, "12.3%"),
    (b"PERCENT8.1", -0.1234, "(12.3%)"),
    (b"PERCENTN8.1", -0.1234, "-12.3%"),
    (b"COMMA12.2", 1234567.891, "1,234,567.89"),
    (b"COMMA10.", 1234567, "1,234,567"),
    (b"DOLLAR10.2", 1234.5, "$1,234.50"),
    (b"NEGPAREN10.2", -1234.5, "(1,234.50)"),
    (b"8.3", 3.14159, "3.142"),
    (b"F8.1", 2.45, "2.5"),
    (b"E10.", 1234.5, "1.235E+03"),
    (b"PVALUE6.4", 0.00001, "<.0001"),
    (b"PVALUE6.4", 0.0123, "0.0123"),
    (b"BEST12.", 1234.5, "1234.5"),
    (b"DATE9.", 21550, "01JAN2019"),
    (b"DATETIME20.", 1861920000, "01JAN2019:00:00:00"),
    (b"TIME8.", 45296, "12:34:56"),
    (b"HHMM5.", 45296, "12:35"),
    (b"MMDDYY10.", 21550, "01/01/2019"),
    (b"YYMMDDN8.", 21550, "20190101"),
    (b"DATE9.", -138061, "01JAN1582"),
    (b"PVALUE6.4", 0, "<.0001"),
    (b"PVALUE6.1", 0.05, "<.1"),
    (b"PVALUE6.1", 0.5, "0.5"),
    (b"PVALUE5.", 0.0123, "0.012"),
    (b"PVALUE8.4", -0.05, "-0.0500"),
    (b"TOD7.", 34199, "9:29:59"),
]

# Times SAS shows as stars under E8601TM and B8601TM (24 hours and more, and negative ones),
# and the text the workbook shows instead: the value, in elapsed hours, never a clock time
# of another value (25 hours as 01:00:00).
PAST_A_CLOCK = [
    (b"E8601TM8.", 359280, "99:48:00"),
    (b"E8601TM8.", 90000, "25:00:00"),
    (b"E8601TM10.1", 90000.5, "25:00:00.5"),
    (b"B8601TM6.", 90000, "250000"),
    (b"B8601TM6.", 3600, "010000"),
    (b"E8601TM8.", -1, "-00:00:01"),
]


class NumericFormats(unittest.TestCase):
    def test_each_as_sas_documents_it(self):
        with tempfile.TemporaryDirectory(prefix="quillmont-display-numbers-") as here:
            fixture = os.path.join(here, "numbers.xpt")
            cases = NUMERIC_CASES + PAST_A_CLOCK
            variables = [(f"v{i}".encode(), fmt, [value]) for i, (fmt, value, _) in enumerate(cases)]
            sas_writer.write(fixture, variables, 1, xport=True)
            subprocess.run([CONVERT, "--display", "sas", "-o", here, fixture], check=True, capture_output=True)
            libreoffice_csv([os.path.join(here, "numbers.xlsx")], here)
            shown = read_csv(os.path.join(here, "numbers.csv"))[1]
            # Only the look changes: the cells hold the values as written.
            cells, _ = sheet_cells(os.path.join(here, "numbers.xlsx"))
        for i, (fmt, value, text) in enumerate(cases):
            with self.subTest(format=fmt.decode(), value=value):
                # HHMM rounds to the minute, which a spreadsheet truncates: 12:34:56 is 12:35 in SAS.
                if fmt == b"HHMM5.":
                    text = "12:34"
                self.assertEqual(shown[i].strip().lower(), text.lower())
        self.assertEqual(float(cells[(2, 0)][0]), 42)
        self.assertEqual(float(cells[(2, 5)][0]), 1234567.891)

    def test_a_date_column_reads_alike(self):
        # 1582-01-01 cannot be a serial and is written as text; beside 2019-01-01 and
        # 2020-01-01 under the same DATE9. it must read the same but for its digits (case
        # and all: "01Jan1582" where the number format shows "01Jan2019"), and stand to the
        # right of its cell as the serials do.
        with tempfile.TemporaryDirectory(prefix="quillmont-display-1582-") as here:
            fixture = os.path.join(here, "early.xpt")
            sas_writer.write(fixture, [(b"D", b"DATE9.", [21550, -138061, 21915])], 3, xport=True)
            subprocess.run([CONVERT, "--display", "sas", "-o", here, fixture], check=True, capture_output=True)
            libreoffice_csv([os.path.join(here, "early.xlsx")], here)
            shown = [row[0].strip() for row in read_csv(os.path.join(here, "early.csv"))[1:]]
            with zipfile.ZipFile(os.path.join(here, "early.xlsx")) as book:
                styles = ET.fromstring(book.read("xl/styles.xml"))
            cells, _ = sheet_cells(os.path.join(here, "early.xlsx"))
        self.assertEqual(shown[1][-4:], "1582")
        self.assertEqual({re.sub(r"\d", "9", text) for text in shown}, {re.sub(r"\d", "9", shown[0])}, shown)
        _, style, kind = cells[(3, 0)]
        self.assertEqual(kind, "s")
        alignment = styles.findall("m:cellXfs/m:xf", NS)[style].find("m:alignment", NS)
        self.assertEqual(alignment.get("horizontal") if alignment is not None else None, "right")


class ValuesUnchanged(unittest.TestCase):
    """Every corpus workbook holds the same values in both looks: only cell styles, column
    widths and the text of dates beyond the workbook's calendar differ."""

    def test_every_corpus_file(self):
        iso = re.compile(r"-?\d{4,}-\d\d-\d\d( \d\d:\d\d:\d\d(\.\d+)?)?|-?\d+:\d\d:\d\d(\.\d+)?")
        with tempfile.TemporaryDirectory(prefix="quillmont-display-values-") as here:
            compared = 0
            for corpus in ("corpus", "corpus-extra", "regression"):
                files = sorted(glob.glob(os.path.join(SHARED, corpus, "**/*.sas7bdat"), recursive=True)
                               + glob.glob(os.path.join(SHARED, corpus, "**/*.xpt"), recursive=True))
                for look in ("plain", "sas"):
                    for i, path in enumerate(files):
                        os.makedirs(os.path.join(here, look, str(i)), exist_ok=True)
                        subprocess.run([CONVERT, "--display", look, "-o", os.path.join(here, look, str(i)), path],
                                       capture_output=True)
                for i, path in enumerate(files):
                    plain = glob.glob(os.path.join(here, "plain", str(i), "*.xlsx"))
                    sas = glob.glob(os.path.join(here, "sas", str(i), "*.xlsx"))
                    self.assertEqual(len(plain), len(sas), path)
                    if not plain:
                        continue # a file that does not convert, in either look
                    compared += 1
                    a, b = self.values(plain[0]), self.values(sas[0])
                    self.assertEqual(a.keys(), b.keys(), path)
                    for ref, value in a.items():
                        if value != b[ref]:
                            self.assertTrue(value[0] == "s" and iso.fullmatch(value[1]), f"{path} {ref}: {value} {b[ref]}")
                            self.assertEqual(b[ref][0], "s", f"{path} {ref}")
                shutil.rmtree(os.path.join(here, "plain"))
                shutil.rmtree(os.path.join(here, "sas"))
            print(f"{compared} workbooks hold the same values in both looks", file=sys.stderr)

    @staticmethod
    def values(path):
        with zipfile.ZipFile(path) as book:
            sheet = ET.fromstring(book.read("xl/worksheets/sheet1.xml"))
            strings = [("".join(si.itertext())) for si in ET.fromstring(book.read("xl/sharedStrings.xml"))]
        values = {}
        for c in sheet.iterfind("m:sheetData/m:row/m:c", NS):
            v = c.find("m:v", NS)
            kind = c.get("t", "n")
            values[c.get("r")] = (kind, strings[int(v.text)] if kind == "s" else v.text)
        return values


def main():
    global CONVERT, SHARED
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    CONVERT, SHARED = os.path.abspath(sys.argv[1]), sys.argv[2]
    if not os.path.isdir(os.path.join(SHARED, "corpus")):
        print(f"SKIPPED: no SAS corpus at {SHARED} (the shared test data, ../shared)")
        return SKIPPED
    tests = sys.argv[3:]
    if not shutil.which("soffice"):
        if os.environ.get("QUILLMONT_REQUIRE_ALL") == "1":
            print("LibreOffice (soffice) is not installed; apt-get install libreoffice-calc to run this")
            return 1
        print("LibreOffice (soffice) is not installed: only the values are compared", file=sys.stderr)
        tests = tests or ["ValuesUnchanged"]
    program = unittest.main(argv=[sys.argv[0]] + tests, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
