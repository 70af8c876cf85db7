#!/usr/bin/python3
"""The picture verdicts of scripts/peer-suites.sh tried on made pictures and
files: each rule must hold a wrong picture of ours to be wrong.

    cd scripts/peer-suites.d && /usr/bin/python3 -m unittest test_picture_verdicts

(the system's Python, which has Pillow; not run in CI)."""
import os
import struct
import tempfile
import unittest
import zlib

from PIL import Image

import jpeg2000
from misreadings import frame_misreadings_of, misreadings_of
from picture_verdicts import verdict, with_profile

RED, GREEN, BLUE, WHITE, BLACK = (255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255), (255,) * 4, (0, 0, 0, 255)


def picture(*rows):
    """An RGBA picture of rows of pixels."""
    out = Image.new('RGBA', (len(rows[0]), len(rows)))
    out.putdata([p for row in rows for p in row])
    return out


def moved(p, by, at=(0, 0)):
    """p with the red of one pixel moved by levels (round past 255), and
    made opaque."""
    out = p.copy()
    r, g, b, _ = out.getpixel(at)
    out.putpixel(at, ((r + by) % 256, g, b, 255))
    return out


PHOTO = picture([RED, GREEN, (90, 90, 90, 255)], [BLUE, WHITE, BLACK])
OTHER = picture([GREEN, RED, (90, 90, 90, 255)], [BLUE, WHITE, BLACK])


class Agreement(unittest.TestCase):
    def test_verdicts_among_peers(self):
        # (case, ours, peers, format, kind, words the row holds)
        cases = [
            ('all alike', PHOTO, {'ImageMagick': PHOTO, 'Pillow': PHOTO, 'netpbm': PHOTO}, None,
             'identical', 'identical'),
            ('one level off', moved(PHOTO, -1), {'ImageMagick': PHOTO, 'Pillow': PHOTO}, None,
             'within one level', 'within one level'),
            ('two levels off is wrong', moved(PHOTO, -2), {'ImageMagick': PHOTO, 'Pillow': PHOTO}, None,
             'ours wrong', 'up to 2 levels in 1 of 6 pixels, first at (0,0)'),
            ('another size', picture([RED, GREEN]), {'ImageMagick': PHOTO, 'Pillow': PHOTO}, None,
             'ours wrong', 'ours 2x1, peer 3x2'),
            ('outvoted', OTHER, {'ImageMagick': PHOTO, 'Pillow': PHOTO, 'netpbm': OTHER}, None,
             'ours wrong', 'against ImageMagick/Pillow (only netpbm agree)'),
            # A tie goes to nobody: no voice more shows ours.
            ('the two of one past weigh as one: a tie', PHOTO,
             {'ImageMagick': OTHER, 'GraphicsMagick': OTHER, 'Pillow': PHOTO}, None,
             'peers split', 'peers split: ours as Pillow; ImageMagick/GraphicsMagick against it: differs'),
            ('a third voice breaks the tie', PHOTO,
             {'ImageMagick': OTHER, 'GraphicsMagick': OTHER, 'Pillow': PHOTO, 'netpbm': PHOTO}, None,
             'identical', 'identical as Pillow/netpbm; ImageMagick/GraphicsMagick differ'),
            ('one voice against one, ours with neither', moved(PHOTO, 9),
             {'ImageMagick': OTHER, 'Pillow': PHOTO}, None, 'ours wrong', 'ours wrong: differs'),
            ('the two of one past and another outweigh ours', PHOTO,
             {'ImageMagick': OTHER, 'GraphicsMagick': OTHER, 'netpbm': OTHER, 'Pillow': PHOTO}, None,
             'ours wrong', 'against ImageMagick/GraphicsMagick/netpbm'),
            # JPEG 2000: ImageMagick and Pillow are built on the library
            # whose own tool speaks for it.
            ('as the own tool, its hosts differing', PHOTO,
             {'ImageMagick': OTHER, 'Pillow': OTHER, 'opj_decompress': PHOTO}, 'jpeg2000',
             'identical', 'identical as opj_decompress; ImageMagick/Pillow (built on the library opj_decompress'),
            ('as the hosts, the own tool differing', OTHER,
             {'ImageMagick': OTHER, 'Pillow': OTHER, 'opj_decompress': PHOTO}, 'jpeg2000',
             'ours wrong', 'against opj_decompress (only ImageMagick/Pillow (built on the library'),
            ('hosts without their own tool weigh as one', PHOTO,
             {'ImageMagick': OTHER, 'Pillow': OTHER, 'GraphicsMagick': PHOTO}, 'jpeg2000',
             'peers split', 'peers split: ours as GraphicsMagick; ImageMagick/Pillow against it'),
            ('of another format they weigh as two', PHOTO,
             {'ImageMagick': OTHER, 'Pillow': OTHER, 'opj_decompress': PHOTO}, 'png',
             'ours wrong', 'against ImageMagick/Pillow'),
        ]
        for case, ours, peers, fmt, kind, words in cases:
            with self.subTest(case):
                got = verdict(ours, False, '', peers, {}, None, (), fmt)
                self.assertEqual(got[0], kind, got[1])
                self.assertIn(words, got[1])

    def test_colour_under_no_alpha_counts_only_where_seen(self):
        clear = picture([(10, 20, 30, 0), GREEN])
        for case, theirs, kind in [
                ('transparent on both sides', picture([(200, 0, 0, 0), GREEN]), 'identical'),
                ('opaque on their side', picture([(200, 0, 0, 255), GREEN]), 'ours wrong')]:
            with self.subTest(case):
                self.assertEqual(verdict(clear, False, '', {'Pillow': theirs, 'netpbm': theirs}, {}, None)[0], kind)


