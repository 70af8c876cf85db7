"""The verdicts of the picture half of scripts/peer-suites.sh: one reading
of ours against the peers' readings and the suite's renderings of a file,
all of them 8-bit RGBA pictures of Pillow's; pictures.py decodes, this
judges (test_picture_verdicts.py tries it on made pictures)."""
import io
import os
import sys

from PIL import Image, ImageChops, ImageCms

# The Netpbm header reader the pictures' peer matrix uses.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'peer-matrix-pictures.d'))
import gate  # noqa: E402
import pam  # noqa: E402
from misreadings import TRANSPARENCY_SHOWN  # noqa: E402


def load(path):
    """An 8-bit PAM, PGM or PPM as an RGBA picture of Pillow's."""
    with open(path, 'rb') as f:
        data = f.read()
    w, h, depth, maxval, pos = pam.header(data, path)
    if maxval != 255:
        raise ValueError(f'{path}: not 8 bits deep')
    mode = {1: 'L', 2: 'LA', 3: 'RGB', 4: 'RGBA'}[depth]
    return Image.frombytes(mode, (w, h), data[pos:pos + w * h * depth]).convert('RGBA')


def compare(a, b, other='peer'):
    """identical, within one level, or the largest difference, the pixels that
    differ and the first of them, of two RGBA pictures; colour counts only
    where a pixel is not fully transparent on both sides."""
    if a.size != b.size:
        return f'differs: ours {a.size[0]}x{a.size[1]}, {other} {b.size[0]}x{b.size[1]}'
    diff = ImageChops.difference(a, b).split()
    largest_of = ImageChops.lighter(ImageChops.lighter(diff[0], diff[1]), ImageChops.lighter(diff[2], diff[3]))
    # Pixels transparent on both sides differ in nothing.
    clear = ImageChops.lighter(a.getchannel('A'), b.getchannel('A')).point(lambda v: 0 if v == 0 else 255)
    largest_of = ImageChops.multiply(largest_of, clear)
    largest = largest_of.getextrema()[1]
    if largest == 0:
        return 'identical'
    if largest == 1:
        return 'within one level'
    over = largest_of.point(lambda v: 255 if v > 1 else 0)
    differing = over.histogram()[255]
    box = over.getbbox()
    y = box[1]
    row = over.crop((0, y, a.size[0], y + 1)).tobytes()
    x = row.index(255)
    return (f'differs: up to {largest} levels in {differing} of {a.size[0] * a.size[1]} pixels, first at '
            f'({x},{y}): ours {a.getpixel((x, y))}, {other} {b.getpixel((x, y))}')


def agrees(a, b):
    return compare(a, b) in ('identical', 'within one level')



def broken_rule(ours, misreadings):
    """The words of the first rule ours breaks, or None."""
    return next((m.words for m in misreadings if m.kept(ours) is False), None)


def set_aside(ours, peers, misreadings):
    """peer -> (the words of the rule it breaks where ours keeps it, how its
    picture with the rule kept compares with ours), when that is ours; of a
    peer that breaks several such rules, its picture with every one of them
    kept (in the order given), when no one alone makes it ours."""
    if not misreadings:
        return {}
    aside = {}
    kept_by_ours = [m for m in misreadings if m.kept(ours) is True]
    for p, r in peers.items():
        if agrees(ours, r):
            continue
        broken = [m for m in kept_by_ours if m.kept(r) is False]
        for m in broken:
            mended = compare(ours, m.undo(r, ours))
            if mended in ('identical', 'within one level'):
                aside[p] = (m.words, mended)
                break
        else:
            if len(broken) > 1:
                picture = r
                for m in broken:
                    picture = m.undo(picture, ours)
                mended = compare(ours, picture)
                if mended in ('identical', 'within one level'):
                    aside[p] = ('; and it '.join(m.words for m in broken), mended)
    return aside


def grouped(ours, peers, voices):
    """(the group of peers ours agrees with if it outweighs every other, the
    groups): peers grouped by agreement with each other; a group weighs as
    its voices. A tie gives ours no group: the peers' word is split."""
    groups = []
    for p, r in peers.items():
        for g in groups:
            if agrees(r, peers[g[0]]):
                g.append(p)
                break
        else:
            groups.append([p])
    mine = [g for g in groups if agrees(ours, peers[g[0]])]
    if not mine:
        return None, groups
    others = max((voices.weigh(g) for g in groups if g is not mine[0]), default=0)
    return (mine[0] if voices.weigh(mine[0]) > others else None), groups


