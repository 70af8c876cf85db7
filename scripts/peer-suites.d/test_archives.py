#!/usr/bin/env python3
"""Rules of the archive half of scripts/peer-suites.sh tried on made trees
and archives: a name read in a code page where a peer has its UTF-8 text is
another name unless the archive says the name is in a page; the archive's
own CRC says whose bytes are right; zeros count alike as holes or written
out; a bytes difference is shown where it is.

    cd scripts/peer-suites.d && python3 -m unittest test_archives
"""
import io
import os
import tempfile
import time
import unittest
import zipfile

import archives


def entry(name, data=b'data', kind='file'):
    """A tree entry as content() gives it, its bytes kept for SHA_PATHS."""
    return (name, kind, len(data), data.hex() or 'empty', None)


def evidence(**given):
    fields = dict(started=int(time.time()), through={}, unicode_names=None, exact_times={}, legacy=frozenset(),
                  archive='/nowhere/a.zip', nameless=set(), peer_said={}, checks={},
                  other_ending=None)
    fields.update(given)
    return archives.Evidence(**fields)


CYRILLIC = 'тест.txt'.encode()                    # UTF-8, as a peer writes it
AS_CP437 = 'тест.txt'.encode().decode('cp437').encode()  # ours misreading it in CP437


class Names(unittest.TestCase):
    def test_relation(self):
        koi8 = 'тест.txt'.encode('koi8_r')
        # (case, ours, the peer's, the archive says it is in a page, relation kind or None)
        cases = [
            ('UTF-8 text read in a page', AS_CP437, CYRILLIC, False, 'misread'),
            ('the archive says it is in a page', AS_CP437, CYRILLIC, True, 'decoded'),
            ('the peer keeps bytes that are no UTF-8', CYRILLIC, koi8, False, 'decoded'),
            ('unrelated names', b'other.txt', CYRILLIC, False, None),
        ]
        for case, ours, theirs, legacy, kind in cases:
            with self.subTest(case):
                got = archives.name_relation(ours, theirs, legacy)
                self.assertEqual(got and got[0], kind)

    def test_a_misread_name_makes_the_row_wrong(self):
        mine = frozenset({entry(AS_CP437)})
        theirs = frozenset({entry(CYRILLIC)})
        trees = {p: {CYRILLIC: ('file', 4, b'data'.hex(), '0o644', 0, None)} for p in ('unzip', '7z')}
        ours = {AS_CP437: ('file', 4, b'data'.hex(), '0o644', 0, None)}
        kind, row = archives.judge('zip', ours, 0, '', trees, {'unzip': False, '7z': False}, evidence())
        self.assertEqual(kind, 'ours wrong', row)
        self.assertIn('as UTF-8 text', row)
        # Where the archive says the name is in a page, the peers keep its
        # stored bytes and ours reads them: the same entry.
        translated, relations = archives.translated(mine, theirs, {CYRILLIC})
        self.assertEqual(translated, mine)
        kind, row = archives.judge('zip', ours, 0, '', trees, {'unzip': False, '7z': False},
                                   evidence(legacy={CYRILLIC}))
        self.assertEqual(kind, 'same', row)

    def test_zip_names_in_a_page_by_flag_and_host(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, 'a.zip')
            with zipfile.ZipFile(path, 'w') as z:
                # Python sets the UTF-8 flag of a name that is not ASCII.
                for name, system in [('dos.txt', 0), ('unix.txt', 3), ('flagged-é.txt', 0)]:
                    info = zipfile.ZipInfo(name)
                    info.create_system = system
                    z.writestr(info, b'x')
            self.assertEqual(archives.zip_legacy_names(path), {b'dos.txt'})


    def test_partial_against_the_peer_that_wrote_all_of_ours(self):
        node = ('file', 4, b'data'.hex(), '0o644', 0, None)
        ours = {b'a': node}
        # Each peer its own tree: the first writes other names, the second
        # all of ours and more.
        trees = {'cabextract': {b'x': node, b'y': node}, '7z': {b'a': node, b'b': node}}
        reports = {'cabextract': False, '7z': False}
        kind, row = archives.judge('cab', ours, 1, '25245: b refused', trees, reports, evidence())
        self.assertEqual(kind, 'ours partial', row)
        self.assertIn('against 7z', row)
        # Without a word of ours, writing less is wrong.
        kind, row = archives.judge('cab', ours, 0, '', trees, reports, evidence())
        self.assertEqual(kind, 'ours wrong', row)

    def test_an_entry_without_a_name(self):
        ours = frozenset({entry(b'unnamed'), entry(b'kept.txt', b'k')})
        # (case, the peer's tree, what ours said, explained)
        cases = [
            ('named after the archive', {entry(b'a'), entry(b'kept.txt', b'k')}, {'unnamed'}, True),
            ('ours did not say', {entry(b'a'), entry(b'kept.txt', b'k')}, set(), False),
            ('other bytes under that name', {entry(b'a', b'else'), entry(b'kept.txt', b'k')}, {'unnamed'}, False),
            ('another difference besides', {entry(b'a'), entry(b'kept.txt', b'K')}, {'unnamed'}, False),
        ]
        for case, theirs, said, right in cases:
            with self.subTest(case):
                got = archives.nameless_named_after_archive(ours, frozenset(theirs),
                                                            evidence(archive='/x/a.zip', nameless=said))
                self.assertEqual(bool(got), right, got)


    def test_a_zip_stored_in_the_archive_comment(self):
        def zip_bytes(name, comment=b''):
            out = io.BytesIO()
            with zipfile.ZipFile(out, 'w') as z:
                z.writestr(name, b'data')
                z.comment = comment
            return out.getvalue()

        inner = zip_bytes('inner.txt')
        outer = zip_bytes('own.txt', inner)
        other = len(outer) - 22
        ours, theirs = frozenset({entry(b'own.txt')}), frozenset({entry(b'inner.txt')})
        # (case, archive bytes, the offset ours said, ours' tree, explained)
        cases = [
            ('the archive\'s own entries', outer, other, ours, True),
            ('ours did not say the other reading', outer, None, ours, False),
            ('ours named another offset', outer, other - 1, ours, False),
            ('ours read the inner archive', outer, other, theirs, False),
            ('no archive in the comment', zip_bytes('own.txt', b'x' * len(inner)), other, ours, False),
        ]
        with tempfile.TemporaryDirectory() as folder:
            for case, data, said, tree, right in cases:
                with self.subTest(case):
                    path = os.path.join(folder, 'a.zip')
                    with open(path, 'wb') as f:
                        f.write(data)
                    got = archives.end_record_inside_comment(tree, theirs if tree is ours else ours,
                                                             evidence(archive=path, other_ending=said))
                    self.assertEqual(bool(got), right, got)