class Refusals(unittest.TestCase):
    def test_refusals_and_damage(self):
        # (case, ours, damaged, words, peers, references, bad, kind, row starts)
        cases = [
            ('all refuse', None, False, 'no picture header', {}, {}, None,
             'all refuse', 'all refuse (ours: no picture header)'),
            ('all refuse that the suite draws', None, False, '', {}, {'ref.png': PHOTO}, None,
             'all refuse', 'all refuse; only the suite draws it'),
            ('ours refuses', None, False, 'cut short', {'Pillow': PHOTO}, {}, None,
             'ours refuses', 'ours refuses: cut short; Pillow show it'),
            ('ours refuses a bad file', None, False, 'cut short', {'Pillow': PHOTO}, {}, 'always',
             'refused, suite calls it bad', 'ours refuses a file the suite calls bad'),
            ('peers refuse, ours says damaged', PHOTO, True, '', {}, {}, None,
             'peers refuse', 'peers refuse; ours says damaged'),
            ('peers refuse, ours shows it as sound', PHOTO, False, '', {}, {}, None,
             'peers refuse, ours sound', 'peers refuse; ours shows it as sound'),
            ('a bad file shown as sound as every peer shows it', PHOTO, False, '',
             {'ImageMagick': PHOTO, 'Pillow': PHOTO, 'netpbm': PHOTO}, {}, 'always',
             'bad file shown as sound', 'ours wrong: the suite calls it bad, only'),
            ('a questionable file two voices show, shown as sound', PHOTO, False, '',
             {'ImageMagick': PHOTO, 'GraphicsMagick': PHOTO, 'Pillow': PHOTO}, {}, 'unless shown',
             'bad file shown as sound', 'ours wrong: the suite calls it bad'),
            ('a questionable file three voices show', PHOTO, False, '',
             {'ImageMagick': PHOTO, 'Pillow': PHOTO, 'netpbm': PHOTO}, {}, 'unless shown',
             'identical', 'identical'),
            ('a bad file said damaged', PHOTO, True, '', {'Pillow': PHOTO}, {}, 'always',
             'identical (said damaged)', 'identical (damaged)'),
            ('said damaged, another picture', OTHER, True, '', {'Pillow': PHOTO, 'netpbm': PHOTO}, {}, None,
             'differs, says damaged', 'ours says damaged and shows another picture'),
            ('only part read, another picture', OTHER, 'part', '', {'Pillow': PHOTO, 'netpbm': PHOTO}, {}, None,
             'differs, says damaged', 'ours says damaged and shows another picture'),
            # Read whole from a file whose damage is a checksum or a
            # trailing byte: its pixels are held to the peers'.
            ('read whole, the peers\' picture', PHOTO, 'whole', '', {'Pillow': PHOTO, 'netpbm': PHOTO}, {}, None,
             'identical (said damaged)', 'identical (damaged, read whole)'),
            ('read whole, another picture', OTHER, 'whole', '', {'Pillow': PHOTO, 'netpbm': PHOTO}, {}, None,
             'ours wrong', 'ours wrong: differs'),
            ('read whole, two levels off', moved(PHOTO, 2, (2, 0)), 'whole', '', {'Pillow': PHOTO, 'netpbm': PHOTO}, {},
             'always', 'ours wrong', 'ours wrong: differs: up to 2 levels'),
            # A file the suite calls bad that ours shows as sound is held to
            # the peers' pixels: ours said nothing of damage.
            ('a questionable file three voices show, another picture', OTHER, None, '',
             {'ImageMagick': PHOTO, 'Pillow': PHOTO, 'netpbm': PHOTO}, {}, 'unless shown',
             'ours wrong', 'ours wrong: differs'),
            ('only part read, ours one side of a tie', PHOTO, 'part', '', {'Pillow': PHOTO, 'netpbm': OTHER}, {},
             None, 'peers split (said damaged)', 'peers split: ours as Pillow; netpbm against it'),
        ]
        for case, ours, damaged, words, peers, references, bad, kind, row in cases:
            with self.subTest(case):
                got = verdict(ours, damaged, words, peers, references, bad)
                self.assertEqual(got[0], kind, got[1])
                self.assertTrue(got[1].startswith(row), got[1])


    def test_shown_opaque_only_where_the_difference_is_the_cleared_alpha(self):
        clear = PHOTO.copy()
        clear.putalpha(0)
        said = 'the picture is shown opaque'
        # (case, ours, remark, peers, references, kind)
        cases = [
            ('said, every peer clear', PHOTO, said, {'ImageMagick': clear, 'Pillow': clear}, {},
             'shown opaque, says why'),
            ('said, the reference clear and a peer opaque', PHOTO, said, {'Pillow': PHOTO}, {'ref.png': clear},
             'shown opaque, says why'),
            ('not said', PHOTO, None, {'ImageMagick': clear, 'Pillow': clear}, {}, 'ours wrong'),
            ('said, other colours', OTHER, said, {'ImageMagick': clear, 'Pillow': clear}, {}, 'ours wrong'),
            ('said, a peer shows some alpha', PHOTO, said, {'Pillow': moved(clear, 0, (1, 1))}, {}, 'ours wrong'),
        ]
        for case, ours, remark, peers, references, kind in cases:
            with self.subTest(case):
                got = verdict(ours, False, '', peers, references, None, remark=remark)
                self.assertEqual(got[0], kind, got[1])


