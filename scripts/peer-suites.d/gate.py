#!/usr/bin/env python3
"""The gate of scripts/peer-suites.sh: every row's class held against the
class accepted for it in expected.tsv.

expected.tsv holds one line per accepted row, tab-separated:

    half  suite  file  reader  part  class  reason

half is "archives" or "pictures"; file is the path in its suite as the rows
give it; reader and part are "-" for an archive; of a picture, the reader of
ours and the frame, page or icon entry (from 0), or "*" for every part of
the file that has no line of its own. reason is empty but for a known
fault: a class of FAULTS is accepted only with the words of why it stays,
and is printed on every run.

A row whose class ranks worse than the accepted one (ORDER), or that has no
line, fails the run; one that ranks better is said, so that its line can be
brought up (peer-suites.sh -a writes the run's classes back, keeping the
reasons of known faults and leaving out a fault that has none).

A run's rows kept with peer-suites.sh -r DIR are held against expected.tsv
again, or accepted, without another run:

    scripts/peer-suites.d/gate.py check|accept DIR/rows-archives.tsv DIR/rows-pictures.tsv
"""
import collections
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
EXPECTED = os.path.join(HERE, 'expected.tsv')

# The classes of each half from best to worst. A row that moves down this
# list is a regression, one that moves up an improvement; every class a
# half gives has its place, and a class missing here stops the run.
ORDER = {
    'archives': [
        'same',                        # ours is every peer's tree
        'ours right',                  # the peers differ and the evidence says ours is right
        'names escaped',               # the trees agree but for names we keep as escapes
        'all refuse',                  # nobody reads it
        'ours refuses (not claimed)',  # a format we do not read
        'peers refuse',                # we wrote something and no peer did: to be looked at
        'ours partial',                # we said an error and wrote less than a peer
        'ours refuses',                # a peer reads a format we claim and we do not
        'damage unsaid',               # peers report damage, we said nothing
        'ours timed out',              # no answer within the time given
        'ours stopped at the disk limit',  # wrote more than the check lets a tool write
        'ours wrong',                  # ours differs from the peers, or wrote nothing in silence
    ],
    'pictures': [
        'identical',
        'within one level',
        'ours right, ICC profile not applied',
        'shown opaque, says why',
        'as every peer, not the reference',
        'peers split',                 # ours is one side of a tie, nothing breaks it
        'all refuse',
        'refused, suite calls it bad',
        'peers refuse',                # ours says damaged, no peer shows it
        'peers refuse, ours sound',    # ours shows as sound what no peer shows
        'differs, says damaged',       # only part read, said so
        'ours refuses',
        'ours timed out',
        'bad file shown as sound',
        'ours wrong',
    ],
}

# Classes accepted only as known faults, with a reason.
FAULTS = {'ours wrong', 'bad file shown as sound', 'ours timed out', 'ours stopped at the disk limit'}

COLUMNS = ('half', 'suite', 'file', 'reader', 'part', 'class', 'reason')

Row = collections.namedtuple('Row', 'half suite file reader part kind text')
Row.__doc__ = """One row of a run: part is an int (frame, page or entry) or None
for a reading of one picture; text is the row as printed."""


# The word a picture's class carries where ours said the file was damaged
# (picture_verdicts.SHOWN): the class ranks as the one without it,
# and a row that gains or loses the word is worse than accepted either way,
# a damage word dropped from a damaged file or said of a sound one.
SAID_DAMAGED = ' (said damaged)'


def split_word(kind):
    """(the class without the damage word, whether it carries the word)."""
    if kind.endswith(SAID_DAMAGED):
        return kind[:-len(SAID_DAMAGED)], True
    return kind, False


def rank(half, kind):
    try:
        return ORDER[half].index(split_word(kind)[0])
    except ValueError:
        raise SystemExit(f'the gate has no place for the class "{kind}" of the {half}: add it to ORDER in gate.py')


