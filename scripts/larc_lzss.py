"""Encoders of LArc's LZSS methods, for the fixture scripts (no Debian tool
writes them; lhasa reads them back):

  -lzs-  a 2 KB ring primed with blanks, written from 2048 - 17 on; bits,
         most significant first: 1 and a literal byte, or 0, an 11-bit ring
         place and four bits of length - 2 (2 to 17 bytes).
  -lz5-  a 4 KB ring primed with a table (its last 18 bytes zeros), written
         from 4096 - 18 on; a flag
         byte for every eight items, read from its lowest bit: 1 a literal,
         0 two bytes of a 12-bit ring place and length - 3 (3 to 18 bytes).

A match names a place in the ring, so it can copy from the primed bytes and
from bytes the match itself writes; the encoder finds matches by running
the decoder's own copy over each candidate place."""


def lz5_ring():
    ring = bytearray()
    for v in range(256):
        ring += bytes([v]) * 13
    ring += bytes(range(256)) + bytes(range(255, -1, -1)) + bytes(128)
    return ring + b' ' * (4096 - 18 - len(ring)) + bytes(18)


def _longest(ring, r, data, i, least, most):
    """The place and length of the longest match of data[i:] in the ring
    written at r, copied byte by byte as the decoder copies."""
    size = len(ring)
    best_place, best_len = 0, 0
    limit = min(most, len(data) - i)
    if limit < least:
        return 0, 0
    first = data[i]
    for place in range(size):
        if ring[place] != first:
            continue
        written = {}
        n = 0
        while n < limit:
            src = (place + n) % size
            b = written.get(src, ring[src])
            if b != data[i + n]:
                break
            written[(r + n) % size] = b
            n += 1
        if n > best_len:
            best_place, best_len = place, n
            if n == limit:
                break
    return (best_place, best_len) if best_len >= least else (0, 0)


def _put(ring, r, b):
    ring[r] = b
    return (r + 1) % len(ring)


def encode_lzs(data):
    ring = bytearray(b' ' * 2048)
    r = 2048 - 17
    bits = []
    i = 0
    while i < len(data):
        place, n = _longest(ring, r, data, i, 2, 17)
        if n:
            bits += [0] + [(place >> k) & 1 for k in range(10, -1, -1)] + [((n - 2) >> k) & 1 for k in range(3, -1, -1)]
            for k in range(n):
                r = _put(ring, r, ring[(place + k) % 2048])
            i += n
        else:
            bits += [1] + [(data[i] >> k) & 1 for k in range(7, -1, -1)]
            r = _put(ring, r, data[i])
            i += 1
    bits += [0] * (-len(bits) % 8)
    return bytes(int(''.join(map(str, bits[k:k + 8])), 2) for k in range(0, len(bits), 8))


def encode_lz5(data):
    ring = lz5_ring()
    r = 4096 - 18
    out = bytearray()
    i = 0
    while i < len(data):
        flags, items = 0, bytearray()
        for item in range(8):
            if i >= len(data):
                break
            place, n = _longest(ring, r, data, i, 3, 18)
            if n:
                items += bytes([place & 0xFF, (place >> 4) & 0xF0 | (n - 3)])
                for k in range(n):
                    r = _put(ring, r, ring[(place + k) % 4096])
                i += n
            else:
                flags |= 1 << item
                items.append(data[i])
                r = _put(ring, r, data[i])
                i += 1
        out += bytes([flags]) + items
    return bytes(out)
