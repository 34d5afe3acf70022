#!/usr/bin/python3
"""Writes conversion/read/text/sas_encoding_tables.{h,cpp}: the decoding tables for the SAS
character sets that glibc's iconv has no converter for (or only an outdated one).

    tools/generate_sas_encoding_tables.py [REPOSITORY_ROOT]

Run it by hand when a table is added or its source changes, and commit its output; the build
never runs it. Each table is taken from a public mapping that Debian ships:
  - Python's codecs (python3): Apple's current Mac OS mappings, with the euro sign, and
    DOS Arabic (cp720);
  - OpenJDK's charsets (openjdk-17-jre-headless, run through `java`): the Mac OS Hebrew and
    Thai mappings that Python lacks, and IBM's code pages 838, 942, 949 and 1381.
Bytes 0x00-0x7F of a single-byte table are read from the source too, not assumed.
"""
import os
import subprocess
import sys
import tempfile

# (C++ name, source, source's name for it, what it is)
SINGLE_BYTE = [
    ("mac_roman", "python", "mac_roman", "Mac OS Roman"),
    ("mac_arabic", "python", "mac_arabic", "Mac OS Arabic"),
    ("mac_hebrew", "openjdk", "x-MacHebrew", "Mac OS Hebrew"),
    ("mac_greek", "python", "mac_greek", "Mac OS Greek"),
    ("mac_thai", "openjdk", "x-MacThai", "Mac OS Thai"),
    ("mac_turkish", "python", "mac_turkish", "Mac OS Turkish"),
    ("mac_iceland", "python", "mac_iceland", "Mac OS Icelandic"),
    ("mac_croatian", "python", "mac_croatian", "Mac OS Croatian"),
    ("mac_cyrillic", "python", "mac_cyrillic", "Mac OS Cyrillic"),
    ("mac_romanian", "python", "mac_romanian", "Mac OS Romanian"),
    ("cp720", "python", "cp720", "DOS Arabic (code page 720)"),
    ("ibm838", "openjdk", "IBM-Thai", "EBCDIC Thai (IBM code page 838)"),
]
DOUBLE_BYTE = [
    ("ibm942", "openjdk", "x-IBM942C", "Japanese PC, IBM code page 942 (ASCII-based)"),
    ("ibm949", "openjdk", "x-IBM949", "Korean PC, IBM code page 949"),
    ("ibm1381", "openjdk", "x-IBM1381", "Simplified Chinese PC, IBM code page 1381"),
]

NO_CHARACTER = 0xFFFD  # in a table: the byte (or pair) stands for nothing
LEAD_BYTE = 0xFFFE     # in a double-byte table's single bytes: the first of a pair

# Prints, for a charset, each byte 00-FF and then each pair 80xx-FFxx (xx 40-FF) with the
# UTF-16 units it decodes to, or "-" when it does not decode.
JAVA_DUMP = r"""
import java.nio.*; import java.nio.charset.*;
public class Dump {
  static String decode(CharsetDecoder d, byte[] b) {
    d.reset();
    try {
      CharBuffer c = d.decode(ByteBuffer.wrap(b)); StringBuilder s = new StringBuilder();
      for (int i = 0; i < c.length(); i++) s.append(String.format(" %04x", (int) c.charAt(i)));
      return s.toString();
    } catch (CharacterCodingException e) { return " -"; }
  }
  public static void main(String[] a) {
    CharsetDecoder d = Charset.forName(a[0]).newDecoder()
        .onMalformedInput(CodingErrorAction.REPORT).onUnmappableCharacter(CodingErrorAction.REPORT);
    for (int b = 0; b < 256; b++) System.out.println(String.format("%02x", b) + decode(d, new byte[] {(byte) b}));
    if (a.length > 1)
      for (int l = 0x80; l < 0x100; l++) for (int t = 0x40; t < 0x100; t++)
        System.out.println(String.format("%02x%02x", l, t) + decode(d, new byte[] {(byte) l, (byte) t}));
  }
}
"""


def java_dump(charset, pairs):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "Dump.java")
        with open(path, "w") as f:
            f.write(JAVA_DUMP)
        out = subprocess.run(["java", path, charset] + (["pairs"] if pairs else []),
                             check=True, capture_output=True, text=True).stdout
    result = {}
    for line in out.splitlines():
        key, *units = line.split()
        result[bytes.fromhex(key)] = None if units == ["-"] else [int(u, 16) for u in units]
    return result


def one_unit(units, where):
    if units is None:
        return NO_CHARACTER
    if len(units) != 1 or units[0] in (NO_CHARACTER, LEAD_BYTE):
        sys.exit(f"{where}: {units} is not one character of the Basic Multilingual Plane")
    return units[0]