def read_expected(path=EXPECTED):
    """{(half, suite, file, reader, part): (class, reason)}; part a string."""
    lines = {}
    if not os.path.isfile(path):
        return lines
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            if not line.strip() or line.startswith('#'):
                continue
            fields = line.rstrip('\n').split('\t')
            if len(fields) < 6:
                raise SystemExit(f'{path}:{number}: {len(fields)} fields where {len(COLUMNS)} are wanted')
            half, suite, file, reader, part, kind = fields[:6]
            reason = fields[6] if len(fields) > 6 else ''
            rank(half, kind)
            lines[(half, suite, file, reader, part)] = (kind, reason)
    return lines


def part_key(part):
    return '-' if part is None else str(part)


def expected_of(lines, row):
    """(class, reason) accepted for the row, or None: the line of its own
    part first, else its file's "*" line."""
    reader = row.reader or '-'
    own = lines.get((row.half, row.suite, row.file, reader, part_key(row.part)))
    if own is not None:
        return own
    return lines.get((row.half, row.suite, row.file, reader, '*'))


def label(row):
    where = f'{row.suite} {row.file}'
    if row.reader:
        where += f' [{row.reader}' + (f', part {row.part}' if row.part is not None else '') + ']'
    return where


def judge(rows, lines):
    """The rows sorted into what the gate says of them:
    {'worse', 'new', 'better', 'known faults', 'fault without reason'}
    -> [(row, expected class, reason)]."""
    said = collections.defaultdict(list)
    for row in rows:
        got = expected_of(lines, row)
        if got is None:
            said['new'].append((row, None, ''))
            continue
        kind, reason = got
        if kind in FAULTS and not reason.strip():
            # A fault never passes silently: its line must say why it stays.
            said['fault without reason'].append((row, kind, reason))
            continue
        now, then = rank(row.half, row.kind), rank(row.half, kind)
        if now > then or split_word(row.kind)[1] != split_word(kind)[1]:
            said['worse'].append((row, kind, reason))
        elif now < then:
            said['better'].append((row, kind, reason))
        elif row.kind in FAULTS:
            said['known faults'].append((row, kind, reason))
    return said


def report(rows, lines, out):
    """Prints what the gate says of the rows; True when the run passes."""
    said = judge(rows, lines)
    print(f'\ngate ({len(rows)} rows against {os.path.relpath(EXPECTED, os.getcwd())}):', file=out)
    headings = [
        ('worse', 'worse than accepted (fails)'),
        ('new', 'not in expected.tsv (fails)'),
        ('fault without reason', 'a fault accepted without a reason (fails)'),
        ('known faults', 'known faults, accepted with a reason'),
        ('better', 'better than accepted: bring the line up (peer-suites.sh -a)'),
    ]
    for key, words in headings:
        found = said.get(key, [])
        print(f'  {words}: {len(found)}', file=out)
        for row, kind, reason in found:
            was = f'accepted {kind}, now ' if kind else ''
            why = f' -- {reason}' if reason else ''
            print(f'    {label(row)}: {was}{row.kind}{why}\n      {row.text}', file=out)
    failed = bool(said.get('worse') or said.get('new') or said.get('fault without reason'))
    print('  gate: ' + ('FAILED' if failed else 'passed'), file=out)
    return not failed


def accepted_lines(rows, lines):
    """The lines of expected.tsv for this run's rows, each file's lines
    replaced by its rows': a file read in parts (frames, pages, icon
    entries) gets a "*" line of its most common class and a line of each
    part of another class. A fault
    keeps the reason its line had; a fault of none is left out (and
    returned), so that it still fails the run until someone writes why."""
    by_file = collections.defaultdict(list)
    for row in rows:
        by_file[(row.half, row.suite, row.file, row.reader or '-')].append(row)
    written, refused = {}, []
    for key, group in by_file.items():
        parts = [r for r in group if r.part is not None]
        common = collections.Counter(r.kind for r in parts).most_common(1)[0][0] if parts else None
        starred = False
        for row in group:
            part = part_key(row.part)
            if common is not None and row.part is not None and row.kind == common:
                if starred:
                    continue
                part, starred = '*', True
            old = lines.get(key + (part,)) or expected_of(lines, row)
            reason = old[1] if old and old[0] == row.kind else ''
            if row.kind in FAULTS and not reason.strip():
                refused.append(row)
                continue
            written[key + (part,)] = (row.kind, reason)
    return written, refused