# Peers that share a decoder weigh as one voice. ImageMagick and
# GraphicsMagick share their past. Of JPEG 2000, ImageMagick and Pillow host
# OpenJPEG, whose own tool opj_decompress speaks for the library: where it
# shows the file, a host that shows another picture differs only in its own
# placing of the library's components, and weighs nothing against it.
MAGICK = {'ImageMagick': 'Magick', 'GraphicsMagick': 'Magick'}
KIN = {'jpeg2000': {'ImageMagick': 'OpenJPEG', 'Pillow': 'OpenJPEG', 'opj_decompress': 'OpenJPEG'}}
SPEAKER = {'OpenJPEG': 'opj_decompress'}


class Voices:
    """How much a group of the peers that showed a file of a format weighs."""

    def __init__(self, present, fmt=None):
        self.kin, self.present = KIN.get(fmt, MAGICK), set(present)

    def speaker(self, peer):
        """The own tool that speaks for the peer's library where it showed
        the file and is not the peer, or None."""
        speaker = SPEAKER.get(self.kin.get(peer))
        return speaker if speaker in self.present and speaker != peer else None

    def weigh(self, group):
        return len({self.kin.get(p, p) for p in group if self.speaker(p) in (None, *group)})

    def hosts(self, named):
        """The words for peers named as differing: the hosts among them of a
        library whose own tool speaks for it said to be so."""
        hosts = [p for p in named if self.speaker(p) and self.speaker(p) not in named]
        notes = [(s, [h for h in hosts if self.speaker(h) == s]) for s in dict.fromkeys(map(self.speaker, hosts))]
        return '/'.join(named) + ''.join(
            f' ({"" if len(notes) == 1 and len(h) == len(named) else "/".join(h) + " "}built on the library {s} '
            'speaks for)' for s, h in notes)


def against_references(ours, peers, references, bad, mark, misreadings, voices):
    """The verdict where the suite draws the file: ours is right when it is
    one of the suite's renderings. Where it is none of them, the peers that
    show a rendering of the suite name the evidence; where every peer, two
    independent ones at least, shows ours and none a rendering of the suite,
    the row says so under a kind of its own, with the difference."""
    names = list(references)
    against = {name: compare(ours, references[name], 'reference') for name in names}
    close = [n for n in names if against[n] in ('identical', 'within one level')]
    drawn = [p for p, r in peers.items() if any(agrees(r, references[n]) for n in names)]
    bad_note = '; the suite calls it bad and draws it so' if bad else ''
    if close:
        name = min(close, key=lambda n: against[n] != 'identical')
        which = f' {os.path.basename(name)}, one of {len(names)} pictures drawn for it' if len(names) > 1 else ''
        others = [p for p in peers if p not in drawn]
        return against[name], (f'{against[name]} to the reference{which}' + bad_note
                               + (f'; {"/".join(others)} differ' if others else '') + mark)
    first = against[names[0]]
    for m in misreadings:
        for name in names:
            drawing = references[name]
            if m.kept(ours) is True and m.kept(drawing) is False and \
                    compare(ours, m.undo(drawing, ours)) in ('identical', 'within one level'):
                return 'identical', (f'identical to the reference with the rule it breaks kept: it {m.words}'
                                     + bad_note + mark)
    if not drawn and peers and voices.weigh(peers) >= 2 and all(agrees(ours, r) for r in peers.values()):
        return 'as every peer, not the reference', (f'as every peer ({"/".join(peers)}), which like ours '
                                                    f'{first} against the reference' + mark)
    return 'ours wrong', (f'ours wrong: {first} against the reference'
                          + (f', which {"/".join(drawn)} show' if drawn else ', which no peer shows') + mark)


