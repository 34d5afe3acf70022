#!/usr/bin/python3
"""The character set table against independent decoders: for every code the reader knows,
each single byte and, for the multi-byte sets, every pair of a lead byte and a trail byte
(or, for the stateful ones, a few escape sequences) is decoded by the reader's TextDecoder
(through decode_text) and by another implementation, and the two must agree.

    test_text_decoding.py DECODE_TEXT

The other implementation is Python's codecs where Python has the character set, else ICU's
uconv (icu-devtools, among the test packages), else OpenJDK's charsets when `java` is
installed (the three sets nothing else on Debian decodes: Mac OS Hebrew and Thai and IBM
1381, whose tables come from OpenJDK itself; without java they are reported and skipped, or
fail where QUILLMONT_REQUIRE_ALL=1 says that every suite must run, as in CI). Where a sequence has no meaning in the other decoder, ours is not checked;
where both decode it, they must give the same text, except where the table of known
differences below says why not.
"""
import codecs
import functools
import os
import shutil
import subprocess
import sys
import tempfile
import unicodedata
import unittest

DECODE_TEXT = None

# The reference decoder of each code: ("python", codec), ("icu", converter) or ("java", charset).
REFERENCE = {
    20: ("python", "utf_8"), 29: ("python", "latin_1"), 30: ("python", "iso8859_2"),
    31: ("python", "iso8859_3"), 32: ("python", "iso8859_4"), 33: ("python", "iso8859_5"),
    34: ("python", "iso8859_6"), 35: ("python", "iso8859_7"), 36: ("python", "iso8859_8"),
    37: ("python", "iso8859_9"), 38: ("python", "iso8859_10"), 39: ("python", "iso8859_11"),
    40: ("python", "iso8859_15"), 41: ("python", "cp437"), 42: ("python", "cp850"),
    43: ("python", "cp852"), 44: ("python", "cp857"), 45: ("python", "cp858"),
    46: ("python", "cp862"), 47: ("python", "cp864"), 48: ("python", "cp865"),
    49: ("python", "cp866"), 50: ("python", "cp869"), 51: ("python", "cp874"),
    52: ("icu", "ibm-921"), 53: ("icu", "ibm-922"), 54: ("icu", "ibm-1129"),
    55: ("python", "cp720"), 56: ("python", "cp737"), 57: ("python", "cp775"),
    58: ("python", "cp860"), 59: ("python", "cp863"),
    60: ("python", "cp1250"), 61: ("python", "cp1251"), 62: ("python", "cp1252"),
    63: ("python", "cp1253"), 64: ("python", "cp1254"), 65: ("python", "cp1255"),
    66: ("python", "cp1256"), 67: ("python", "cp1257"), 68: ("python", "cp1258"),
    69: ("python", "mac_roman"), 70: ("python", "mac_arabic"), 71: ("java", "x-MacHebrew"),
    72: ("python", "mac_greek"), 73: ("java", "x-MacThai"), 75: ("python", "mac_turkish"),
    76: ("python", "mac_cyrillic"),
    78: ("python", "cp037"), 87: ("python", "cp424"), 88: ("python", "cp500"),
    89: ("icu", "ibm-838"), 90: ("icu", "ibm-870"), 91: ("python", "cp875"),
    95: ("icu", "ibm-1025"), 98: ("icu", "ibm-1112"), 99: ("icu", "ibm-1122"),
    102: ("python", "cp424"), 103: ("icu", "ibm-838"), 104: ("icu", "ibm-870"),
    105: ("python", "cp875"), 108: ("icu", "ibm-1025"), 109: ("python", "cp1026"),
    110: ("icu", "ibm-1047"), 111: ("icu", "ibm-1112"), 112: ("icu", "ibm-1122"),
    117: ("icu", "ibm-937"), 118: ("python", "cp950"), 119: ("icu", "ibm-964"),
    123: ("python", "cp950"), 124: ("icu", "ibm-935"), 125: ("python", "gbk"),
    126: ("python", "cp936"), 128: ("java", "x-IBM1381"), 129: ("icu", "ibm-939"),
    130: ("icu", "ibm-930"), 134: ("python", "euc_jp"), 136: ("python", "cp932"),
    137: ("icu", "ibm-942"), 138: ("python", "cp932"), 139: ("icu", "ibm-933"),
    140: ("python", "euc_kr"), 141: ("python", "cp949"), 142: ("icu", "ibm-949"),
    163: ("python", "mac_iceland"), 167: ("python", "iso2022_jp"), 168: ("python", "iso2022_kr"),
    169: ("icu", "ISO-2022-CN"), 172: ("icu", "ISO-2022-CN-EXT"), 173: ("python", "cp037"),
    183: ("python", "cp1140"), 184: ("icu", "ibm-1141"), 185: ("icu", "ibm-1142"),
    186: ("icu", "ibm-1143"), 187: ("icu", "ibm-1144"), 188: ("icu", "ibm-1145"),
    189: ("icu", "ibm-1146"), 190: ("icu", "ibm-1147"), 191: ("icu", "ibm-1148"),
    192: ("python", "cp1140"), 193: ("icu", "ibm-1141"), 194: ("icu", "ibm-1142"),
    195: ("icu", "ibm-1143"), 196: ("icu", "ibm-1144"), 197: ("icu", "ibm-1145"),
    198: ("icu", "ibm-1146"), 199: ("icu", "ibm-1147"), 200: ("icu", "ibm-1148"),
    205: ("python", "gb18030"), 207: ("icu", "ibm-1097"), 208: ("icu", "ibm-1097"),
    211: ("icu", "ibm-1149"), 212: ("icu", "ibm-1149"), 227: ("python", "iso8859_14"),
    234: ("icu", "ibm-930"), 235: ("icu", "ibm-933"), 236: ("icu", "ibm-935"),
    237: ("icu", "ibm-937"), 238: ("icu", "ibm-939"), 242: ("python", "iso8859_13"),
    245: ("python", "mac_croatian"), 246: ("python", "mac_cyrillic"), 247: ("python", "mac_romanian"),
    248: ("python", "shift_jis_2004"),
}
UNDECLARED = (0, 28, 204)  # checked against the rule itself, made of Python's codecs