class References(unittest.TestCase):
    def test_against_the_suites_drawing(self):
        # (case, ours, peers, kind, words the row holds)
        cases = [
            ('as drawn, a peer differing', PHOTO, {'Pillow': OTHER}, 'identical',
             'identical to the reference; Pillow differ'),
            ('not as drawn, as a peer that draws it', OTHER, {'Pillow': PHOTO}, 'ours wrong',
             'against the reference, which Pillow show'),
            ('not as drawn, as two voices', OTHER, {'ImageMagick': OTHER, 'Pillow': OTHER},
             'as every peer, not the reference', 'as every peer (ImageMagick/Pillow)'),
            ('not as drawn, as one voice', OTHER, {'ImageMagick': OTHER, 'GraphicsMagick': OTHER},
             'ours wrong', 'which no peer shows'),
        ]
        for case, ours, peers, kind, words in cases:
            with self.subTest(case):
                got = verdict(ours, False, '', peers, {'ref.png': PHOTO}, None)
                self.assertEqual(got[0], kind, got[1])
                self.assertIn(words, got[1])

    def test_one_of_several_drawings(self):
        got = verdict(OTHER, False, '', {}, {'a.png': PHOTO, 'b.png': OTHER}, None)
        self.assertEqual(got, ('identical', 'identical to the reference b.png, one of 2 pictures drawn for it'))


# Small files, written as their formats lay them out, that call for one
# misreading each; with the picture a reader keeping the rule shows and the
# one a reader breaking it shows.

def tga(descriptor):
    # 3 x 2 true colour; the first row stored reads red, green, blue.
    head = bytes([0, 0, 2]) + bytes(5) + struct.pack('<HHHHBB', 0, 0, 3, 2, 24, descriptor)
    return head + bytes([0, 0, 255, 0, 255, 0, 255, 0, 0]) + bytes([255] * 6 + [0] * 3)


def png(kind, depth, chunks, rows):
    def chunk(name, data):
        return struct.pack('>I', len(data)) + name + data + struct.pack('>I', zlib.crc32(name + data))
    body = b''.join(chunk(n, d) for n, d in chunks)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 2, 1, depth, kind, 0, 0, 0)) + body
            + chunk(b'IDAT', zlib.compress(b''.join(b'\0' + r for r in rows))) + chunk(b'IEND', b''))


def tiff(tags, data):
    """A little-endian TIFF of one strip: tags {tag: (type, values)}, type
    3 (16 bits) or 4 (32 bits)."""
    entries = {**tags, 273: (4, [0]), 279: (4, [len(data)])}
    ifd_end = 8 + 2 + 12 * len(entries) + 4
    packed = {t: struct.pack('<' + {3: 'H', 4: 'I'}[k] * len(v), *v) for t, (k, v) in entries.items()}
    extra = b''.join(packed[t] for t in sorted(packed) if len(packed[t]) > 4)
    packed[273] = struct.pack('<I', ifd_end + len(extra))
    out, spilled = b'II*\0' + struct.pack('<IH', 8, len(entries)), 0
    for tag in sorted(entries):
        kind, values = entries[tag]
        if len(packed[tag]) > 4:
            field, spilled = struct.pack('<I', ifd_end + spilled), spilled + len(packed[tag])
        else:
            field = packed[tag].ljust(4, b'\0')
        out += struct.pack('<HHI', tag, kind, len(values)) + field
    return out + b'\0' * 4 + extra + data


def bmp565(words):
    pixels = struct.pack('<' + 'H' * len(words), *words).ljust(4, b'\0')
    info = struct.pack('<IiiHHIIiiII', 40, len(words), 1, 1, 16, 3, len(pixels), 0, 0, 0, 0)
    masks = struct.pack('<III', 0xF800, 0x07E0, 0x001F)
    return b'BM' + struct.pack('<IHHI', 14 + 40 + 12 + len(pixels), 0, 0, 66) + info + masks + pixels


def gif_frame_on_wider_screen():
    # A 2 x 1 screen of red and blue, background blue; a 1 x 1 frame of red.
    return (b'GIF89a' + struct.pack('<HHBBB', 2, 1, 0x80, 1, 0) + bytes([255, 0, 0, 0, 0, 255])
            + b',' + struct.pack('<HHHHB', 0, 0, 1, 1, 0) + bytes([2, 2, 0x44, 0x01, 0]) + b';')


def gif_two_frames(second_control):
    """A 1 x 1 screen of red and blue: a frame of red whose control names
    index 0 transparent, then a frame of red after the control given."""
    def frame(control):
        return control + b',' + struct.pack('<HHHHB', 0, 0, 1, 1, 0) + bytes([2, 2, 0x44, 0x01, 0])
    return (b'GIF89a' + struct.pack('<HHBBB', 1, 1, 0x80, 1, 0) + bytes([255, 0, 0, 0, 0, 255])
            + frame(b'\x21\xf9\x04\x01\x0a\x00\x00\x00') + frame(second_control) + b';')


def gif_frame_past_the_screen():
    # A 3 x 1 screen of red and blue, background blue; a 2 x 1 frame of blue
    # then red at (2, 0), half of it past the screen's right edge.
    return (b'GIF89a' + struct.pack('<HHBBB', 3, 1, 0x80, 1, 0) + bytes([255, 0, 0, 0, 0, 255])
            + b',' + struct.pack('<HHHHB', 2, 0, 2, 1, 0) + bytes([2, 2, 0x0C, 0x0A, 0]) + b';')


