"""GIF LZW coding for the scripts that put GIF files together byte by byte
(fixtures and the pictures' peer matrix)."""


def lzw(pixels, min_size):
    """GIF LZW data of the pixels: the code size byte and the sub-blocks.
    The code width grows once the next string's number no longer fits it,
    counted as a reader counts: the code after a clear adds no string."""
    clear, end = 1 << min_size, (1 << min_size) + 1
    width, free, table = min_size + 1, clear + 2, {}
    codes = [(clear, width)]
    string, first = None, True
    for p in pixels:
        if string is None:
            string = (p,)
            continue
        if string + (p,) in table:
            string += (p,)
            continue
        codes.append((table[string] if len(string) > 1 else string[0], width))
        if free < 4096:
            table[string + (p,)] = free
            free += 1
            if not first and free > (1 << width) and width < 12:
                width += 1
            first = False
        else:
            codes.append((clear, width))
            width, free, table, first = min_size + 1, clear + 2, {}, True
        string = (p,)
    codes.append((table[string] if len(string) > 1 else string[0], width))
    codes.append((end, width))
    data, bits, count = bytearray(), 0, 0
    for code, w in codes:
        bits |= code << count
        count += w
        while count >= 8:
            data.append(bits & 255)
            bits >>= 8
            count -= 8
    if count:
        data.append(bits & 255)
    blocks = bytearray([min_size])
    for i in range(0, len(data), 255):
        blocks += bytes([len(data[i:i + 255])]) + data[i:i + 255]
    return bytes(blocks + b'\0')
