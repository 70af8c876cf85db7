"""LHA headers as the fixture scripts write them where no Debian tool does:
stored (-lh0-) or folder (-lhd-) entries with their extended headers, entries
of packed data another script made (level 0), and the CRC-16 that LHA, BH
and ZOO share."""
import struct

# 2024-03-05 10:20:30, the date of the fixtures' files, as a DOS date-time.
DOS_2024 = (44 << 25) | (3 << 21) | (5 << 16) | (10 << 11) | (20 << 5) | 15


def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def chain(extras):
    """Extended headers: each its type, its data and the size of the next."""
    out = b''
    for i, (kind, body) in enumerate(extras):
        nxt = 3 + len(extras[i + 1][1]) if i + 1 < len(extras) else 0
        out += bytes([kind]) + body + struct.pack('<H', nxt)
    return out


def lha2(name, data, method=b'-lh0-', extras=(), unix_time=1709634030, os_id=b'U', header_crc=False, attribute=0x20):
    """Level 2: a 24-byte base, then the extended headers (the first size
    stands at 24), the name's first; the whole counted by its 16-bit size.
    With header_crc, the common header (type 0) comes first, holding the
    CRC-16 of the whole header taken with that field zero, as every LHA
    writer puts it there (bsdtar refuses a level-2 header without it)."""
    exts = ([(0x00, b'\0\0')] if header_crc else []) + [(0x01, name)] + list(extras)
    c = chain(exts)
    total = 26 + len(c)
    header = (struct.pack('<H', total) + method + struct.pack('<IIIBB', len(data), len(data), unix_time, attribute, 2) +
              struct.pack('<H', crc16(data)) + os_id + struct.pack('<H', 3 + len(exts[0][1])) + c)
    if header_crc:
        # The common header's CRC field stands right after its type byte.
        at = 26 + 1
        header = header[:at] + struct.pack('<H', crc16(header)) + header[at + 2:]
    return header + data


def lha0(name, data, packed, method, dos=DOS_2024, unix=None):
    """Level 0 (as DOS programs wrote it): the base header (its size counts
    from the method), the name and the CRC of the data, then the packed
    bytes; no system id. unix: (time, mode, uid, gid) of the extension LHA
    for Unix writes after the CRC ('U', version 0, those four)."""
    base = (method + struct.pack('<IIIBB', len(packed), len(data), dos, 0x20, 0) + bytes([len(name)]) + name +
            struct.pack('<H', crc16(data)))
    if unix:
        base += b'U\0' + struct.pack('<IHHH', *unix)
    return bytes([len(base), sum(base) & 0xFF]) + base + packed


def lha1(name, data, extras, os_id=b'U', dos=DOS_2024, method=b'-lh0-', attribute=0x20):
    """Level 1: the base header (its size counts from the method), the name,
    the CRC, the system id and the first extended header's size; extended
    headers stand before the data and count in the packed size."""
    c = chain(extras)
    base = (method + struct.pack('<IIIBB', len(data) + len(c), len(data), dos, attribute, 1) + bytes([len(name)]) + name +
            struct.pack('<H', crc16(data)) + os_id + struct.pack('<H', 3 + len(extras[0][1])))
    return bytes([len(base)]) + bytes([sum(base) & 0xFF]) + base + c + data
