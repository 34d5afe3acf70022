#!/usr/bin/python3
"""Corpus conformance: every SAS file of a shared corpus (../shared/corpus,
../shared/corpus-extra or ../shared/regression, each described in its SOURCES.md) goes through quillmont-convert, and each workbook, as openpyxl reads it, is
compared with the values that other readers, or SAS itself, give for that file.

    test_corpus.py QUILLMONT_CONVERT CORPUS_DIR [--libreoffice] [unittest options]

Exit code 77 (CTest's skip) when CORPUS_DIR does not exist, and with --libreoffice when
LibreOffice's soffice is not installed; --libreoffice checks that LibreOffice reads a
sample of the workbooks with the same values instead of running the corpus comparison.

The expected values come from readers with their own spelling of numbers, dates and missing
values, so cells are compared by meaning: a number to as many digits as the source prints,
a date or time to the fields that the source shows, to the precision that it shows them,
and a missing value to an empty cell.
"""
import csv
import dataclasses
import datetime
import fnmatch
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import sas_writer  # noqa: E402

import openpyxl
from openpyxl.utils import get_column_letter

# CTest's skip; a failure where every suite must run (QUILLMONT_REQUIRE_ALL=1, as in CI).
SKIPPED = 1 if os.environ.get("QUILLMONT_REQUIRE_ALL") == "1" else 77

# The batch's status lines, as conversion/batch/status_text.h writes them; quillmont-convert prints
# the error lines on stderr, the others on stdout followed by its summary.
PROCESSING = "Processing: "
ERROR_LINE = re.compile(r"Error: (.*?) - (.*)")
COMPLETE = "Conversion complete!"
SUMMARY = "Converted {} of {} files; {} failed."

# Set by main() from the command line.
CONVERT = None
CORPUS = None

# --- What each corpus file is compared with ------------------------------------------------

PARSO_CSV = "parso csv"  # the values as text, types and display formats in NAME_meta.csv
SAS_TSV = "SAS tsv"      # SAS's own rendering, one column per variable, no header
PLAIN_CSV = "plain csv"  # pyreadstat: ISO 8601 dates and times, NaN or nothing for missing
SELF = "self"            # text columns in the file spell out its date columns
SHAPE = "shape"          # no expected values: names, record count and kind of each column


@dataclasses.dataclass
class Case:
    pattern: str             # corpus file(s), relative to the corpus (first matching case counts)
    rule: str
    source: str = None       # expected values, relative to the corpus; {stem}: the file's stem
    note: str = ""
    names: tuple = ()        # SHAPE: the header row
    records: int = 0         # SHAPE: the number of records
    kinds: str = ""          # SHAPE: n number, s text, d date, D date-time, t time, per column
    formats: dict = None     # SAS_TSV: display format per variable where its name does not say
    pairs: dict = None       # SELF: date column -> the text column that spells it
    labelled: tuple = ()     # PLAIN_CSV: columns whose expected values are value labels
    fold_names: bool = False  # names compared without case
    refused_as: str = None   # the file's own name is refused with this message...
    convert_as: str = None   # ...so it is also converted under a name with this extension
    corpus: str = "corpus"   # the folder of ../shared it belongs to


CASES = [
    Case("parso/sas7bdat/*.sas7bdat", PARSO_CSV, "parso/csv/{stem}.csv"),
    Case("parso/dates/sas7bdat/date_leap_days.sas7bdat", SAS_TSV, "parso/dates/tsv/{stem}.tsv",
         formats={"d": "DATE9", "dt": "DATETIME20"}, note="formats from its SAS program"),
    Case("parso/dates/sas7bdat/*.sas7bdat", SAS_TSV, "parso/dates/tsv/{stem}.tsv",
         note="each variable is named after its format and width, _d for decimals"),
    Case("pyreadstat/basic/sample.xpt", PLAIN_CSV, "pyreadstat/basic/sample.csv", fold_names=True,
         note="XPORT version 5 keeps names in capitals"),
    Case("pyreadstat/basic/sample*.sas7bdat", PLAIN_CSV, "pyreadstat/basic/sample.csv"),
    Case("pyreadstat/basic/dates.sas7bdat", PLAIN_CSV, "pyreadstat/basic/dates.csv"),
    Case("pyreadstat/basic/dates_xpt*", SELF,
         pairs={"dt": "string_dt", "dates": "string_dates", "times": "string_times"}),
    Case("pyreadstat/basic/date_test.sas7bdat", SHAPE,
         names=("patno", "dtc1", "dtc2", "dtc3", "dtc4", "tm1", "dt1", "dt2", "yr"), records=20,
         kinds="nddddtDDd", note="pyreadstat checks it in code"),
    Case("pyreadstat/basic/test_file_label_*.sas7bdat", SHAPE, names=("ID", "SEXA", "SEXB"), records=3,
         kinds="sss", note="pyreadstat checks only the data set's label, which no workbook holds"),
    Case("pyreadstat/basic/sas.xpt5", SHAPE, names=("I",), records=10, kinds="n",
         refused_as="Unsupported file type: .xpt5", convert_as=".xpt"),
    Case("pyreadstat/basic/sas.xpt8", SHAPE, names=("i",), records=10, kinds="n",
         refused_as="Unsupported file type: .xpt8", convert_as=".xpt"),
    Case("pyreadstat/missing_data/missing_test.sas7bdat", PLAIN_CSV,
         "pyreadstat/missing_data/missing_unformatted.csv", note="special missing values are empty cells"),
    Case("pyreadstat/sas_catalog/test_data_*.sas7bdat", PLAIN_CSV, "pyreadstat/sas_catalog/sas_formatted.csv",
         labelled=("SEXA", "SEXB"), note="the labels come from a format catalog, applied in OPTION_CASES"),
    Case("haven/datetime.sas7bdat", SHAPE, names=("VAR1", "VAR2", "VAR3", "VAR4", "VAR5"), records=4,
         kinds="Ddddt"),
    Case("haven/hadley.sas7bdat", SHAPE, names=("id", "workshop", "gender", "q1", "q2", "q3", "q4"),
         records=8, kinds="nnsnnnn"),
    Case("haven/iris.sas7bdat", SHAPE,
         names=("Sepal_Length", "Sepal_Width", "Petal_Length", "Petal_Width", "Species"), records=150,
         kinds="nnnns"),
    Case("haven/tagged-na.sas7bdat", SHAPE, names=("x",), records=8, kinds="n"),
    # ../shared/corpus-extra: character sets that glibc's iconv cannot decode under
    # ReadStat's names or that it decodes holding a character back, the two ways of placing
    # records on a mixed page, and a data set without variables.
    Case("charsets/*.sas7bdat", PARSO_CSV, "charsets/{stem}.csv", corpus="corpus-extra"),
    Case("stat-alignment/*.sas7bdat", PLAIN_CSV, "stat-alignment/{stem}.csv", corpus="corpus-extra"),
    Case("zero_variables.sas7bdat", SHAPE, names=(), records=0, corpus="corpus-extra",
         note="no variables: an empty sheet"),
    # ../shared/regression: files that a reading got wrong once.
    Case("mixed-pages/*.sas7bdat", PLAIN_CSV, "mixed-pages/{stem}.csv", corpus="regression",
         note="records on the 8-byte boundary of mixed pages whose free space counts them from the pointers"),
    Case("old-releases/*.sas7bdat", PLAIN_CSV, "old-releases/{stem}.csv", corpus="regression",
         note="written by SAS 7, SAS 8 and a SAS 9.1 pre-release, whose release texts ReadStat cannot parse"),
    Case("wide-no-records/*.sas7bdat", PLAIN_CSV, "wide-no-records/{stem}.csv", corpus="regression",
         note="3,500 variables and no records: a header row, no record"),
]

