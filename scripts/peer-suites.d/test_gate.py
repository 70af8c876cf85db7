#!/usr/bin/python3
"""The gate of scripts/peer-suites.sh tried on made rows: a row worse than
its accepted class, a row with no line and a fault without a reason fail
the run; a better row is said; accepting writes each file's lines and never
a fault without its reason.

    cd scripts/peer-suites.d && python3 -m unittest test_gate
"""
import io
import os
import tempfile
import unittest

import gate


def row(kind, file='a.zip', half='archives', reader=None, part=None, suite='s'):
    return gate.Row(half, suite, file, reader, part, kind, f'{kind}: the row of {file}')


class Order(unittest.TestCase):
    def test_every_class_has_one_place(self):
        for half, order in gate.ORDER.items():
            with self.subTest(half):
                self.assertEqual(len(order), len(set(order)))
                self.assertEqual(order[-1], 'ours wrong')
                self.assertLess(gate.rank(half, order[0]), gate.rank(half, 'ours timed out'))

    def test_a_class_without_a_place_stops_the_run(self):
        with self.assertRaises(SystemExit):
            gate.rank('archives', 'fine enough')


class Judge(unittest.TestCase):
    def lines(self, *entries):
        return {(h, s, f, r, p): (k, why) for h, s, f, r, p, k, why in entries}

    def test_rows_against_their_lines(self):
        lines = self.lines(('archives', 's', 'a.zip', '-', '-', 'same', ''),
                           ('archives', 's', 'b.zip', '-', '-', 'ours partial', ''),
                           ('archives', 's', 'c.zip', '-', '-', 'ours wrong', 'the method is not built yet'),
                           ('archives', 's', 'd.zip', '-', '-', 'ours wrong', ''))
        # (case, row, where the gate puts it, or None where it says nothing)
        cases = [
            ('as accepted', row('same'), None),
            ('worse', row('ours partial'), 'worse'),
            ('a timeout is worse than a refusal', row('ours timed out', 'b.zip'), 'worse'),
            ('better', row('same', 'b.zip'), 'better'),
            ('new', row('same', 'e.zip'), 'new'),
            ('a known fault', row('ours wrong', 'c.zip'), 'known faults'),
            ('a fault accepted without a reason', row('ours wrong', 'd.zip'), 'fault without reason'),
        ]
        for case, r, where in cases:
            with self.subTest(case):
                said = gate.judge([r], lines)
                self.assertEqual([k for k, v in said.items() if v], [where] if where else [])

    def test_parts_fall_back_to_their_files_star_line(self):
        lines = self.lines(('pictures', 's', 'a.gif', 'vx_decode', '*', 'identical', ''),
                           ('pictures', 's', 'a.gif', 'vx_decode', '3', 'differs, says damaged', ''))
        said = gate.judge([row('identical', 'a.gif', 'pictures', 'vx_decode', 0),
                           row('differs, says damaged', 'a.gif', 'pictures', 'vx_decode', 3),
                           row('ours refuses', 'a.gif', 'pictures', 'vx_decode', 4),
                           row('identical', 'a.gif', 'pictures', 'gif class', 0)], lines)
        self.assertEqual([(r.part, r.reader) for r, _, _ in said['worse']], [(4, 'vx_decode')])
        self.assertEqual([(r.part, r.reader) for r, _, _ in said['new']], [(0, 'gif class')])

    def test_a_damage_word_gained_or_lost_is_worse(self):
        lines = self.lines(('pictures', 's', 'cut.jp2', 'vx_decode', '-', 'identical (said damaged)', ''),
                           ('pictures', 's', 'sound.png', 'vx_decode', '-', 'within one level', ''))
        # (case, row, where the gate puts it, or None where it says nothing)
        cases = [
            ('the word kept', row('identical (said damaged)', 'cut.jp2', 'pictures', 'vx_decode'), None),
            ('the word dropped', row('identical', 'cut.jp2', 'pictures', 'vx_decode'), 'worse'),
            ('the word said of a sound file', row('within one level (said damaged)', 'sound.png', 'pictures',
                                                   'vx_decode'), 'worse'),
            ('closer pixels, the word kept', row('identical', 'sound.png', 'pictures', 'vx_decode'), 'better'),
            ('closer pixels, the word dropped', row('identical', 'cut.jp2', 'pictures', 'vx_decode'), 'worse'),
        ]
        for case, r, where in cases:
            with self.subTest(case):
                said = gate.judge([r], lines)
                self.assertEqual([k for k, v in said.items() if v], [where] if where else [])

    def test_report_fails_only_on_worse_new_or_unexplained_faults(self):
        lines = self.lines(('archives', 's', 'a.zip', '-', '-', 'ours partial', ''))
        for case, r, passes in [('better', row('same'), True), ('worse', row('ours wrong'), False),
                                ('new', row('same', 'z.zip'), False)]:
            with self.subTest(case):
                out = io.StringIO()
                self.assertEqual(gate.report([r], lines, out), passes)
                self.assertIn(r.file, out.getvalue())


class Accept(unittest.TestCase):
    def test_written_lines(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, 'expected.tsv')
            old = {('archives', 's', 'w.zip', '-', '-'): ('ours wrong', 'a reason that stays'),
                   ('archives', 's', 'kept.zip', '-', '-'): ('same', '')}
            rows = [row('same', 'a.zip'), row('ours wrong', 'w.zip'), row('ours wrong', 'x.zip')] + [
                row('identical' if k != 2 else 'ours refuses', 'g.gif', 'pictures', 'vx_decode', k) for k in range(4)]
            out = io.StringIO()
            gate.accept(rows, old, out, path)
            written = gate.read_expected(path)
            self.assertEqual(written, {
                ('archives', 's', 'a.zip', '-', '-'): ('same', ''),
                ('archives', 's', 'w.zip', '-', '-'): ('ours wrong', 'a reason that stays'),
                ('archives', 's', 'kept.zip', '-', '-'): ('same', ''),
                ('pictures', 's', 'g.gif', 'vx_decode', '*'): ('identical', ''),
                ('pictures', 's', 'g.gif', 'vx_decode', '2'): ('ours refuses', ''),
            })
            # The fault without a reason is left out, and said.
            self.assertIn('x.zip', out.getvalue())
            self.assertFalse(gate.report(rows, written, io.StringIO()))


if __name__ == '__main__':
    unittest.main()