# Multi-byte character sets: ASCII-based ones get every (lead, trail) pair, EBCDIC ones a
# shift-out / pair / shift-in sample for each lead byte, stateful ones escape sequences.
PAIRS = {118, 119, 123, 125, 126, 128, 134, 136, 137, 138, 140, 141, 142, 205, 248}
EBCDIC_PAIRS = {117, 124, 129, 130, 139, 234, 235, 236, 237, 238}
ESCAPES = {
    167: [b"\x1b$B\x30\x21\x1b(B", b"a\x1b$B\x46\x7c\x4b\x5c\x1b(Bz", b"\x1b(J\x5c\x7e"],
    168: [b"\x1b$)C\x0e\x30\x21\x0fA", b"\x1b$)C\x0e\x21\x21\x45\x22\x0f"],
    169: [b"\x1b$)A\x0e\x30\x21\x0f", b"\x1b$)G\x0e\x44\x21\x0fB"],
    172: [b"\x1b$)A\x0e\x30\x21\x0f", b"\x1b$)G\x0e\x44\x21\x0fB"],
    20: ["é".encode(), "日本".encode(), "😀".encode(), b"\xc3", b"\xe6\x97", b"\xed\xa0\x80", b"\xf4\x90\x80\x80"],
}

PRIVATE_USE = range(0xE000, 0xF900)
C1 = range(0x80, 0xA0)


def private_or_c1(text):
    return any(ord(c) in PRIVATE_USE or ord(c) in C1 for c in text)


def vendor_meaning_missing(ours, theirs):
    """True when ours is theirs with U+FFFD where theirs has a private-use character or a C1
    control: meanings one vendor gives a byte or pair, and glibc (or the table) none."""
    return ours == "".join("\ufffd" if ord(c) in PRIVATE_USE or ord(c) in C1 else c for c in theirs)


def exactly(*pairs):
    return lambda sample, ours, theirs: (sample, ours, theirs) in set(pairs)


# Known differences beyond vendor_meaning_missing: for a code, whether (sample, ours, theirs)
# is one, with the reason.
KNOWN = {
    # Windows Big5: glibc follows Microsoft's table, which leaves the ETEN rows C6A1-C8FE to the
    # private use area; Python's cp950 decodes them.
    118: lambda sample, ours, theirs: private_or_c1(ours),
    123: lambda sample, ours, theirs: private_or_c1(ours),
    # glibc follows GB 18030-2005, which gave characters to what the 2000 edition left in the
    # private use area; Python keeps the old code points.
    205: lambda sample, ours, theirs: private_or_c1(theirs),
    # glibc's JIS X 0213 maps five symbols of row 1 to other dashes and fullwidth forms.
    248: exactly((b"\x81\x5c", "\u2014", "\u2015"), (b"\x81\x5f", "\uff3c", "\\"),
                 (b"\x81\xb0", "\uff5e", "~"), (b"\x81\xd4", "\uff5f", "\u2985"),
                 (b"\x81\xd5", "\uff60", "\u2986")),
    # Editions of IBM's EBCDIC code pages: glibc's predate a plus-minus sign in 424, and
    # differ on one accent in 870 and two in 1026 (OpenJDK agrees with glibc on both).
    87: exactly((b"\x8f", "\ufffd", "\u00b1")),
    102: exactly((b"\x8f", "\ufffd", "\u00b1")),
    90: exactly((b"\xb0", "\u00b7", "\u02d9")),
    104: exactly((b"\xb0", "\u00b7", "\u02d9")),
    109: exactly((b"\x9d", "\u02db", "\u00b8"), (b"\xbc", "\u2014", "\u00af")),
    # glibc leaves undefined some ideographs of CNS 11643 plane 1 that ICU decodes (rows
    # 0x24 and 0x27-0x29: a few numerals and the Kangxi radicals as ideographs).
    119: lambda sample, ours, theirs: set(ours) == {"\ufffd"} and sample[0] in (0xA4, 0xA7, 0xA8, 0xA9),
    # OpenJDK's and ICU's tables of IBM 942 differ on one dash.
    137: exactly((b"\x81\x5c", "\u2014", "\u2015")),
}