# Expected-values files that no case uses, and why.
NOT_USED = {
    "pyreadstat/basic/mixed_types.csv": "written by pandas; no SAS file holds it",
    "pyreadstat/basic/sample_missing.csv": "SPSS and Stata user-missing values",
    "pyreadstat/basic/sample_missing_user.csv": "SPSS and Stata user-missing values",
    "pyreadstat/basic/sample_nodate_sas_stata.csv": "the raw day and second counts behind sample.csv",
    "pyreadstat/basic/sample_nodate_spss.csv": "SPSS's seconds since 1582",
    "pyreadstat/missing_data/missing_char_formatted.csv": "a character file that is not in the corpus",
    "pyreadstat/missing_data/missing_char_unformatted.csv": "a character file that is not in the corpus",
    "pyreadstat/missing_data/missing_dta_formatted.csv": "Stata",
    "pyreadstat/missing_data/missing_dta_labeled.csv": "Stata",
    "pyreadstat/missing_data/missing_sav_formatted.csv": "SPSS",
    "pyreadstat/missing_data/missing_sav_labeled.csv": "SPSS",
    "pyreadstat/missing_data/missing_sav_unformatted.csv": "SPSS",
    "pyreadstat/missing_data/missing_sas_labeled.csv": "value labels of special missing values, from a catalog "
                                                       "that is not in the corpus",
}

# Files converted again with options, each compared with expected values that show what the
# options write: (corpus file, options, expected values). Corpus paths in options are
# relative to the corpus.
OPTION_CASES = [
    ("pyreadstat/missing_data/missing_test.sas7bdat", ["--missing", "codes"],
     "pyreadstat/missing_data/missing_sas_formatted.csv"),
    ("pyreadstat/sas_catalog/test_data_linux.sas7bdat",
     ["--formats", "pyreadstat/sas_catalog/test_formats_linux.sas7bcat"], "pyreadstat/sas_catalog/sas_formatted.csv"),
    ("pyreadstat/sas_catalog/test_data_win.sas7bdat",
     ["--formats", "pyreadstat/sas_catalog/test_formats_win.sas7bcat"], "pyreadstat/sas_catalog/sas_formatted.csv"),
]


# Cells where an expected-values file disagrees with SAS itself:
# (file, column, record from 1) -> (its text, what SAS writes, why).
ERRATA = {
    ("parso/csv/date_formats.csv", "weekday", 1): (
        "2", "3", "SAS numbers weekdays from Sunday = 1, as the dates TSVs show, and 2017-03-14 is a Tuesday"),
    ("parso/csv/date_formats.csv", "julian", 1): (
        "201773", "2017073", "JULIAN7. writes the day of the year with three digits"),
}

# --- Calendar --------------------------------------------------------------------------------

MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August", "September",
          "October", "November", "December"]
WEEKDAYS = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"]
EPOCH = datetime.date(1960, 1, 1).toordinal()
DAY = 86400
# openpyxl rounds times to the millisecond.
SLACK = 0.0006


def sas_day(y, m, d):
    """SAS's day number (0 is 1960-01-01) of a calendar day. SAS's calendar is the Gregorian
    one without 29 February in years divisible by 4000."""
    skipped = (y if m > 2 else y - 1) // 4000
    return datetime.date(y, m, d).toordinal() - EPOCH - skipped


class Mismatch(Exception):
    pass


class Unreadable(Exception):
    """An expected value whose spelling this test does not know."""


# --- What the workbook holds -----------------------------------------------------------------

ISO_DAY = re.compile(r"(-?\d{4,})-(\d\d)-(\d\d)")
ISO_DATE_TIME = re.compile(r"(-?\d{4,})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d(?:\.\d{1,6})?)")
NEGATIVE_TIME = re.compile(r"-(\d+):(\d\d):(\d\d(?:\.\d{1,6})?)")


def outside_workbook(year, cell):
    # Text is for what a workbook cannot hold; anything else belongs in a date cell.
    if 1900 <= year <= 9999:
        raise Mismatch(f"{cell!r} is text although a workbook holds that date")


def our_day(cell):
    if isinstance(cell, datetime.datetime):
        return cell.year, cell.month, cell.day
    if isinstance(cell, str) and (m := ISO_DAY.fullmatch(cell)):
        y, mo, d = map(int, m.groups())
        outside_workbook(y, cell)
        return y, mo, d
    raise Mismatch(f"{cell!r} is not a date")


def our_instant(cell):
    """(year, month, day, seconds into the day)"""
    if isinstance(cell, datetime.datetime):
        return (cell.year, cell.month, cell.day,
                cell.hour * 3600 + cell.minute * 60 + cell.second + cell.microsecond / 1e6)
    if isinstance(cell, str) and (m := ISO_DATE_TIME.fullmatch(cell)):
        y, mo, d, h, mi = map(int, m.groups()[:5])
        outside_workbook(y, cell)
        return y, mo, d, h * 3600 + mi * 60 + float(m.group(6))
    raise Mismatch(f"{cell!r} is not a date-time")