class Bytes(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        archives.SHA_PATHS.clear()

    def tearDown(self):
        self.folder.cleanup()

    def file(self, name, data, sparse_zeros=0):
        path = os.path.join(self.folder.name, name)
        with open(path, 'wb') as f:
            f.write(data)
            if sparse_zeros:
                f.truncate(len(data) + sparse_zeros)
        size = os.path.getsize(path)
        digest = archives.content_digest(path, size)
        archives.SHA_PATHS.setdefault(digest, path)
        return (name.encode(), 'file', size, digest, None)

    def test_zeros_alike_as_holes_or_written(self):
        holes = self.file('holes', b'head', 3 << 20)
        written = self.file('written', b'head' + bytes(3 << 20))
        other = self.file('other', b'head' + bytes(3 << 20 - 1) + b'\1')
        self.assertEqual(holes[3], written[3])
        self.assertNotEqual(holes[3], other[3])

    def test_difference_names_where(self):
        ours = self.file('a', b'0123456789')
        peer = self.file('b', b'0123X56789!')
        self.assertEqual(archives.bytes_difference(ours, peer),
                         '10 bytes vs 11, 1 of the first 10 differ, first at offset 4: ours 34 35 36 37 38 39, '
                         'peer 58 35 36 37 38 39 21')

    def test_the_archives_crc_decides(self):
        ours = self.file('ours', b'the data')
        peer = self.file('peer', b'the data and more')
        name = b'f.txt'
        mine, theirs = frozenset({(name,) + ours[1:]}), frozenset({(name,) + peer[1:]})
        import zlib
        for case, crc, right in [('ours gives it', zlib.crc32(b'the data'), True),
                                 ('the peer gives it', zlib.crc32(b'the data and more'), False),
                                 ('neither gives it', 12345, False)]:
            with self.subTest(case):
                said = archives.crc_decides(mine, theirs, evidence(checks={name: (crc, zlib.crc32)}))
                self.assertEqual(bool(said), right, said)

    def test_the_archives_crc_vouches_beyond_the_peers(self):
        import zlib
        kept = self.file('kept', b'first')
        more = self.file('more', b'second')
        first, second = (b'a.txt',) + kept[1:], (b'b.txt',) + more[1:]
        mine, theirs = frozenset({first, second}), frozenset({first})
        checks = {b'b.txt': (zlib.crc32(b'second'), zlib.crc32)}
        # (case, the peers' tree, their reports, the CRCs the archive stores, explained)
        cases = [
            ('ours writes a file beyond them, its CRC holds', theirs, {'unzip': True}, checks, True),
            ('no peer reported damage', theirs, {'unzip': False}, checks, False),
            ('the CRC is another file\'s', theirs, {'unzip': True}, {b'b.txt': (zlib.crc32(b'x'), zlib.crc32)}, False),
            ('the archive stores none for it', theirs, {'unzip': True}, {}, False),
            ('the peers wrote another file besides', theirs | {entry(b'c.txt')}, {'unzip': True}, checks, False),
        ]
        # An empty folder beside the files beyond them changes nothing.
        said = archives.crc_vouches_beyond(mine | {entry(b'd', b'', 'dir')}, theirs, ['unzip'], {'unzip': True},
                                           evidence(checks=checks))
        self.assertTrue(said)
        for case, peer_tree, reports, stored, right in cases:
            with self.subTest(case):
                said = archives.crc_vouches_beyond(mine, frozenset(peer_tree), ['unzip'], reports,
                                                   evidence(checks=stored))
                self.assertEqual(bool(said), right, said)

    def test_ours_failed_files_no_peer_wrote(self):
        ours = {b'unnamed': ('file', 4, 'x', '0o644', 0, None), b'kept': ('file', 4, 'y', '0o644', 0, None),
                b'both': ('file', 4, 'z', '0o644', 0, None)}
        said = ('error 25151: File fails CRC check: /t/ours/unnamed\n'
                'error 25151: File fails CRC check: /t/ours/both\n')
        trees = {'7z': {b'kept': ('file', 4, 'y', '0o644', 0, None), b'both': ('file', 4, 'w', '0o644', 0, None)}}
        left, dropped = archives.own_failed_files(ours, said, '/t/ours', trees)
        # Taken out only where ours says it failed and no peer wrote it.
        self.assertEqual(dropped, [b'unnamed'])
        self.assertEqual(set(left), {b'kept', b'both'})

    def test_a_peers_failed_file_where_ours_failed_it_too(self):
        node = ('file', 0, 'empty', '0o644', 0, None)
        peer_said = 'bsdtar: a/b.xml: Damaged Zip archive\n'
        # (case, what ours said, taken out of the peer's tree)
        cases = [
            ('ours names it before its reason', 'error 25252: Entry data overlaps: a/b.xml: overlaps a/c.xml', True),
            ('ours names its path last', 'error 25151: File fails CRC check: /t/ours/a/b.xml', True),
            ('ours names it only as another entry', 'error 25252: Entry data overlaps: a/c.xml: overlaps a/b.xml',
             False),
            ('ours said nothing of it', 'error 25114: Bad file header: /x/a.zip', False),
        ]
        for case, said, out in cases:
            with self.subTest(case):
                left, dropped = archives.failed_files({b'a/b.xml': node}, peer_said, said, {})
                self.assertEqual(dropped == [b'a/b.xml'], out, dropped)


class Times(unittest.TestCase):
    def test_the_archives_utc_time_decides(self):
        def node(when):
            return ('file', 4, 'x', '0o644', when, None)
        utc, dos = 1509509517, 1509484316
        # (case, ours, the peers' times, wrong)
        cases = [
            ('ours at it, the peers split', utc, {'unzip': dos, 'unar': utc}, False),
            ('ours at it, every peer off it', utc, {'unzip': dos, 'bsdtar': dos}, False),
            ('ours off it, a peer shares ours', dos, {'unzip': utc, 'bsdtar': utc, 'unar': dos}, True),
            ('ours off it, every peer at it', dos, {'unzip': utc, 'bsdtar': utc}, True),
        ]
        for case, ours, peers, wrong in cases:
            with self.subTest(case):
                notes, said_wrong = archives.metadata_note({b'f': node(ours)},
                                                           {p: {b'f': node(t)} for p, t in peers.items()},
                                                           started=utc + 10**6, exact_times={b'f': utc})
                self.assertEqual(said_wrong, wrong, notes)
                self.assertIn('the archive\'s UTC time', notes[0])


if __name__ == '__main__':
    unittest.main()