def with_profile(picture, icc):
    """The RGBA picture with an ICC profile applied as a reader that
    manages colour applies it, from the profile's space to sRGB at its own
    rendering intent (a grey profile to the picture's grey); its alpha
    kept. None where the profile cannot be used."""
    try:
        source = ImageCms.ImageCmsProfile(io.BytesIO(icc))
        mode = 'L' if source.profile.xcolor_space.strip() == 'GRAY' else 'RGB'
        transform = ImageCms.buildTransform(source, ImageCms.createProfile('sRGB'), mode, 'RGB',
                                            renderingIntent=ImageCms.getDefaultIntent(source))
        out = ImageCms.applyTransform(picture.convert(mode), transform).convert('RGBA')
    except (OSError, ValueError, TypeError, ImageCms.PyCMSError):
        return None
    out.putalpha(picture.getchannel('A'))
    return out


def moved_levels(picture, by):
    """The RGBA picture with its red, green and blue moved by the levels
    given for each, held within 0 to 255."""
    bands = list(picture.split())
    for i, k in enumerate(by):
        bands[i] = bands[i].point(lambda v, k=k: min(255, max(0, v + k)))
    return Image.merge('RGBA', bands)


def rounding_reach(ours, icc):
    """(lowest, highest): for each pixel and channel, the least and the
    most the profile can make of what ours rounded to 8 bits from a finer
    sample (less than half a level away from ours in each channel), as
    RGBA pictures; None where the profile cannot be applied. The profile's
    curves and matrix move each output steadily with each input, so the
    corners one level either side of ours in every channel bound it."""
    low = high = None
    for by in [(r, g, b) for r in (-1, 1) for g in (-1, 1) for b in (-1, 1)]:
        applied = with_profile(moved_levels(ours, by), icc)
        if applied is None:
            return None
        low = applied if low is None else ImageChops.darker(low, applied)
        high = applied if high is None else ImageChops.lighter(high, applied)
    return low, high


def within_reach(picture, reach):
    """Whether every sample of the picture lies within (lowest, highest)."""
    low, high = reach
    past = ImageChops.lighter(ImageChops.subtract(low, picture), ImageChops.subtract(picture, high))
    return past.getextrema() == ((0, 0),) * 4


def profile_not_applied(ours, group, peers, icc):
    """The row's words where the group of peers ours differs from shows ours
    with the file's ICC profile applied, each within one level: ours shows
    the stored values, as in every other format here; else None, with the
    words of how ours with the profile applied still differs."""
    applied = with_profile(ours, icc)
    if applied is None:
        return None, "; the file's ICC profile cannot be applied to ours"
    if all(agrees(applied, peers[p]) for p in group):
        worst = max((compare(applied, peers[p]) for p in group), key=lambda v: v != 'identical')
        return ("ours right: stored values, the file's ICC profile not applied (as every other format here); "
                f'{"/".join(group)} {"applies" if len(group) == 1 else "apply"} it: {worst} to ours with it applied'), None
    # A reader that applies the profile to the file's own samples, finer
    # than 8 bits, rounds after it; ours was rounded before: where the
    # profile's slope passes one level a level, the two part by more than
    # one level, but never beyond what the rounding can reach.
    reach = rounding_reach(ours, icc) if icc else None
    if reach and all(within_reach(peers[p], reach) for p in group):
        worst = max((compare(applied, peers[p]) for p in group), key=lambda v: v != 'identical')
        return ("ours right: stored values, the file's ICC profile not applied (as every other format here); "
                f'{"/".join(group)} {"applies" if len(group) == 1 else "apply"} it: to ours with it applied '
                f'{worst.replace("differs: ", "")}, each within what the profile makes of ours rounded to 8 bits '
                'before it'), None
    return None, f"; with the file's ICC profile applied ours still {compare(applied, peers[group[0]])}"


def opaque(picture):
    out = picture.copy()
    out.putalpha(255)
    return out