def our_seconds(cell):
    """A time of day, a duration or a negative time, in seconds."""
    if isinstance(cell, datetime.time):
        return cell.hour * 3600 + cell.minute * 60 + cell.second + cell.microsecond / 1e6
    if isinstance(cell, datetime.timedelta):
        if cell < datetime.timedelta(days=1):
            raise Mismatch(f"{cell!r} is a duration under a day, not a time of day")
        return cell.total_seconds()
    if isinstance(cell, str) and (m := NEGATIVE_TIME.fullmatch(cell)):
        return -(int(m.group(1)) * 3600 + int(m.group(2)) * 60 + float(m.group(3)))
    raise Mismatch(f"{cell!r} is not a time")


# --- What an expected value shows ------------------------------------------------------------

@dataclasses.dataclass
class Shown:
    """The parts of a value that a rendering shows: calendar fields (y, yy, m, mon, d, doy, wd,
    wdn, q) and, for times, seconds, exact to within `unit`."""
    fields: dict = dataclasses.field(default_factory=dict)
    seconds: float = None
    unit: float = None


def year_field(text, fields):
    if len(text) == 4:
        fields["y"] = int(text)
    elif len(text) == 2:
        fields["yy"] = int(text)
    else:
        raise Unreadable(text)


def fullmatch(pattern, text):
    m = re.fullmatch(pattern, text, re.IGNORECASE)
    if not m:
        raise Unreadable(text)
    return m


# Digits of one unseparated group, by their count, for each order of day, month and year.
SPLITS = {
    "dmy": {2: (2,), 4: (2, 2), 6: (2, 2, 2), 8: (2, 2, 4)},
    "mdy": {2: (2,), 4: (2, 2), 6: (2, 2, 2), 8: (2, 2, 4)},
    "ymd": {2: (2,), 4: (2, 2), 6: (2, 2, 2), 8: (4, 2, 2)},
    "ym": {4: (2, 2), 6: (4, 2)},
    "my": {4: (2, 2), 6: (2, 4)},
}


def numeric_date(order):
    """DDMMYY, MMDDYY, YYMMDD, YYMM, MMYY with any separator (or none), ISO 8601 dates."""
    def parse(text):
        if text.isdigit():
            lengths = SPLITS[order].get(len(text))
            if not lengths:
                raise Unreadable(text)
            groups, at = [], 0
            for n in lengths:
                groups.append(text[at:at + n])
                at += n
        else:
            groups = re.findall(r"\d+", text)
            if not 1 <= len(groups) <= len(order) or not re.fullmatch(r"\d+([^\d]\d+)*", text):
                raise Unreadable(text)
        shown = Shown()
        for letter, group in zip(order, groups):
            if letter == "y":
                year_field(group, shown.fields)
            else:
                shown.fields[letter] = int(group)
        return shown
    return parse


def named_date(pattern, *roles):
    """A date spelt with names: roles say what each group of `pattern` holds."""
    def parse(text):
        m = fullmatch(pattern, text)
        shown = Shown()
        for role, group in zip(roles, m.groups()):
            if group is None:
                continue
            if role == "y":
                year_field(group, shown.fields)
            elif role in ("mon", "wd"):
                shown.fields[role] = group
            else:
                shown.fields[role] = int(group)
        return shown
    return parse


def julian(text):
    shown = Shown()
    m = fullmatch(r"(\d{2}|\d{4})(\d{3})", text)
    year_field(m.group(1), shown.fields)
    shown.fields["doy"] = int(m.group(2))
    return shown


def month_number(text):
    # MONTH1. writes October to December as A to C.
    shown = Shown()
    shown.fields["m"] = int(text) if text.isdigit() else 10 + "ABC".index(fullmatch("[ABC]", text).group())
    return shown


def quarter(text):
    shown = Shown()
    shown.fields["q"] = {"I": 1, "II": 2, "III": 3, "IV": 4}.get(text) or int(fullmatch("[1-4]", text).group())
    return shown


def number_unit(text):
    """The value of a plain or E-notation number and the size of its last digit."""
    m = fullmatch(r"(\d*)(?:\.(\d*))?(?:E([+-]?\d+))?", text)
    if not (m.group(1) or m.group(2)):
        raise Unreadable(text)
    return float(text), 10.0 ** ((int(m.group(3) or 0)) - len(m.group(2) or ""))


def clock(kind):
    """Times: h:mm:ss (any kind), h:mm (TIME, HHMM) or mm:ss (MMSS), or one number: hours
    (TIME, HHMM, HOUR, which may have decimals) or minutes (MMSS). Optionally signed, with
    decimals on the last part, and AM/PM or a time zone after it."""
    def parse(text):
        text = text.strip()
        half = re.search(r"\s*([AP]M)$", text, re.IGNORECASE)
        if half:
            text = text[:half.start()]
        zone = re.fullmatch(r"(\d+:\d\d:\d\d(?:\.\d*)?)(Z|[+-]\d\d:?\d\d)", text)
        if zone:
            text = zone.group(1)
        sign = -1 if text.startswith("-") else 1
        parts = text.lstrip("-").split(":")
        if not all(re.fullmatch(r"\d+", p) for p in parts[:-1]):
            raise Unreadable(text)
        last, last_unit = number_unit(parts[-1])
        whole = [int(p) for p in parts[:-1]]
        if len(parts) == 3:
            seconds, scale = whole[0] * 3600 + whole[1] * 60 + last, 1
        elif len(parts) == 2:
            scale = 1 if kind == "mmss" else 60
            seconds = whole[0] * 60 * scale + last * scale
        elif len(parts) == 1:
            scale = 60 if kind == "mmss" else 3600
            seconds = last * scale
        else:
            raise Unreadable(text)
        hours = seconds // 3600
        if half and half.group(1).upper() == "PM" and hours < 12:
            seconds += 12 * 3600
        if half and half.group(1).upper() == "AM" and hours == 12:
            seconds -= 12 * 3600
        return Shown(seconds=sign * seconds, unit=last_unit * scale)
    return parse


