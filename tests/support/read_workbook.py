#!/usr/bin/python3
"""Prints a workbook's first sheet (or the sheet named by a second argument) as JSON, as an
independent reader (openpyxl) sees it.

Output: {"sheets": [...], "dimension": "A1:C3", "frozen": "A2", "parts": [zip entry names],
         "selected": whether the sheet's tab is selected, "links": {"A2": "'dm'!A1", ...},
         "unreferenced": rows and cells without an r attribute, "widths": {"A": 12, ...},
         "string_table_problem": "" or how the shared strings' declared counts are wrong,
         "print": {"title_rows": "1:2" or null, "orientation": "landscape" or null,
                   "footer": the centre of the footer, "auto_filter": "A12:H60" or null,
                   "fit_to_width": whether pages are scaled to hold every column across},
         "cells": [[row, column, kind, value, number_format, bold, wrapped, horizontal], ...]}
kind is "n" (value: the number's repr, exact), "s" (text, with the spreadsheet escapes
_xHHHH_ decoded as Excel decodes them), "d" (ISO date-time), "t" (ISO time of day).
"""
import datetime
import json
import re
import sys
import zipfile
from xml.sax.saxutils import unescape

import openpyxl
import openpyxl.reader.excel
from openpyxl.cell.text import Text
from openpyxl.xml.constants import SHEET_MAIN_NS
from openpyxl.xml.functions import iterparse

ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")


def raw_string_table(xml_source):
    """openpyxl's own reader half-decodes the escapes (it drops every "x005F_"); keep the
    texts as stored, so that they are decoded once, below, the way Excel does."""
    tag = "{%s}si" % SHEET_MAIN_NS
    strings = []
    for _, node in iterparse(xml_source):
        if node.tag == tag:
            strings.append(Text.from_tree(node).content)
            node.clear()
    return strings


openpyxl.reader.excel.read_string_table = raw_string_table


def cell_entry(cell):
    value = cell.value
    if isinstance(value, bool):
        kind, shown = "b", value
    elif isinstance(value, (int, float)):
        kind, shown = "n", repr(float(value))
    elif isinstance(value, datetime.datetime):
        kind, shown = "d", value.isoformat()
    elif isinstance(value, datetime.date):
        kind, shown = "d", datetime.datetime(value.year, value.month, value.day).isoformat()
    elif isinstance(value, datetime.time):
        kind, shown = "t", value.isoformat()
    elif isinstance(value, datetime.timedelta):
        kind, shown = "n", repr(value.total_seconds() / 86400)
    else:
        kind, shown = "s", ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), str(value))
    return [cell.row, cell.column, kind, shown, cell.number_format, bool(cell.font and cell.font.b),
            bool(cell.alignment and cell.alignment.wrap_text), (cell.alignment and cell.alignment.horizontal) or ""]


def sheet_part(package, name):
    """The zip entry of the sheet called name, through the workbook and its relationships."""
    workbook = package.read("xl/workbook.xml").decode("utf-8")
    rels = package.read("xl/_rels/workbook.xml.rels").decode("utf-8")
    for sheet in re.finditer(r'<sheet name="([^"]*)" [^>]*r:id="([^"]*)"', workbook):
        if unescape(sheet.group(1), {"&quot;": '"', "&apos;": "'"}) == name:
            target = re.search(r'Id="%s" [^>]*Target="([^"]*)"' % sheet.group(2), rels).group(1)
            return "xl/" + target
    raise KeyError(name)


def main(path, sheet_name=None):
    book = openpyxl.load_workbook(path)
    sheet = book[sheet_name] if sheet_name is not None else book.worksheets[0]
    cells = [cell_entry(c) for row in sheet.iter_rows() for c in row if c.value is not None]
    links = {c.coordinate: c.hyperlink.location for row in sheet.iter_rows() for c in row if c.hyperlink}
    with zipfile.ZipFile(path) as package:
        parts = package.namelist()
        sheet_xml = package.read(sheet_part(package, sheet.title)).decode("utf-8")
        every_sheet_xml = "".join(package.read(p).decode("utf-8") for p in parts if p.startswith("xl/worksheets/"))
        strings_xml = package.read("xl/sharedStrings.xml").decode("utf-8") if "xl/sharedStrings.xml" in parts else ""
    dimension = re.search(r'<dimension ref="([^"]*)"', sheet_xml)
    # Every row and cell must carry its reference: some readers misplace cells without one.
    unreferenced = len(re.findall(r"<(?:c|row)(?=[ >/])(?![^>]*\br=)", sheet_xml))
    # count: the cells that refer to the table; uniqueCount: the texts it holds.
    declared = re.search(r'<sst [^>]*count="(\d+)" uniqueCount="(\d+)"', strings_xml)
    held = (len(re.findall(r'<c [^>]*t="s"', every_sheet_xml)), len(re.findall(r"<si>", strings_xml)))
    string_table_problem = ""
    if strings_xml and (not declared or (int(declared.group(1)), int(declared.group(2))) != held):
        string_table_problem = "declares %s, holds count %d, uniqueCount %d" % (
            declared.group(0) if declared else "no counts", held[0], held[1])
    json.dump({"sheets": book.sheetnames, "dimension": dimension.group(1) if dimension else None,
               "frozen": sheet.freeze_panes, "cells": cells, "parts": parts, "links": links,
               "selected": bool(sheet.views.sheetView[0].tabSelected),
               "print": {"title_rows": sheet.print_title_rows, "orientation": sheet.page_setup.orientation,
                         "footer": sheet.oddFooter.center.text, "auto_filter": sheet.auto_filter.ref,
                         "fit_to_width": bool(sheet.sheet_properties.pageSetUpPr and sheet.sheet_properties.pageSetUpPr.fitToPage
                                              and sheet.page_setup.fitToWidth == 1 and sheet.page_setup.fitToHeight == 0)},
               "unreferenced": unreferenced, "string_table_problem": string_table_problem,
               "widths": {k: v.width for k, v in sheet.column_dimensions.items()},
               "heights": {str(k): v.height for k, v in sheet.row_dimensions.items()
                           if v.customHeight and v.height is not None}},
              sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(*sys.argv[1:3])