def shown_opaque(ours, peers, references, remark, judge):
    """The row's words where ours, opaque, said it shows opaque a file whose
    alpha leaves every pixel fully transparent, and ours stands, by judge
    (the verdict on given peers and drawings), against the peers and
    drawings of the suite that show every pixel fully transparent once they
    are made opaque, one of them at least; else None."""
    def clear(picture):
        return picture.getchannel('A').getextrema() == (0, 0)

    if ours.getchannel('A').getextrema() != (255, 255):
        return None
    cleared = [n for n, r in peers.items() if clear(r)] + \
        [f'the reference {os.path.basename(n)}' for n, r in references.items() if clear(r)]
    if not cleared:
        return None
    kind, row = judge({n: opaque(r) if clear(r) else r for n, r in peers.items()},
                      {n: opaque(r) if clear(r) else r for n, r in references.items()})
    if kind not in ('identical', 'within one level'):
        return None
    return (f'shown opaque, as ours says ("{remark}"), where {"/".join(cleared)} '
            f'{"shows" if len(cleared) == 1 else "show"} every pixel fully transparent; made opaque: {row}')


def hidden(picture, where):
    """The picture made fully transparent where the 'L' picture is 255."""
    out = picture.copy()
    out.putalpha(ImageChops.subtract(picture.getchannel('A'), where))
    return out


# Classes of a picture ours showed whose name does not already say whether
# ours called the file damaged: the class then carries the word
# (gate.SAID_DAMAGED), so that a reading that drops or gains it changes class.
SHOWN = ('identical', 'within one level', 'ours right, ICC profile not applied', 'shown opaque, says why',
         'as every peer, not the reference', 'peers split')


def verdict(ours, damaged, words, peers, references, bad, misreadings=(), fmt=None, icc=None, remark=None,
            beyond=None):
    """(kind, row) for one reading of ours, as judged_reading() gives it,
    the kind of a picture ours said was damaged carrying the word."""
    kind, row = judged_reading(ours, damaged, words, peers, references, bad, misreadings, fmt, icc, remark, beyond)
    if damaged and ours is not None and kind in SHOWN:
        kind += gate.SAID_DAMAGED
    return kind, row