@functools.lru_cache(maxsize=None)
def java_dump(charset):
    """OpenJDK's reading of each single byte and each pair 80xx-FFxx, or None without java."""
    java = shutil.which("java")
    if not java:
        return None
    program = r"""
import java.nio.*; import java.nio.charset.*;
public class Dump { public static void main(String[] a) {
  CharsetDecoder d = Charset.forName(a[0]).newDecoder()
      .onMalformedInput(CodingErrorAction.REPORT).onUnmappableCharacter(CodingErrorAction.REPORT);
  for (int n = 0; n < 256 + 128 * 256; n++) {
    byte[] b = n < 256 ? new byte[] {(byte) n} : new byte[] {(byte) (0x80 + (n - 256) / 256), (byte) (n % 256)};
    StringBuilder s = new StringBuilder();
    for (byte x : b) s.append(String.format("%02x", x));
    try { d.reset(); s.append(' ').append(d.decode(ByteBuffer.wrap(b)).toString().codePoints()
            .mapToObj(c -> String.format("%x", c)).reduce((x, y) -> x + "," + y).orElse(""));
    } catch (CharacterCodingException e) { s.append(" -"); }
    System.out.println(s);
  } } }
"""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "Dump.java")
        with open(path, "w") as f:
            f.write(program)
        out = subprocess.run([java, path, charset], check=True, capture_output=True, text=True).stdout
    result = {}
    for line in out.splitlines():
        key, _, value = line.partition(" ")
        value = value.strip()
        result[bytes.fromhex(key)] = None if value == "-" else "".join(chr(int(c, 16)) for c in value.split(",") if c)
    return result


EBCDIC = {78, 87, 88, 89, 90, 91, 95, 98, 99, 102, 103, 104, 105, 108, 109, 110, 111, 112, 117, 124, 129,
          130, 139, 173, *range(183, 201), 207, 208, 211, 212, *range(234, 239)}


@functools.lru_cache(maxsize=None)
def icu_decoded(converter, samples, ebcdic):
    """ICU's reading of each of `samples` (a tuple), in one run of uconv: the samples go one a
    line, and a byte that does not decode comes out as %XHH, so a line with one of those is
    a sample that does not decode (no sample byte is a percent sign)."""
    newline = b"\x25" if ebcdic else b"\n"
    r = subprocess.run(["uconv", "-f", converter, "-t", "UTF-8", "--from-callback", "escape-icu"],
                       input=newline.join(samples) + newline, capture_output=True, check=True)
    lines = r.stdout.decode("utf-8").split("\n")[:-1]
    assert len(lines) == len(samples), converter
    return {sample: None if "%X" in line else line for sample, line in zip(samples, lines)}


def icu_decode(converter, sample):
    """ICU's reading of `sample` on its own, or None when it does not decode."""
    r = subprocess.run(["uconv", "-f", converter, "-t", "UTF-8", "--from-callback", "stop"],
                       input=sample, capture_output=True)
    return r.stdout.decode("utf-8") if r.returncode == 0 else None


def reference(code, sample):
    kind, name = REFERENCE[code]
    if kind == "python":
        try:
            text = sample.decode(name)
        except UnicodeDecodeError:
            return None
        # Python's EBCDIC tables give U+001A (SUB) for a byte they leave undefined.
        return None if text == "\x1a" and sample != b"\x3f" else text
    if kind == "java":
        return java_dump(name).get(sample, None)
    if sample in ESCAPES.get(code, []):
        return icu_decode(name, sample)
    return icu_decoded(name, tuple(s for s in samples(code) if s not in ESCAPES.get(code, [])), code in EBCDIC)[sample]


def undeclared(sample):
    try:
        return sample.decode("utf-8")
    except UnicodeDecodeError:
        return sample.decode("cp1252", errors="replace")