def accept(rows, lines, out, path=EXPECTED):
    """Writes the run's classes into expected.tsv: the lines of the files
    this run read are replaced, every other line kept."""
    written, refused = accepted_lines(rows, lines)
    seen = {(r.half, r.suite, r.file, r.reader or '-') for r in rows}
    kept = {k: v for k, v in lines.items() if k[:4] not in seen}
    kept.update(written)
    with open(path, 'w', encoding='utf-8') as f:
        f.write('# ' + '\t'.join(COLUMNS) + '\n')
        for key in sorted(kept, key=lambda k: (k[0], k[1], k[2], k[3], k[4] != '*', k[4].zfill(6))):
            kind, reason = kept[key]
            f.write('\t'.join(key + (kind, reason)) + '\n')
    print(f'\n{len(written)} lines of this run written to {path}', file=out)
    if refused:
        print(f'  {len(refused)} faults left out, to be written in with the reason they stay:', file=out)
        for row in refused:
            print(f'    {label(row)}: {row.kind}\n      {row.text}', file=out)


def finish(rows, out, write=True):
    """The end of a half's run: its rows written where PEER_SUITES_ROWS
    names a folder (rows-HALF.tsv), accepted into expected.tsv first where
    PEER_SUITES_ACCEPT is set (peer-suites.sh -a), then held against it.
    The exit status: 0 when the gate passes, 1 when it fails."""
    for row in rows:
        rank(row.half, row.kind)
    folder = os.environ.get('PEER_SUITES_ROWS')
    if write and folder and rows:
        os.makedirs(folder, exist_ok=True)
        write_rows(rows, os.path.join(folder, f'rows-{rows[0].half}.tsv'))
    if os.environ.get('PEER_SUITES_ACCEPT'):
        accept(rows, read_expected(), out)
    return 0 if report(rows, read_expected(), out) else 1


def write_rows(rows, path):
    """The run's rows as a TSV (COLUMNS, the row's text for the reason), so
    that they can be accepted or read again without another run."""
    with open(path, 'w', encoding='utf-8') as f:
        f.write('# ' + '\t'.join(COLUMNS[:-1] + ('row',)) + '\n')
        for row in rows:
            f.write('\t'.join((row.half, row.suite, row.file, row.reader or '-', part_key(row.part), row.kind,
                               row.text.replace('\t', ' ').replace('\n', ' '))) + '\n')


def read_rows(path):
    rows = []
    with open(path, encoding='utf-8') as f:
        for line in f:
            if line.startswith('#') or not line.strip():
                continue
            half, suite, file, reader, part, kind, text = line.rstrip('\n').split('\t', 6)
            rows.append(Row(half, suite, file, None if reader == '-' else reader,
                            None if part == '-' else int(part), kind, text))
    return rows


def main(argv):
    """gate.py check|accept ROWS.tsv...: the gate, or the acceptance, of the
    rows a run wrote (PEER_SUITES_ROWS), without running it again."""
    if len(argv) < 3 or argv[1] not in ('check', 'accept'):
        raise SystemExit('usage: gate.py check|accept ROWS.tsv...')
    rows = [r for path in argv[2:] for r in read_rows(path)]
    if argv[1] == 'accept':
        os.environ['PEER_SUITES_ACCEPT'] = '1'
    return finish(rows, sys.stdout, write=False)


if __name__ == '__main__':
    sys.exit(main(sys.argv))