def with_clock(date_parse, pattern):
    """A date-time: `pattern` splits the text into the date and, optionally, the time."""
    def parse(text):
        m = fullmatch(pattern, text)
        shown = date_parse(m.group(1))
        if m.group(2):
            time = clock("time")(m.group(2))
            shown.seconds, shown.unit = time.seconds, time.unit
        return shown
    return parse


def basic_date_time(text):
    # B8601DT and friends: 20170314T153656, decimals with or without their point, a zone.
    m = fullmatch(r"(\d{8})T(\d\d)(\d\d)(\d\d)(?:\.?(\d*))(Z|[+-]\d\d:?\d\d)?", text)
    shown = numeric_date("ymd")(m.group(1))
    decimals = m.group(5) or ""
    shown.seconds = int(m.group(2)) * 3600 + int(m.group(3)) * 60 + int(m.group(4)) + float("0." + (decimals or "0"))
    shown.unit = 10.0 ** -len(decimals)
    return shown


DATE_WORDS = named_date(r"(\d{1,2})-?([a-z]{3})(?:-?(\d{2}|\d{4}))?", "d", "mon", "y")      # 14MAR2017
MONTH_YEAR = named_date(r"([a-z]{3})(\d{2}|\d{4})", "mon", "y")                               # MAR2017
YEAR_ONLY = named_date(r"(\d{2}|\d{4})", "y")
WEEKDATX = named_date(r"([a-z]+)(?:, (\d{1,2}) ([a-z]+),? (\d{2}|\d{4}))?", "wd", "d", "mon", "y")

# Display format (name without width) -> (what the value counts, how SAS spells it).
FAMILIES = {
    "DATE": ("date", DATE_WORDS),
    "DAY": ("date", named_date(r"(\d{1,2})", "d")),
    "DDMMYY": ("date", numeric_date("dmy")),
    "MMDDYY": ("date", numeric_date("mdy")),
    "YYMMDD": ("date", numeric_date("ymd")),
    "YYMM": ("date", numeric_date("ym")),
    "MMYY": ("date", numeric_date("my")),
    "MONYY": ("date", MONTH_YEAR),
    "YYMON": ("date", named_date(r"(\d{2}|\d{4})([a-z]{3})", "y", "mon")),
    "MONNAME": ("date", named_date(r"([a-z]+)", "mon")),
    "MONTH": ("date", month_number),
    "YEAR": ("date", YEAR_ONLY),
    "QTR": ("date", quarter),
    "QTRR": ("date", quarter),
    "WEEKDATE": ("date", named_date(r"([a-z]+)(?:, ([a-z]+) (\d{1,2}), (\d{2}|\d{4}))?", "wd", "mon", "d", "y")),
    "WEEKDATX": ("date", WEEKDATX),
    "WEEKDAY": ("date", named_date(r"([1-7])", "wdn")),
    "DOWNAME": ("date", named_date(r"([a-z]+)", "wd")),
    "WORDDATE": ("date", named_date(r"([a-z]+)(?: (\d{1,2}), (\d{4}))?", "mon", "d", "y")),
    "WORDDATX": ("date", named_date(r"(?:(\d{1,2}) )?([a-z]+)(?: (\d{4}))?", "d", "mon", "y")),
    "JULDAY": ("date", named_date(r"(\d{1,3})", "doy")),
    "JULIAN": ("date", julian),
    "E8601DA": ("date", numeric_date("ymd")),
    "B8601DA": ("date", numeric_date("ymd")),
    "DATETIME": ("datetime", with_clock(DATE_WORDS, r"(\d{1,2}[a-z]{3}(?:\d{4}|\d{2}))(?::(.*))?")),
    "DATEAMPM": ("datetime", with_clock(DATE_WORDS, r"(\d{1,2}[a-z]{3}(?:\d{4}|\d{2}))(?::(.*))?")),
    "DTDATE": ("datetime", DATE_WORDS),
    "DTMONYY": ("datetime", MONTH_YEAR),
    "DTYEAR": ("datetime", YEAR_ONLY),
    "DTWKDATX": ("datetime", WEEKDATX),
    "E8601DN": ("datetime", numeric_date("ymd")),
    "B8601DN": ("datetime", numeric_date("ymd")),
    "E8601DT": ("datetime", with_clock(numeric_date("ymd"), r"(\d{4}-\d\d-\d\d)T(.*)")),
    "E8601DX": ("datetime", with_clock(numeric_date("ymd"), r"(\d{4}-\d\d-\d\d)T(.*)")),
    "E8601DZ": ("datetime", with_clock(numeric_date("ymd"), r"(\d{4}-\d\d-\d\d)T(.*)")),
    "E8601LX": ("datetime", with_clock(numeric_date("ymd"), r"(\d{4}-\d\d-\d\d)T(.*)")),
    "B8601DT": ("datetime", basic_date_time),
    "B8601DX": ("datetime", basic_date_time),
    "B8601DZ": ("datetime", basic_date_time),
    "B8601LX": ("datetime", basic_date_time),
    "MDYAMPM": ("datetime", with_clock(numeric_date("mdy"), r"(\d{1,2}/\d{1,2}/\d{2,4}) (.*)")),
    "TIME": ("time", clock("time")),
    "TIMEAMPM": ("time", clock("time")),
    "HHMM": ("time", clock("time")),
    "HOUR": ("time without sign", clock("hour")),  # SAS writes -1.5 hours as 1.5
    "MMSS": ("time", clock("mmss")),
    "E8601TM": ("time", clock("time")),
    "E8601LZ": ("time", clock("time")),
    # TOD writes the time of day of a time or date-time value.
    "TOD": ("time of day", clock("time")),
}
# Families whose name may carry one separator letter: DDMMYYB, YYMMD, MMYYC...
SEPARATED = ("DDMMYY", "MMDDYY", "YYMMDD", "YYMM", "MMYY")


def family_of(format_name):
    """(category, parser) of a display format such as DDMMYYB10. or DATETIME7_1, or None."""
    name = re.sub(r"[\d._]+$", "", format_name.upper())
    if name in FAMILIES:
        return FAMILIES[name]
    if name[:-1] in SEPARATED and name[-1] in "BCDNPS":
        return FAMILIES[name[:-1]]
    return None


# --- Comparing one cell ----------------------------------------------------------------------

