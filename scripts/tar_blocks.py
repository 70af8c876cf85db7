"""The headers of a TAR archive as tar walks them, for the TAR peer matrix
(scripts/peer-matrix-tar.sh), which damages and cuts copies at them."""


def number(field):
    """A numeric field: octal text after NULs and blanks, or base-256."""
    field = field.lstrip(b'\0 ')
    if field[:1] and field[0] & 0x80:
        return int.from_bytes(bytes([field[0] & 0x7f]) + field[1:], 'big')
    digits = field.split(b'\0')[0].split(b' ')[0]
    return int(digits or b'0', 8)


def headers(blob):
    """(offset, header, size of its data) of every header before the end
    blocks; links, folders, devices and FIFOs have no data."""
    at = 0
    while at + 512 <= len(blob) and any(blob[at:at + 512]):
        h = bytes(blob[at:at + 512])
        size = 0 if h[156:157] in (b'1', b'2', b'3', b'4', b'5', b'6') else number(h[124:136])
        yield at, h, size
        at += 512 + (size + 511) // 512 * 512