def code_stream(size, components):
    """The start of a code stream: its size marker."""
    siz = struct.pack('>HIIIIIIIIH', 0, *size, size[0], size[1], 0, 0, len(components)) + b''.join(
        bytes([precision - 1, dx, dy]) for precision, dx, dy in components)
    return b'\xff\x4f\xff\x51' + struct.pack('>H', 2 + len(siz)) + siz


def rgba_png():
    out = tempfile.NamedTemporaryFile(suffix='.png', delete=False)
    picture([RED, (0, 255, 0, 0)]).save(out, 'PNG')
    return out.name


def untouched(right, misread):
    """A pixel the misreading leaves as it is, else the first."""
    points = [(x, y) for y in range(right.size[1]) for x in range(right.size[0])]
    return next((at for at in points if right.getpixel(at) == misread.getpixel(at)), (0, 0))


GREY85 = (85, 85, 85)
RULES = [
    # (case, format, file bytes, as the rule has it, as a reader breaking it shows it)
    ('right-to-left Targa', 'tga', tga(0x10),
     picture([BLACK, WHITE, WHITE], [BLUE, GREEN, RED]), picture([WHITE, WHITE, BLACK], [RED, GREEN, BLUE])),
    ('PNG colour key with bits above the depth', 'png',
     png(0, 2, [(b'tRNS', struct.pack('>H', 0x0101))], [bytes([0b01110000])]),
     picture([GREY85 + (0,), WHITE]), picture([GREY85 + (255,), WHITE])),
    ('signed grey TIFF', 'tiff',
     tiff({256: (3, [2]), 257: (3, [1]), 258: (3, [16]), 259: (3, [1]), 262: (3, [1]), 277: (3, [1]),
           278: (3, [1]), 339: (3, [2])}, struct.pack('<hh', -20000, 20000)),
     picture([(50, 50, 50, 255), (205, 205, 205, 255)]), picture([(178, 178, 178, 255), (77, 77, 77, 255)])),
    ('TIFF of associated alpha', 'tiff',
     tiff({256: (3, [2]), 257: (3, [1]), 258: (3, [8, 8, 8, 8]), 259: (3, [1]), 262: (3, [2]), 277: (3, [4]),
           278: (3, [1]), 338: (3, [1])}, bytes([50, 50, 50, 100, 0, 0, 0, 255])),
     picture([(128, 128, 128, 100), BLACK]), picture([(50, 50, 50, 100), BLACK])),
    ('floating-point grey TIFF without its photometric tag', 'tiff',
     tiff({256: (3, [2]), 257: (3, [1]), 258: (3, [32]), 259: (3, [1]), 277: (3, [1]), 278: (3, [1]),
           339: (3, [3])}, struct.pack('<ff', 0.25, 0.75)),
     picture([(64, 64, 64, 255), (191, 191, 191, 255)]), picture([(0, 0, 0, 255), (1, 1, 1, 255)])),
    ('floating-point min-is-white TIFF', 'tiff',
     tiff({256: (3, [2]), 257: (3, [1]), 258: (3, [32]), 259: (3, [1]), 262: (3, [0]), 277: (3, [1]),
           278: (3, [1]), 339: (3, [3])}, struct.pack('<ff', 0.25, 0.75)),
     picture([(191, 191, 191, 255), (64, 64, 64, 255)]), picture([(0, 0, 0, 255), (1, 1, 1, 255)])),
    ('grey TIFF of two declared extra samples', 'tiff',
     tiff({256: (3, [2]), 257: (3, [1]), 258: (3, [8, 8, 8]), 259: (3, [1]), 262: (3, [1]), 277: (3, [3]),
           278: (3, [1]), 338: (3, [0, 0])}, bytes([10, 100, 0, 50, 200, 0])),
     picture([(10, 10, 10, 100), (50, 50, 50, 200)]), picture([(10, 10, 10, 50), (50, 50, 50, 0)])),
    ('grey TIFF of two undeclared extra samples', 'tiff',
     tiff({256: (3, [2]), 257: (3, [1]), 258: (3, [8, 8, 8]), 259: (3, [1]), 262: (3, [1]), 277: (3, [3]),
           278: (3, [1])}, bytes([10, 100, 0, 50, 200, 0])),
     picture([(10, 10, 10, 255), (50, 50, 50, 255)]), picture([(10, 10, 10, 100), (50, 50, 50, 200)])),
    ('BMP of 5-6-5 bit fields', 'bmp', bmp565([0xFFFF, 0x0000]),
     picture([WHITE, BLACK]), picture([(248, 252, 248, 255), BLACK])),
    ('a GIF frame on a wider screen', 'gif', gif_frame_on_wider_screen(),
     picture([RED, BLUE]), picture([RED, (0, 0, 0, 0)])),
    ('a GIF frame on a wider screen, shown alone', 'gif', gif_frame_on_wider_screen(),
     picture([RED, BLUE]), picture([RED])),
    ('a GIF frame past the screen, shown alone and whole', 'gif', gif_frame_past_the_screen(),
     picture([BLUE, BLUE, BLUE]), picture([BLUE, RED])),
    ('PNG of alpha', 'png', None, picture([RED, (0, 255, 0, 0)]), picture([RED, GREEN])),
    ('JPEG 2000 chroma halved across from an odd place', 'jpeg2000',
     code_stream((5, 2, 1, 0), [(8, 1, 1), (8, 2, 1), (8, 2, 1)]),
     picture([(107, 130, 0, 255), (107, 130, 0, 255), (33, 56, 0, 255), (0, 23, 0, 255)],
             [(113, 139, 0, 255), (113, 139, 0, 255), (29, 55, 0, 255), (0, 26, 0, 255)]),
     picture([(0, 242, 0, 255), (107, 130, 0, 255), (33, 56, 0, 255), (0, 23, 0, 255)],
             [(0, 248, 0, 255), (113, 139, 0, 255), (29, 55, 0, 255), (0, 26, 0, 255)])),
]