def check_calendar(fields, y, m, d):
    day = sas_day(y, m, d)
    wdn = (day + 5) % 7 + 1  # 1960-01-01 was a Friday
    actual = {"y": y, "yy": y % 100, "m": m, "d": d, "doy": day - sas_day(y, 1, 1) + 1, "wdn": wdn,
              "q": (m - 1) // 3 + 1}
    for key, want in fields.items():
        if key == "mon":
            ok = MONTHS[m - 1].lower().startswith(want.lower())
        elif key == "wd":
            ok = WEEKDAYS[wdn - 1].lower().startswith(want.lower())
        else:
            ok = actual[key] == want
        if not ok:
            raise Mismatch(f"{key} is {actual.get(key, (y, m, d))}, expected {want}")


def shown_day(fields, near_year):
    y = fields.get("y")
    if y is None:
        yy = fields["yy"]
        y = yy + 100 * round((near_year - yy) / 100)
    if "m" in fields:
        m = fields["m"]
    else:
        m = next(i + 1 for i, name in enumerate(MONTHS) if name.lower().startswith(fields["mon"].lower()))
    return y, m, fields["d"]


def compare_shown(category, parse, text, cell):
    """A cell against the text that a source shows for it, spelt as `parse` reads it."""
    try:
        compare_rendering(category, parse(text), cell)
    except Mismatch as e:
        raise Mismatch(f"{e}; the source shows {text!r}") from None


def check_gap(gap, unit, what):
    """`gap`: our value less the shown one, away from zero. SAS truncates to the last digit it
    shows (the gap is then under one unit) or rounds to it (under half a unit either way)."""
    if not -unit / 2 - SLACK <= gap <= unit + SLACK:
        raise Mismatch(f"{gap:+g} s from the expected {what}")


def compare_rendering(category, shown, cell):
    """A cell against what a SAS display format shows of its value."""
    if category == "date":
        check_calendar(shown.fields, *our_day(cell))
    elif category == "datetime":
        y, m, d, seconds = our_instant(cell)
        if shown.seconds is None:
            check_calendar(shown.fields, y, m, d)
            return
        sy, sm, sd = shown_day(shown.fields, y)
        gap = (sas_day(y, m, d) - sas_day(sy, sm, sd)) * DAY + seconds - shown.seconds
        check_gap(gap, shown.unit, "date-time")
    elif category in ("time", "time without sign"):
        seconds = our_seconds(cell)
        if category == "time without sign":
            seconds = abs(seconds)
        gap = seconds - shown.seconds
        check_gap(-gap if seconds < 0 else gap, shown.unit, "time")
    else:  # time of day
        if not isinstance(cell, datetime.time):
            raise Mismatch(f"{cell!r} is not a time of day")
        gap = (our_seconds(cell) - shown.seconds + DAY / 2) % DAY - DAY / 2
        check_gap(gap, shown.unit, "time of day")


def is_number(cell):
    if isinstance(cell, bool) or not isinstance(cell, (int, float)):
        raise Mismatch(f"{cell!r} is not a number")


def is_text(cell):
    if not isinstance(cell, str):
        raise Mismatch(f"{cell!r} is not text")


def significant_digits(text):
    mantissa = re.sub(r"[eE].*$", "", text).lstrip("+-").replace(".", "").lstrip("0")
    return len(mantissa)


def compare_number(text, cell):
    """A number against its printed form, to as many digits as were printed (15 at least,
    as parso rounds to 15 significant digits)."""
    is_number(cell)
    digits = max(15, significant_digits(text))
    if float(f"{cell:.{digits}g}") != float(text):
        raise Mismatch(f"{cell!r} is not {text}")


def compare_percent(text, cell):
    m = fullmatch(r"(-?\d+(?:\.(\d*))?)%", text)
    is_number(cell)
    if abs(round(cell * 100, len(m.group(2) or "")) - float(m.group(1))) > 1e-9:
        raise Mismatch(f"{cell!r} is not {text}")


def compare_text(text, cell):
    want = text.rstrip(" ") or None
    if cell != want:
        raise Mismatch(f"{cell!r} is not {want!r}")


def is_missing(text):
    return text in ("", ".", "NaN")


# --- Reading expected values and workbooks ---------------------------------------------------

@dataclasses.dataclass
class Sheet:
    names: list
    records: list  # lists of cell values, as long as the header row


def sheet_dimension(path):
    """The last row of the sheet's used range: records whose cells are all empty count too,
    and only the dimension shows those at the end."""
    with zipfile.ZipFile(path) as package:
        head = package.read("xl/worksheets/sheet1.xml")[:4096].decode("utf-8", "replace")
    m = re.search(r'<dimension ref="[A-Z]+1(?::[A-Z]+(\d+))?"', head)
    if not m:
        raise AssertionError(f"{path}: no dimension")
    return int(m.group(1) or 1)


def read_workbook(path):
    # Not read-only: only the full reader tells durations ([h]:mm:ss) from dates.
    book = openpyxl.load_workbook(path)
    sheet = book.worksheets[0]
    if book.sheetnames != ["Sheet1"]:
        raise AssertionError(f"{path}: sheets {book.sheetnames}")
    rows = [list(row) for row in sheet.iter_rows(values_only=True)]
    names = rows[0] if rows else []
    while names and names[-1] is None:
        names.pop()
    last_row = sheet_dimension(path)
    if len(rows) > last_row:
        raise AssertionError(f"{path}: cells below the dimension's last row {last_row}")
    records = []
    # An empty sheet's dimension is A1, with no header row in it.
    for row in rows[1:] + [[]] * (last_row - max(len(rows), 1)):
        if any(v is not None for v in row[len(names):]):
            raise AssertionError(f"{path}: a cell beyond the header row's last column")
        records.append((row + [None] * len(names))[:len(names)])
    return Sheet(names, records)


def read_csv(path):
    with open(path, newline="", encoding="utf-8-sig") as f:
        return list(csv.reader(f))


def read_parso_meta(path):
    """Name, type and display format of each variable, from parso's NAME_meta.csv."""
    rows = read_csv(path)
    variables = []
    for row in rows[1:]:
        if not row or not row[0].isdigit():
            break  # the data set's own metadata follows
        variables.append((row[1], row[2], row[4]))
    return variables


def read_tsv(path):
    with open(path, encoding="latin-1") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return [[cell.strip() for cell in line.split("\t")] for line in lines]


# --- Running the batch -----------------------------------------------------------------------

def corpus_files():
    """Every SAS file in the corpus, relative to it: data sets, transport files, and transport
    files under other extensions."""
    found = []
    for path in glob.glob(os.path.join(CORPUS, "**", "*"), recursive=True):
        if os.path.isfile(path) and re.search(r"\.(sas7bdat|xpt\w*)$", path, re.IGNORECASE):
            found.append(os.path.relpath(path, CORPUS))
    return sorted(found)


def cases():
    """The cases of the corpus under test."""
    return [c for c in CASES if c.corpus == os.path.basename(os.path.normpath(CORPUS))]


def option_cases():
    """The option cases of the corpus under test; all are in ../shared/corpus."""
    return OPTION_CASES if os.path.basename(os.path.normpath(CORPUS)) == "corpus" else []


def case_of(relative):
    return next((c for c in cases() if fnmatch.fnmatchcase(relative, c.pattern)), None)


def stem_of(relative):
    return os.path.splitext(os.path.basename(relative))[0]


def link_name(relative, extension=None):
    """A name for the file's link whose stem, and so whose workbook, no other file shares
    (the corpus holds sample.sas7bdat and sample.xpt side by side)."""
    stem = relative.replace(os.sep, "__").replace(".", "_")
    if extension:
        return stem + "_as" + extension.replace(".", "_") + extension
    return stem + os.path.splitext(relative)[1]


@dataclasses.dataclass
class Batch:
    folder: tempfile.TemporaryDirectory
    inputs: dict   # link name -> corpus file
    output: str
    exit_code: int
    lines: list    # stdout
    errors: dict   # link name -> message, from stderr

    def workbook(self, name):
        return os.path.join(self.output, os.path.splitext(name)[0] + ".xlsx")


BATCH = None


def run_batch():
    """Converts the whole corpus in one quillmont-convert run, through links with unique
    names in a temporary folder (the corpus stays where it is, read-only)."""
    folder = tempfile.TemporaryDirectory(prefix="quillmont-corpus-")
    links = os.path.join(folder.name, "in")
    output = os.path.join(folder.name, "out")
    os.mkdir(links)
    os.mkdir(output)
    inputs = {}
    for relative in corpus_files():
        case = case_of(relative)
        names = [link_name(relative)]
        if case and case.convert_as:
            names.append(link_name(relative, case.convert_as))
        for name in names:
            os.symlink(os.path.join(os.path.abspath(CORPUS), relative), os.path.join(links, name))
            inputs[name] = relative
    run = subprocess.run([CONVERT, "-o", output] + [os.path.join(links, n) for n in inputs],
                         capture_output=True, text=True)
    errors = {}
    for line in run.stderr.splitlines():
        m = ERROR_LINE.fullmatch(line)
        if m:
            errors[m.group(1)] = m.group(2)
    return Batch(folder, inputs, output, run.returncode, run.stdout.splitlines(), errors)


def setUpModule():
    global BATCH
    BATCH = run_batch()


def tearDownModule():
    BATCH.folder.cleanup()


# --- The tests -------------------------------------------------------------------------------

class Comparison:
    """Collects the cells that differ, to report them together."""
    limit = 12

    def __init__(self, label):
        self.label = label
        self.problems = []

    def add(self, where, message):
        self.problems.append(f"{where}: {message}")

    def cell(self, row, column, check, *args):
        try:
            check(*args)
        except (Mismatch, Unreadable) as e:
            kind = "unreadable expected value" if isinstance(e, Unreadable) else "differs"
            self.add(f"{get_column_letter(column + 1)}{row + 2}", f"{kind}: {e}")

    def verdict(self):
        if self.problems:
            shown = self.problems[:self.limit]
            more = len(self.problems) - len(shown)
            return "\n".join([self.label] + shown + ([f"... and {more} more"] if more else []))
        return None


def expected_text(source, column, record, text):
    erratum = ERRATA.get((source, column, record))
    if erratum is None:
        return text
    if text != erratum[0]:
        raise AssertionError(f"{source} {column} record {record} now reads {text!r}, not {erratum[0]!r}: "
                             "update the errata")
    return erratum[1]


def compare_parso(case, source, sheet, out):
    meta = read_parso_meta(os.path.join(CORPUS, source.replace(".csv", "_meta.csv")))
    rows = read_csv(os.path.join(CORPUS, source))
    names = [name for name, _, _ in meta]
    if sheet.names != names:
        out.add("header", f"{sheet.names} is not {names}")
        return
    if len(sheet.records) != len(rows) - 1:
        out.add("records", f"{len(sheet.records)}, expected {len(rows) - 1}")
        return
    for r, (record, row) in enumerate(zip(sheet.records, rows[1:])):
        for c, ((name, kind, display), cell, text) in enumerate(zip(meta, record, row)):
            text = expected_text(source, name, r + 1, text)
            family = family_of(display) if display else None
            if kind == "Character":
                out.cell(r, c, compare_text, text, cell)
            elif is_missing(text):
                out.cell(r, c, compare_text, "", cell)
            elif family:
                category, parse = family
                out.cell(r, c, compare_shown, category, parse, text, cell)
            elif display.upper().startswith("PERCENT"):
                out.cell(r, c, compare_percent, text, cell)
            else:
                out.cell(r, c, compare_number, text, cell)


def compare_tsv(case, source, sheet, out):
    rows = read_tsv(os.path.join(CORPUS, source))
    formats = case.formats or {}
    families = []
    for name in sheet.names:
        family = family_of(formats.get(name, name))
        if family is None:
            out.add("header", f"{name!r} names no display format")
            return
        families.append(family)
    if len(sheet.records) != len(rows):
        out.add("records", f"{len(sheet.records)}, expected {len(rows)}")
        return
    for r, (record, row) in enumerate(zip(sheet.records, rows)):
        if len(row) != len(record):
            out.add(f"record {r + 1}", f"{len(record)} columns, expected {len(row)}")
            continue
        for c, ((category, parse), cell, text) in enumerate(zip(families, record, row)):
            if set(text) == {"*"}:
                continue  # too narrow for SAS to show the value
            if text == ".":
                out.cell(r, c, compare_text, "", cell)
            else:
                out.cell(r, c, compare_shown, category, parse, text, cell)


def iso_category(text):
    if re.fullmatch(r"\d{4}-\d\d-\d\d", text):
        return "date", FAMILIES["E8601DA"][1]
    if re.fullmatch(r"\d{4}-\d\d-\d\d[T ].*", text):
        return "datetime", with_clock(numeric_date("ymd"), r"(\d{4}-\d\d-\d\d)[T ](.*)")
    if re.fullmatch(r"\d+:\d\d:\d\d(\.\d*)?", text):
        return "time", clock("time")
    return None


def compare_plain_cell(text, cell):
    if is_missing(text):
        compare_text("", cell)
    elif iso := iso_category(text):
        compare_shown(iso[0], iso[1], text, cell)
    elif re.fullmatch(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?", text) and not isinstance(cell, str):
        compare_number(text, cell)
    else:
        compare_text(text, cell)


def compare_plain(case, source, sheet, out):
    rows = read_csv(os.path.join(CORPUS, source))
    names = rows[0]
    ours = [n.lower() for n in sheet.names] if case.fold_names else sheet.names
    want = [n.lower() for n in names] if case.fold_names else names
    if ours != want:
        out.add("header", f"{sheet.names} is not {names}")
        return
    if len(sheet.records) != len(rows) - 1:
        out.add("records", f"{len(sheet.records)}, expected {len(rows) - 1}")
        return
    labels = {}
    for r, (record, row) in enumerate(zip(sheet.records, rows[1:])):
        for c, (name, cell, text) in enumerate(zip(names, record, row)):
            if name in case.labelled:
                # Each value must stand for one label, and each label for one value.
                labels.setdefault(name, set()).add((cell, text))
            else:
                out.cell(r, c, compare_plain_cell, text, cell)
    for name, pairs in labels.items():
        values = {v for v, _ in pairs}
        texts = {t for _, t in pairs}
        if len(pairs) != len(values) or len(pairs) != len(texts):
            out.add(name, f"values and labels do not pair one to one: {sorted(pairs, key=str)}")


def compare_self(case, source, sheet, out):
    for date_column, text_column in case.pairs.items():
        if date_column not in sheet.names or text_column not in sheet.names:
            out.add("header", f"{sheet.names} lacks {date_column} or {text_column}")
            continue
        c = sheet.names.index(date_column)
        t = sheet.names.index(text_column)
        for r, record in enumerate(sheet.records):
            out.cell(r, c, compare_plain_cell, record[t] or "", record[c])


# SHAPE's kinds of column; dates and times may be text only where a workbook cannot hold them.
KIND_CHECKS = {"n": is_number, "s": is_text, "d": our_day, "D": our_instant, "t": our_seconds}


def compare_shape(case, source, sheet, out):
    if sheet.names != list(case.names):
        out.add("header", f"{sheet.names} is not {list(case.names)}")
        return
    if len(sheet.records) != case.records:
        out.add("records", f"{len(sheet.records)}, expected {case.records}")
    for r, record in enumerate(sheet.records):
        for c, (kind, cell) in enumerate(zip(case.kinds, record)):
            if cell is not None:
                out.cell(r, c, KIND_CHECKS[kind], cell)


COMPARE = {PARSO_CSV: compare_parso, SAS_TSV: compare_tsv, PLAIN_CSV: compare_plain, SELF: compare_self,
           SHAPE: compare_shape}


class CorpusConformance(unittest.TestCase):

    def test_every_corpus_file_has_a_case(self):
        files = corpus_files()
        for relative in files:
            with self.subTest(relative):
                case = case_of(relative)
                self.assertIsNotNone(case, "no case says what to compare it with")
                if case.source:
                    source = case.source.format(stem=stem_of(relative))
                    self.assertTrue(os.path.isfile(os.path.join(CORPUS, source)), f"{source} is missing")
        for case in cases():
            with self.subTest(case.pattern):
                self.assertTrue(any(case_of(f) is case for f in files), "matches no corpus file")

    def test_every_expected_values_file_is_used(self):
        used = set()
        for relative in corpus_files():
            case = case_of(relative)
            if case and case.source:
                source = case.source.format(stem=stem_of(relative))
                used.add(source)
                if case.rule == PARSO_CSV:
                    used.add(source.replace(".csv", "_meta.csv"))
        used.update(source for _, _, source in option_cases())
        for path in glob.glob(os.path.join(CORPUS, "**", "*.[ct]sv"), recursive=True):
            relative = os.path.relpath(path, CORPUS)
            with self.subTest(relative):
                self.assertTrue(relative in used or relative in NOT_USED, "neither compared nor listed as unused")
        for relative in NOT_USED:
            with self.subTest(relative):
                self.assertNotIn(relative, used)

    def test_errata_still_hold(self):
        for (source, column, record), (text, _, _) in ERRATA.items():
            if not os.path.isfile(os.path.join(CORPUS, source)):
                continue  # in the other corpus
            with self.subTest(f"{source} {column} {record}"):
                rows = read_csv(os.path.join(CORPUS, source))
                self.assertEqual(rows[record][rows[0].index(column)], text)

    def test_batch_reports_every_file(self):
        processed = [line[len(PROCESSING):] for line in BATCH.lines if line.startswith(PROCESSING)]
        self.assertEqual(processed, list(BATCH.inputs))
        stems = {os.path.splitext(name)[0] for name in BATCH.inputs}
        self.assertEqual(len(stems), len(BATCH.inputs), "two inputs would write one workbook")
        total, failed = len(BATCH.inputs), len(BATCH.errors)
        self.assertEqual(BATCH.lines[-2:], [COMPLETE, SUMMARY.format(total - failed, total, failed)])
        self.assertEqual(BATCH.exit_code, 1 if BATCH.errors else 0)

    def test_options_match_expected_values(self):
        """Special missing values as letters, and a format catalog's labels, as pyreadstat
        gives them; every cell compared, labels as text."""
        for relative, options, source in option_cases():
            with self.subTest(f"{relative} {' '.join(options)}"), \
                    tempfile.TemporaryDirectory(prefix="quillmont-options-") as output:
                arguments = [os.path.join(CORPUS, o) if o.endswith(".sas7bcat") else o for o in options]
                run = subprocess.run([CONVERT, "-o", output] + arguments + [os.path.join(CORPUS, relative)],
                                     capture_output=True, text=True)
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                sheet = read_workbook(os.path.join(output, stem_of(relative) + ".xlsx"))
                out = Comparison(f"{relative} with {' '.join(options)} against {source}:")
                compare_plain(Case(relative, PLAIN_CSV, source), source, sheet, out)
                verdict = out.verdict()
                if verdict:
                    self.fail(verdict)

    def test_workbooks_match_expected_values(self):
        for name, relative in BATCH.inputs.items():
            case = case_of(relative)
            renamed = case.convert_as and name.endswith(case.convert_as)
            with self.subTest(name):
                if case.refused_as and not renamed:
                    self.assertEqual(BATCH.errors.get(name), case.refused_as)
                    self.assertFalse(os.path.exists(BATCH.workbook(name)))
                    continue
                self.assertNotIn(name, BATCH.errors)
                sheet = read_workbook(BATCH.workbook(name))
                source = case.source.format(stem=stem_of(relative)) if case.source else None
                out = Comparison(f"{relative} against {source or case.rule}:")
                COMPARE[case.rule](case, source, sheet, out)
                verdict = out.verdict()
                if verdict:
                    self.fail(verdict)


# --- LibreOffice as a second reader ----------------------------------------------------------

# Workbooks that LibreOffice reads back: numbers, texts, dates before and after 1900, times,
# durations and negative times.
LIBREOFFICE_SAMPLE = [
    "parso/sas7bdat/doubles2.sas7bdat",
    "parso/sas7bdat/mix_data_with_longchar.sas7bdat",
    "parso/sas7bdat/test-columnar.sas7bdat",
    "pyreadstat/basic/sample.sas7bdat",
    "pyreadstat/basic/dates.sas7bdat",
    "parso/dates/sas7bdat/date_leap_days.sas7bdat",
    "parso/dates/sas7bdat/date_format_hhmm.sas7bdat",
]

# Texts that the sheet XML must escape and that Excel shows as they are: a literal _xHHHH_ is
# written as _x005F_xHHHH_, a character that XML forbids as _xHHHH_.
ESCAPED_TEXTS = ["_x0041_", "_x004a_ in lower case", "a_x005F_b", "carriage\rreturn", "bell\x07"]
# Days around Excel's fictitious 29 February 1900, as SAS counts them: 1900-01-01,
# 1900-02-28, 1900-03-01.
EARLY_1900_DAYS = [-21914, -21856, -21855]


def write_fixture(path):
    """A data set with the escaped texts and the early-1900 dates, written by ReadStat's own
    writer."""
    texts = [t.encode() for t in ESCAPED_TEXTS]
    sas_writer.write(path, [(b"text", b"", texts), (b"day", b"DATE9.", EARLY_1900_DAYS)],
                     max(len(texts), len(EARLY_1900_DAYS)))


class LibreOfficeReading(unittest.TestCase):
    """LibreOffice, converting our workbooks to CSV, sees the same values as openpyxl."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="quillmont-libreoffice-")
        here = cls.folder.name
        fixture = os.path.join(here, "escapes.sas7bdat")
        write_fixture(fixture)
        subprocess.run([CONVERT, "-o", here, fixture], check=True, capture_output=True)
        cls.workbooks = {relative: BATCH.workbook(link_name(relative)) for relative in LIBREOFFICE_SAMPLE}
        cls.workbooks["escapes"] = os.path.join(here, "escapes.xlsx")
        # Cells as shown under their number formats (numbers in General show 15 digits at
        # most), UTF-8, and a profile of its own so that no running LibreOffice interferes.
        subprocess.run(["soffice", f"-env:UserInstallation=file://{here}/profile", "--headless",
                        "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true",
                        "--outdir", here] + list(cls.workbooks.values()),
                       check=True, capture_output=True, timeout=600)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def libreoffice_rows(self, key):
        name = os.path.splitext(os.path.basename(self.workbooks[key]))[0] + ".csv"
        return read_csv(os.path.join(self.folder.name, name))

    def test_sample_reads_the_same(self):
        for relative in LIBREOFFICE_SAMPLE:
            with self.subTest(relative):
                sheet = read_workbook(self.workbooks[relative])
                rows = self.libreoffice_rows(relative)
                self.assertEqual(rows[0], sheet.names)
                self.assertEqual(len(rows) - 1, len(sheet.records))
                out = Comparison(f"{relative}: LibreOffice's text against openpyxl's value")
                for r, (record, row) in enumerate(zip(sheet.records, rows[1:])):
                    for c, (cell, text) in enumerate(zip(record, row)):
                        out.cell(r, c, compare_plain_cell, text, cell)
                verdict = out.verdict()
                if verdict:
                    self.fail(verdict)

    def test_escapes_read_back_verbatim(self):
        rows = self.libreoffice_rows("escapes")
        self.assertEqual([row[0] for row in rows[1:len(ESCAPED_TEXTS) + 1]], ESCAPED_TEXTS)

    def test_early_1900_serials_are_excels(self):
        # The sheet holds Excel's serials 1, 59 and 61 for 1900-01-01, 1900-02-28 and 1900-03-01.
        # LibreOffice counts from 1899-12-30 and knows no 29 February 1900, so it shows the
        # first two one day early, as it does for any workbook that Excel wrote.
        rows = self.libreoffice_rows("escapes")
        self.assertEqual([row[1] for row in rows[1:len(EARLY_1900_DAYS) + 1]],
                         ["1899-12-31", "1900-02-27", "1900-03-01"])


def main():
    global CONVERT, CORPUS
    args = sys.argv[1:]
    libreoffice = "--libreoffice" in args
    if libreoffice:
        args.remove("--libreoffice")
    if len(args) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    CONVERT, CORPUS = os.path.abspath(args[0]), args[1]
    if not os.path.isdir(CORPUS):
        print(f"SKIPPED: no SAS corpus at {CORPUS} (the shared test data, ../shared)")
        return SKIPPED
    if libreoffice and not shutil.which("soffice"):
        print("SKIPPED: LibreOffice (soffice) is not installed; apt-get install libreoffice-calc to run this")
        return SKIPPED
    test = "LibreOfficeReading" if libreoffice else "CorpusConformance"
    program = unittest.main(argv=[sys.argv[0], test] + args[2:], exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