def judged_reading(ours, damaged, words, peers, references, bad, misreadings=(), fmt=None, icc=None, remark=None,
                   beyond=None):
    """(kind, row) for one reading of ours (a picture, or None with the
    words it refused in) against the peers' (name -> picture) and the
    suite's renderings (name -> picture; any of them is a right reading).
    damaged: ours said the file is damaged, 'part' (or True) where only
    part of the picture was read, 'whole' where the whole picture was read
    from a file that does not check out (a checksum, a trailing byte): such
    a picture is held to the peers' pixels as a sound one is.
    bad: the suite calls the file damaged; a picture of it must say so,
    unless it is a picture the suite itself draws for the file.
    icc: the file's embedded ICC profile, which ours does not apply; where
    the peers ours differs from show ours with it applied, ours is right.
    remark: what ours said of a sound file it shows otherwise than the file
    says (the pane's status bar).
    beyond: where the file's own samples lie beyond what their precision
    can hold (an 'L' picture, 255 there), read from the file itself: such a
    sample is no level of the picture, so ours must say the file is
    damaged, and those pixels are judged in no picture."""
    if beyond is not None and ours is not None and ours.size == beyond.size:
        count, total = beyond.histogram()[255], beyond.size[0] * beyond.size[1]
        said = f'{count} of {total} samples lie beyond the precision the file gives them'
        if not damaged:
            return 'ours wrong', f'ours wrong: {said}, and ours shows it as sound'
        def judged(r):
            return hidden(r, beyond) if r.size == beyond.size else r
        kind, row = judged_reading(judged(ours), damaged, words, {p: judged(r) for p, r in peers.items()},
                                   {n: judged(r) for n, r in references.items()}, bad, misreadings, fmt, icc, remark)
        return kind, row + f'; {said}, which ours calls damage: those pixels not judged'

    part_read = damaged is True or damaged == 'part'
    mark = ' (damaged)' if part_read else ' (damaged, read whole)' if damaged else ''
    voices = Voices(peers, fmt)
    if ours is None:
        if not peers:
            drawn = '; only the suite draws it' if references else ''
            return 'all refuse', (f'all refuse (ours: {words})' if words else 'all refuse') + drawn
        if bad:
            return 'refused, suite calls it bad', f'ours refuses a file the suite calls bad: {words}; {"/".join(peers)} show it'
        return 'ours refuses', f'ours refuses: {words or "no reason given"}; {"/".join(peers)} show it'
    if bad and not damaged and not references and (bad == 'always' or voices.weigh(peers) < 3):
        refusing = 'no peer shows it' if not peers else f'only {"/".join(peers)} show it'
        return 'bad file shown as sound', f'ours wrong: the suite calls it bad, {refusing}, and ours shows it as sound'
    if not peers and not references:
        if damaged:
            return 'peers refuse', f'peers refuse; ours says damaged{mark}'
        return 'peers refuse, ours sound', 'peers refuse; ours shows it as sound'
    if remark:
        kept = [m for m in misreadings if m.words != TRANSPARENCY_SHOWN]
        said = shown_opaque(ours, peers, references, remark, lambda p, r: judged_reading(
            ours, damaged, words, p, r, bad, kept, fmt, icc))
        if said:
            return 'shown opaque, says why', said
    broken = broken_rule(ours, misreadings)
    if broken:
        return 'ours wrong', f'ours wrong: ours {broken}' + mark
    if references:
        return against_references(ours, peers, references, bad, mark, misreadings, voices)
    chosen, groups = grouped(ours, peers, voices)
    aside, split = {}, None
    if not chosen:
        # A peer that misread the file in a known way, and is ours once
        # its reading is mended, agrees with ours in all else; it stands
        # with the peers that agree with ours against the other groups.
        aside = set_aside(ours, peers, misreadings)
        rest = {p: r for p, r in peers.items() if p not in aside}
        with_ours = [p for p in rest if agrees(ours, rest[p])]
        _, against = grouped(ours, {p: r for p, r in rest.items() if p not in with_ours}, voices) \
            if len(with_ours) < len(rest) else (None, [])
        heaviest = max((voices.weigh(g) for g in against), default=0)
        if aside and voices.weigh(list(aside) + with_ours) > heaviest:
            chosen = with_ours
        elif aside and voices.weigh(list(aside) + with_ours) == heaviest:
            # As many voices show ours, some once a rule is kept, as show
            # another picture: the peers' word is split.
            split = with_ours, max(against, key=voices.weigh)
    if chosen is not None:
        worst = max([compare(ours, peers[p]) for p in chosen] + [aside[p][1] for p in aside],
                    key=lambda v: v != 'identical')
        others = [p for p in peers if p not in chosen and p not in aside]
        why = ''.join(f'; set aside, as it {words}: {"/".join(p for p in aside if aside[p][0] == words)}'
                      for words in dict.fromkeys(w for w, _ in aside.values()))
        if not others and not why:
            return worst, worst + mark
        return worst, ((f'{worst} as {"/".join(chosen)}' if chosen else f'{worst} as {"/".join(aside)} with the rule kept')
                       + (f'; {voices.hosts(others)} differ' if others else '') + why + mark)
    if split:
        with_ours, best = split
        kept = ' and '.join(f'as {"/".join(p for p in aside if aside[p][0] == words)} with the rule it breaks kept '
                            f'(it {words})' for words in dict.fromkeys(w for w, _ in aside.values()))
        return 'peers split', (f'peers split: ours {"as " + "/".join(with_ours) + " and " if with_ours else ""}{kept}; '
                               f'{voices.hosts(best)} against it: {compare(ours, peers[best[0]])}' + mark)
    mine = [g for g in groups if agrees(ours, peers[g[0]])]
    best = max((g for g in groups if not mine or g is not mine[0]), key=voices.weigh)
    profiled, still = profile_not_applied(ours, best, peers, icc) if icc else (None, '')
    if profiled:
        return 'ours right, ICC profile not applied', profiled + mark
    if mine and voices.weigh(mine[0]) >= voices.weigh(best):
        # As many voices show ours as another picture, and no rule or
        # drawing of the suite tells them apart.
        return 'peers split', (f'peers split: ours as {voices.hosts(mine[0])}; {voices.hosts(best)} against '
                               f'it: {compare(ours, peers[best[0]])}' + still + mark)
    if part_read:
        return 'differs, says damaged', (f'ours says damaged and shows another picture: '
                                         f'{compare(ours, peers[best[0]])} against {"/".join(best)}' + still)
    return 'ours wrong', (f'ours wrong: {compare(ours, peers[best[0]])} against {"/".join(best)}'
                          + (f' (only {voices.hosts(mine[0])} agree)' if mine else '') + still + mark)