def single_byte_table(source, name):
    if source == "python":
        table = []
        for b in range(256):
            try:
                text = bytes([b]).decode(name)
            except UnicodeDecodeError:
                table.append(NO_CHARACTER)
                continue
            table.append(one_unit([ord(c) for c in text], f"{name} {b:02x}"))
        return table
    dump = java_dump(name, pairs=False)
    return [one_unit(dump[bytes([b])], f"{name} {b:02x}") for b in range(256)]


def double_byte_table(name):
    dump = java_dump(name, pairs=True)
    single = []
    leads = []
    for b in range(256):
        units = dump[bytes([b])]
        if units is None and any(dump.get(bytes([b, t])) for t in range(0x40, 0x100)):
            single.append(LEAD_BYTE)
            leads.append(b)
        else:
            single.append(one_unit(units, f"{name} {b:02x}"))
    trails = [t for t in range(0x40, 0x100) if any(dump[bytes([l, t])] for l in leads)]
    first, last = trails[0], trails[-1]
    rows = [[one_unit(dump[bytes([l, t])], f"{name} {l:02x}{t:02x}") for t in range(first, last + 1)]
            for l in leads]
    return single, leads, first, last, rows


def numbers(values, per_line=12, indent="    "):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append(indent + ", ".join(f"0x{v:04X}" for v in values[i:i + per_line]) + ",")
    return "\n".join(lines)


HEADER = """\
// Generated by tools/generate_sas_encoding_tables.py; do not edit. Decoding tables for the
// character sets that glibc's iconv cannot decode as SAS means them; each names its source.
#pragma once

#include <cstdint>

namespace sas_encoding_tables {

/// A byte, or a pair, that stands for no character.
constexpr char16_t no_character = 0xFFFD;
/// In a double-byte table's single bytes: the first byte of a pair.
constexpr char16_t lead_byte = 0xFFFE;

/// One character (UTF-16, all within the Basic Multilingual Plane) for each byte.
struct SingleByteTable
{
    char16_t chars[256];
};

/// Single bytes as in SingleByteTable, with lead_byte for the first byte of a pair. The pair
/// (lead, trail) is rows[row_of_lead[lead] * (last_trail - first_trail + 1) + trail -
/// first_trail] for a trail byte from first_trail to last_trail; any other is no character.
struct DoubleByteTable
{
    char16_t single[256];
    std::int16_t row_of_lead[256]; // -1 for a byte that is not a lead byte
    unsigned char first_trail;
    unsigned char last_trail;
    const char16_t *rows;
};

"""


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    header = [HEADER]
    source = ['// Generated by tools/generate_sas_encoding_tables.py; do not edit.\n'
              '#include "conversion/read/text/sas_encoding_tables.h"\n\nnamespace sas_encoding_tables {\n']
    for name, origin, origin_name, what in SINGLE_BYTE:
        table = single_byte_table(origin, origin_name)
        credit = "Python's codecs" if origin == "python" else "OpenJDK's charsets"
        header.append(f"/// {what}: {credit}, {origin_name}.\nextern const SingleByteTable {name};\n")
        source.append(f"\nconst SingleByteTable {name} = {{{{\n{numbers(table)}\n}}}};\n")
    for name, origin, origin_name, what in DOUBLE_BYTE:
        single, leads, first, last, rows = double_byte_table(origin_name)
        header.append(f"/// {what}: OpenJDK's charsets, {origin_name}.\nextern const DoubleByteTable {name};\n")
        row_of_lead = [-1] * 256
        for i, lead in enumerate(leads):
            row_of_lead[lead] = i
        cells = [c for row in rows for c in row]
        source.append(f"\nnamespace {{\nconst char16_t {name}_rows[] = {{\n{numbers(cells)}\n}};\n}} // namespace\n")
        source.append(f"\nconst DoubleByteTable {name} = {{\n    {{\n{numbers(single, indent='        ')}\n    }},\n"
                      f"    {{{', '.join(str(r) for r in row_of_lead)}}},\n"
                      f"    0x{first:02X},\n    0x{last:02X},\n    {name}_rows,\n}};\n")
    header.append("\n} // namespace sas_encoding_tables\n")
    source.append("\n} // namespace sas_encoding_tables\n")
    folder = os.path.join(root, "conversion", "read", "text")
    with open(os.path.join(folder, "sas_encoding_tables.h"), "w") as f:
        f.write("\n".join(header))
    with open(os.path.join(folder, "sas_encoding_tables.cpp"), "w") as f:
        f.write("".join(source))


if __name__ == "__main__":
    main()