class Misreadings(unittest.TestCase):
    def rules(self, fmt, data):
        if data is None:
            path = rgba_png()
        else:
            with tempfile.NamedTemporaryFile(suffix='.' + fmt, delete=False) as f:
                f.write(data)
                path = f.name
        try:
            return misreadings_of(fmt, path)
        finally:
            os.unlink(path)

    def test_each_rule_explains_only_its_difference(self):
        for case, fmt, data, right, misread in RULES:
            rules = self.rules(fmt, data)
            with self.subTest(case):
                telling = [m for m in rules if m.kept(right) is True and m.kept(misread) is False]
                self.assertEqual(len(telling), 1, [m.words for m in rules])
                words = telling[0].words
                # Two voices misread it, the own tool does not: they are set
                # aside, and ours stands with the own tool.
                got = verdict(right, False, '', {'ImageMagick': misread, 'Pillow': misread, 'netpbm': right},
                              {}, None, rules)
                self.assertEqual(got[0], 'identical', got[1])
                self.assertIn(f'set aside, as it {words}: ImageMagick/Pillow', got[1])
                # Misread and wrong besides: the rule explains only its own
                # difference, and ours is outvoted.
                worse = moved(misread, 60, untouched(right, misread))
                got = verdict(right, False, '', {'ImageMagick': worse, 'Pillow': worse, 'netpbm': right},
                              {}, None, rules)
                self.assertEqual(got[0], 'ours wrong', got[1])
                # Ours breaking the rule is wrong whoever agrees.
                got = verdict(misread, False, '', {'ImageMagick': misread, 'Pillow': misread}, {}, None, rules)
                self.assertEqual(got, ('ours wrong', f'ours wrong: ours {words}'))
                # A suite's drawing that breaks it is held to it too.
                got = verdict(right, False, '', {}, {'ref.png': misread}, None, rules)
                self.assertEqual(got[0], 'identical', got[1])
                self.assertIn(f'with the rule it breaks kept: it {words}', got[1])

    def test_no_rule_where_the_file_does_not_call_for_it(self):
        # (case, format, file bytes like a rule's but for the one field
        # that calls for it, the rule's case)
        def signed_grey(bits, photometric):
            return tiff({256: (3, [2]), 257: (3, [1]), 258: (3, [bits]), 259: (3, [1]), 262: (3, [photometric]),
                         277: (3, [1]), 278: (3, [1]), 339: (3, [2])},
                        struct.pack({8: '<bb', 16: '<hh', 32: '<ii'}[bits], -100, 100))
        cases = [
            ('a Targa stored left to right', 'tga', tga(0x00), 'right-to-left Targa'),
            # Signed samples ImageMagick shows as their stored bits.
            ('signed 8-bit grey TIFF', 'tiff', signed_grey(8, 1), 'signed grey TIFF'),
            ('signed 32-bit grey TIFF', 'tiff', signed_grey(32, 1), 'signed grey TIFF'),
            ('signed 16-bit min-is-white TIFF', 'tiff', signed_grey(16, 0), 'signed grey TIFF'),
            ('grey TIFF of one extra sample', 'tiff',
             tiff({256: (3, [3]), 257: (3, [1]), 258: (3, [8, 8]), 259: (3, [1]), 262: (3, [1]), 277: (3, [2]),
                   278: (3, [1])}, bytes([10, 100, 50, 200, 0, 0])),
             'grey TIFF of two declared extra samples'),
            ('JPEG 2000 chroma halved across from an even place', 'jpeg2000',
             code_stream((6, 2, 2, 0), [(8, 1, 1), (8, 2, 1), (8, 2, 1)]),
             'JPEG 2000 chroma halved across from an odd place'),
        ]
        for case, fmt, data, like in cases:
            right, misread = next((r[3], r[4]) for r in RULES if r[0] == like)
            with self.subTest(case):
                rules = self.rules(fmt, data)
                self.assertEqual(rules, [])
                got = verdict(right, False, '', {'ImageMagick': misread, 'Pillow': misread, 'netpbm': right},
                              {}, None, rules)
                self.assertEqual(got[0], 'ours wrong', got[1])


    def test_a_peer_breaking_two_rules_is_mended_of_both(self):
        # Signed 16-bit grey beside two undeclared samples: moved up by half
        # the range, opaque. One peer reads the grey unsigned and the first
        # extra sample as alpha, another reads it unsigned alone.
        data = tiff({256: (3, [2]), 257: (3, [1]), 258: (3, [16] * 3), 259: (3, [1]), 262: (3, [1]),
                     277: (3, [3]), 278: (3, [1]), 339: (3, [2, 2, 2])},
                    struct.pack('<hhhhhh', -20000, 25600, 0, 20000, -14336, 0))
        rules = self.rules('tiff', data)
        self.assertEqual(len(rules), 2, [m.words for m in rules])
        right = picture([(50, 50, 50, 255), (205, 205, 205, 255)])
        both = picture([(178, 178, 178, 100), (77, 77, 77, 199)])
        unsigned = picture([(178, 178, 178, 255), (77, 77, 77, 255)])
        got = verdict(right, False, '', {'ImageMagick': both, 'Pillow': unsigned, 'netpbm': right}, {}, None, rules)
        self.assertEqual(got[0], 'identical', got[1])
        self.assertIn('set aside, as it takes an undeclared sample', got[1])
        self.assertIn('; and it reads the signed', got[1])
        # Mended of both and still another picture: not set aside.
        worse = moved(both, 60)
        got = verdict(right, False, '', {'ImageMagick': worse, 'Pillow': worse, 'netpbm': right}, {}, None, rules)
        self.assertEqual(got[0], 'ours wrong', got[1])
        # One voice split: one of its peers is ours once mended, the other
        # another picture. The word is split, not ours.
        got = verdict(right, False, '', {'ImageMagick': worse, 'GraphicsMagick': unsigned}, {}, None, rules)
        self.assertEqual(got[0], 'peers split', got[1])
        self.assertIn('ours as GraphicsMagick with the rule it breaks kept (it reads the signed', got[1])