def samples(code):
    singles = [bytes([b]) for b in range(0x80, 0x100)]
    if code in PAIRS:
        # Every pair; through uconv, one process a sample, a few trail bytes for each lead.
        trails = range(0x40, 0xFF) if REFERENCE[code][0] != "icu" else (0x40, 0x5C, 0x7E, 0x80, 0xA1, 0xC0, 0xFE)
        return singles + [bytes([lead, trail]) for lead in range(0x81, 0xFF) for trail in trails]
    if code in EBCDIC_PAIRS:
        return [s for s in singles] + [b"\x0e" + bytes([lead, 0x41 + lead % 0x80]) + b"\x0f"
                                       for lead in range(0x41, 0xFF)]
    return singles + ESCAPES.get(code, [])


class Refused(str):
    """The message of a sample that decoding refused."""


def ours(pairs):
    """The reader's decoding of each (code, sample): its text, or Refused."""
    out = subprocess.run([DECODE_TEXT], input="".join(f"{c} {s.hex()}\n" for c, s in pairs),
                         capture_output=True, text=True, check=True).stdout.splitlines()
    assert len(out) == len(pairs)
    return [Refused(line[2:]) if line.startswith("!") else bytes.fromhex(line).decode("utf-8") for line in out]


def listed():
    out = subprocess.run([DECODE_TEXT, "list"], capture_output=True, text=True, check=True).stdout
    return [(int(code), name, how) for code, name, how in (line.split("\t") for line in out.splitlines())]


class TextDecoding(unittest.TestCase):
    def test_every_code_has_an_independent_decoder(self):
        for code, name, _ in listed():
            with self.subTest(code=code, name=name):
                self.assertTrue(code in REFERENCE or code in UNDECLARED, "no reference decoder")

    def test_each_code_decodes_as_its_reference(self):
        skipped = []
        for code, name, how in listed():
            if code in UNDECLARED:
                continue
            kind, reference_name = REFERENCE[code]
            if kind == "java" and not shutil.which("java"):
                skipped.append(f"{code} ({name})")
                continue
            if kind == "icu" and not shutil.which("uconv"):
                self.fail("uconv (icu-devtools) is not installed")
            with self.subTest(code=code, name=name, reader=how, reference=f"{kind} {reference_name}"):
                pairs = [(code, s) for s in samples(code)]
                checked = 0
                wrong = []
                for (_, sample), got in zip(pairs, ours(pairs)):
                    self.assertNotIsInstance(got, Refused, f"{sample.hex()}: {got}")
                    expected = reference(code, sample)
                    if expected is None:
                        continue
                    checked += 1
                    a, b = unicodedata.normalize("NFC", got), unicodedata.normalize("NFC", expected)
                    if a != b and not vendor_meaning_missing(a, b) and not (code in KNOWN and KNOWN[code](sample, a, b)):
                        wrong.append(f"{sample.hex()}: ours {a!r}, {kind} {b!r}")
                self.assertGreater(checked, 0)
                self.assertEqual(wrong[:40], [], f"{len(wrong)} of {checked} differ: " + "; ".join(wrong[:40]))
        if skipped:
            print("without java, not checked:", ", ".join(skipped), file=sys.stderr)
            if os.environ.get("QUILLMONT_REQUIRE_ALL") == "1":
                self.fail("java (default-jre-headless) is not installed, and QUILLMONT_REQUIRE_ALL=1")

    def test_undeclared_text_is_utf8_where_valid_else_windows_1252(self):
        tests = [bytes([b]) for b in range(0x80, 0x100)] + [
            "é".encode("utf-8"), "日本".encode("utf-8"), "é".encode("cp1252"), b"caf\xe9 \xc3\xa9", b"\xef\xbf"]
        for code in UNDECLARED:
            pairs = [(code, s) for s in tests]
            for (_, sample), got in zip(pairs, ours(pairs)):
                with self.subTest(code=code, sample=sample.hex()):
                    self.assertEqual(got, undeclared(sample))

    def test_invalid_sequences_become_one_replacement_each_and_the_rest_decodes(self):
        cases = [(62, b"A\x81B", "A\ufffdB"), (20, b"a\xffb\xc3", "a\ufffdb\ufffd"),
                 (134, b"x\xa4y", "x\ufffdy"), (137, b"\x81\x20z", "\ufffd z"),
                 (70, b"plain", "plain"), (68, b"A\xd2B", "A\u0309B")]
        pairs = [(code, sample) for code, sample, _ in cases]
        for (code, sample, expected), got in zip(cases, ours(pairs)):
            with self.subTest(code=code, sample=sample.hex()):
                self.assertEqual(unicodedata.normalize("NFC", got), unicodedata.normalize("NFC", expected))

    def test_a_code_not_known_reads_ascii_and_refuses_anything_else(self):
        got = ours([(93, b"ASCII only"), (93, b"caf\xe9")])
        self.assertEqual(got[0], "ASCII only")
        self.assertIsInstance(got[1], Refused)
        self.assertIn("code 93", got[1])


def main():
    global DECODE_TEXT
    DECODE_TEXT = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)


if __name__ == "__main__":
    main()