class GifFramesAsStored(unittest.TestCase):
    def rules(self, data):
        with tempfile.NamedTemporaryFile(suffix='.gif', delete=False) as f:
            f.write(data)
        try:
            return frame_misreadings_of('gif', f.name)
        finally:
            os.unlink(f.name)

    def test_an_earlier_frames_transparent_index_carried_over(self):
        # The second frame's own control names no transparent index (or it
        # has none): its red pixel is opaque as stored.
        for case, control in (('a control without one', b'\x21\xf9\x04\x08\x0a\x00\x00\x00'),
                              ('no control', b'')):
            with self.subTest(case):
                rules = self.rules(gif_two_frames(control))
                self.assertEqual(list(rules), [1])
                right, carried = picture([RED]), picture([(255, 0, 0, 0)])
                got = verdict(right, False, '', {'GraphicsMagick': carried, 'netpbm': carried,
                                                 'ImageMagick': right}, {}, None, rules[1])
                self.assertEqual(got[0], 'identical', got[1])
                self.assertIn('set aside', got[1])
                # A transparent pixel of another colour is no index carried over.
                other = picture([(0, 0, 255, 0)])
                got = verdict(right, False, '', {'GraphicsMagick': other, 'netpbm': other, 'ImageMagick': right},
                              {}, None, rules[1])
                self.assertEqual(got[0], 'ours wrong', got[1])
                got = verdict(carried, False, '', {'GraphicsMagick': carried}, {}, None, rules[1])
                self.assertEqual(got[0], 'ours wrong', got[1])
        # Its own control names index 0 transparent: the pixel is clear.
        self.assertEqual(self.rules(gif_two_frames(b'\x21\xf9\x04\x09\x0a\x00\x00\x00')), {})


def box(kind, body):
    """A JP2 box of that type around the body."""
    return struct.pack('>I', 8 + len(body)) + kind + body


def jp2(colour, channels, size, components):
    """A JP2 file's header boxes and the start of its code stream."""
    stream = code_stream(size, components)
    header = box(b'ihdr', struct.pack('>IIHBBBB', size[1], size[0], len(components), 7, 7, 0, 0))
    if colour is not None:
        header += box(b'colr', bytes([1, 0, 0]) + struct.pack('>I', colour))
    if channels:
        header += box(b'cdef', struct.pack('>H', len(channels)) + b''.join(struct.pack('>HHH', *c) for c in channels))
    return box(b'jP  ', b'\r\n\x87\n') + box(b'jp2h', header) + box(b'jp2c', stream)


def grey(width, levels):
    return Image.frombytes('L', (width, len(levels) // width), bytes(levels))


class OwnToolOfJpeg2000(unittest.TestCase):
    def test_layout_read_from_the_bytes(self):
        lay = jpeg2000.layout(jp2(17, [(0, 0, 0), (1, 1, 0)], (32, 4, 0, 0), [(8, 129, 1), (1, 1, 1)]))
        self.assertEqual(lay, jpeg2000.Layout(17, [(0, 0, 0), (1, 1, 0)], (32, 4, 0, 0),
                                              [(8, False, 129, 1), (1, False, 1, 1)]))
        self.assertTrue(jpeg2000.declares_opacity(lay))
        bare = jpeg2000.layout(code_stream((4, 4, 1, 0), [(8, 1, 1)]))
        self.assertEqual((bare.colour, bare.size), (None, (4, 4, 1, 0)))
        self.assertFalse(jpeg2000.declares_opacity(bare))

    def test_components_placed_as_the_file_names_them(self):
        # (case, layout, the components at their own sizes, the picture)
        cases = [
            ('grey subsampled across, opacity by the channel definitions',
             jpeg2000.Layout(17, [(0, 0, 0), (1, 1, 0)], (3, 2, 0, 0), [(8, False, 129, 1), (8, False, 1, 1)]),
             [grey(1, [10, 20]), grey(3, [255, 0, 255, 0, 255, 0])],
             picture([(10, 10, 10, 255), (10, 10, 10, 0), (10, 10, 10, 255)], [(20, 20, 20, 0), (20, 20, 20, 255), (20, 20, 20, 0)])),
            ('colour in the order the associations give',
             jpeg2000.Layout(16, [(0, 0, 3), (1, 0, 2), (2, 0, 1)], (1, 1, 0, 0), [(8, False, 1, 1)] * 3),
             [grey(1, [1]), grey(1, [2]), grey(1, [3])], picture([(3, 2, 1, 255)])),
            ('halved across from an odd place',
             jpeg2000.Layout(16, [], (5, 1, 1, 0), [(8, False, 1, 1), (8, False, 2, 1), (8, False, 2, 1)]),
             [grey(4, [1, 2, 3, 4]), grey(2, [10, 20]), grey(2, [30, 40])],
             # The first chroma samples lie at 2 and 4: 1 has the nearest.
             picture([(1, 10, 30, 255), (2, 10, 30, 255), (3, 10, 30, 255), (4, 20, 40, 255)])),
            ('no colour space: the first component alone, over the grid',
             jpeg2000.Layout(None, [], (6, 2, 2, 0), [(8, False, 2, 1), (8, False, 1, 1)]),
             [grey(2, [5, 6, 7, 8]), grey(4, [9] * 8)],
             picture([(5, 5, 5, 255)] * 2 + [(6, 6, 6, 255)] * 2, [(7, 7, 7, 255)] * 2 + [(8, 8, 8, 255)] * 2)),
        ]
        for case, lay, planes, expected in cases:
            with self.subTest(case):
                got = jpeg2000.placed(planes, lay)
                self.assertEqual((got.size, list(got.getdata())), (expected.size, list(expected.getdata())))

    def test_each_channel_scaled_by_its_components_precision(self):
        lay = jpeg2000.Layout(16, [], (2, 1, 0, 0), [(5, False, 1, 1)] * 3 + [(1, False, 1, 1)])
        self.assertTrue(jpeg2000.precisions_differ(lay, 4))
        self.assertFalse(jpeg2000.precisions_differ(lay, 3))
        # Written with the first component's maxval, 31.
        got = jpeg2000.tool_picture([31, 16, 0, 1, 0, 0, 31, 0], (2, 1), 4, lay)
        self.assertEqual(list(got.getdata()), [(255, 132, 0, 255), (0, 0, 255, 0)])

    def test_signed_samples_of_the_tools_pgx_moved_up_by_half_their_range(self):
        # Two components of two pixels: signed 8-bit (-128, 127) and
        # unsigned 12-bit little-endian (0, 4095).
        with tempfile.TemporaryDirectory() as folder:
            paths = [os.path.join(folder, f'opj_{k}.pgx') for k in range(2)]
            with open(paths[0], 'wb') as f:
                f.write(b'PG ML - 8 2 1\n' + bytes([0x80, 0x7F]))
            with open(paths[1], 'wb') as f:
                f.write(b'PG LM + 12 2 1\n' + struct.pack('<HH', 0, 4095))
            self.assertEqual(jpeg2000.interleaved(paths), [0, 0, 255, 4095])
            with open(paths[1], 'wb') as f:
                f.write(b'PG LM + 12 3 1\n' + struct.pack('<HHH', 0, 1, 2))
            self.assertIsNone(jpeg2000.interleaved(paths))
        lay = jpeg2000.Layout(16, [], (1, 1, 0, 0), [(8, True, 1, 1), (8, False, 1, 1), (8, False, 1, 1)])
        self.assertTrue(jpeg2000.any_signed(lay, 3))
        self.assertFalse(jpeg2000.any_signed(lay._replace(components=lay.components[1:]), 2))


class PgxSamples(unittest.TestCase):
    def test_the_files_own_samples_are_the_reference(self):
        # Signed 12-bit, big-endian: -2048, 0, 2047, and 12337, which 12
        # bits cannot hold.
        data = b'PG ML - 12 4 1\n' + struct.pack('>hhhh', -2048, 0, 2047, 12337)
        own, beyond = jpeg2000.pgx_picture(data)
        self.assertEqual([p[0] for p in own.getdata()], [0, 128, 255, 0])
        self.assertEqual(list(beyond.getdata()), [0, 0, 0, 255])
        self.assertIsNone(jpeg2000.pgx_picture(b'PG ML - 8 2 1\n' + bytes([0x80, 0x7F]))[1])
        self.assertIsNone(jpeg2000.pgx_picture(b'PG ML - 12 4 1\n' + b'\0' * 7))
        self.assertIsNone(jpeg2000.pgx_picture(b'PG LM + 1 888883479 0 '))
        refs = {"the file's own samples": own}
        # A reader moving no signed sample up shows 2047 as 127.
        unmoved = picture([(128, 128, 128, 255), (0, 0, 0, 255), (127, 127, 127, 255), (48, 48, 48, 255)])
        clamped = picture([(0, 0, 0, 255), (128, 128, 128, 255), (255, 255, 255, 255), (255, 255, 255, 255)])
        # (case, ours, damage ours says, kind, words the row holds)
        cases = [
            ('the beyond sample shown as sound', clamped, None, 'ours wrong', '1 of 4 samples lie beyond'),
            ('said damaged, the rest as the file holds', clamped, 'whole', 'identical (said damaged)', 'those pixels not judged'),
            ('said damaged, one held sample moved', moved(clamped, 2, (1, 0)), 'whole', 'ours wrong',
             'up to 2 levels'),
            ('said damaged, signed samples not moved up', unmoved, 'whole', 'ours wrong', 'against the reference'),
        ]
        for case, ours, damage, kind, words in cases:
            with self.subTest(case):
                got = verdict(ours, damage, '', {'ImageMagick': unmoved}, refs, None, (), 'jpeg2000', beyond=beyond)
                self.assertEqual(got[0], kind, got[1])
                self.assertIn(words, got[1])
        sound = jpeg2000.pgx_picture(b'PG ML - 12 3 1\n' + struct.pack('>hhh', -2048, 0, 2047))[0]
        got = verdict(sound, None, '', {'ImageMagick': unmoved.crop((0, 0, 3, 1))}, {"the file's own samples": sound},
                      None, (), 'jpeg2000')
        self.assertEqual(got[0], 'identical', got[1])


def linear_rgb_profile():
    """An ICC profile (version 2) of sRGB's primaries with linear tone
    curves: applied to a picture, it lifts every level between black and
    white, as a profile far from sRGB does."""
    def s15(v):
        return struct.pack('>i', round(v * 65536))

    def xyz(x, y, z):
        return b'XYZ \0\0\0\0' + s15(x) + s15(y) + s15(z)

    def text(kind, words):
        body = words.encode() + b'\0'
        if kind == b'desc':
            return b'desc\0\0\0\0' + struct.pack('>I', len(body)) + body + b'\0' * 12 + b'\0' * 67
        return b'text\0\0\0\0' + body
    linear = b'curv\0\0\0\0' + struct.pack('>IH', 1, 0x100) + b'\0\0'
    tags = [(b'desc', text(b'desc', 'linear RGB')), (b'cprt', text(b'cprt', 'none')),
            (b'wtpt', xyz(0.9642, 1.0, 0.8249)), (b'rXYZ', xyz(0.4361, 0.2225, 0.0139)),
            (b'gXYZ', xyz(0.3851, 0.7169, 0.0971)), (b'bXYZ', xyz(0.1431, 0.0606, 0.7141)),
            (b'rTRC', linear), (b'gTRC', linear), (b'bTRC', linear)]
    table, data, at = b'', b'', 128 + 4 + 12 * len(tags)
    for sig, body in tags:
        table += sig + struct.pack('>II', at + len(data), len(body))
        data += body + b'\0' * (-len(body) % 4)
    body = struct.pack('>I', len(tags)) + table + data
    header = (struct.pack('>I', 128 + len(body)) + b'none' + bytes([2, 0x10, 0, 0]) + b'mntrRGB XYZ '
              + b'\0' * 12 + b'acsp' + b'\0' * 24 + struct.pack('>I', 0) + s15(0.9642) + s15(1.0) + s15(0.8249))
    return header + b'\0' * (128 - len(header)) + body


class ColourProfile(unittest.TestCase):
    def test_the_profile_explains_only_its_own_difference(self):
        icc = linear_rgb_profile()
        profiled = with_profile(PHOTO, icc)
        # The profile moves the grey pixel, so the two pictures differ.
        self.assertNotEqual(profiled.getpixel((2, 0)), PHOTO.getpixel((2, 0)))
        hosts = {'ImageMagick': PHOTO, 'Pillow': PHOTO}
        # (case, ours, the own tool's picture, kind, words the row holds)
        cases = [
            ('the tool applied the profile to what ours shows', PHOTO, profiled,
             'ours right, ICC profile not applied', "ours right: stored values, the file's ICC profile not applied"),
            ('ours is another picture, which the profile does not make the tool\'s', OTHER, profiled,
             'ours wrong', "with the file's ICC profile applied ours still differs"),
            ('the tool differs otherwise than by the profile', PHOTO, OTHER,
             'ours wrong', "with the file's ICC profile applied ours still differs"),
            ('two levels from the tool once applied', PHOTO, moved(profiled, 2, (2, 0)),
             'ours wrong', 'still differs: up to 2 levels'),
        ]
        for case, ours, tool, kind, words in cases:
            with self.subTest(case):
                got = verdict(ours, False, '', dict(hosts, opj_decompress=tool), {}, None, (), 'jpeg2000', icc)
                self.assertEqual(got[0], kind, got[1])
                self.assertIn(words, got[1])

    def test_rounding_before_the_profile_explains_only_what_it_can_reach(self):
        # The linear profile's slope at a dark grey is more than two levels
        # a level: a tool that applies it to a finer sample than ours parts
        # from ours with it applied by more than one level.
        icc = linear_rgb_profile()
        dark = picture([(10, 10, 10, 255), (200, 30, 60, 255)])
        hosts = {'ImageMagick': dark, 'Pillow': dark}
        # (case, the stored picture the tool applied the profile to, kind, words the row holds)
        cases = [
            ('a finer sample rounded to ours', moved(dark, 1), 'ours right, ICC profile not applied',
             'within what the profile makes of ours rounded to 8 bits'),
            ('two levels from ours before the profile', moved(dark, 2), 'ours wrong', 'still differs'),
            ('another picture', OTHER.crop((0, 0, 2, 1)), 'ours wrong', 'still differs'),
        ]
        for case, stored, kind, words in cases:
            with self.subTest(case):
                tool = with_profile(stored, icc)
                got = verdict(dark, False, '', dict(hosts, opj_decompress=tool), {}, None, (), 'jpeg2000', icc)
                self.assertEqual(got[0], kind, got[1])
                self.assertIn(words, got[1])

    def test_a_profile_that_cannot_be_used_explains_nothing(self):
        got = verdict(PHOTO, False, '', {'ImageMagick': PHOTO, 'opj_decompress': OTHER}, {}, None, (), 'jpeg2000',
                      b'not a profile')
        self.assertEqual(got[0], 'ours wrong', got[1])
        self.assertIn('cannot be applied', got[1])

    def test_profile_read_from_the_colour_specification(self):
        icc = linear_rgb_profile()
        ihdr = box(b'ihdr', struct.pack('>IIHBBBB', 1, 1, 3, 7, 7, 0, 0))
        for case, colr, expected in [
                ('restricted ICC', bytes([2, 0, 0]) + icc, icc), ('any ICC', bytes([3, 0, 0]) + icc, icc),
                ('enumerated sRGB', bytes([1, 0, 0]) + struct.pack('>I', 16), None)]:
            with self.subTest(case):
                data = box(b'jp2h', ihdr + box(b'colr', colr)) + box(b'jp2c', b'\xff\x4f\xff\x51')
                self.assertEqual(jpeg2000.icc_profile(data), expected)


if __name__ == '__main__':
    unittest.main()
