"""Makes files named by the bytes of a character set, for the fixtures of
names in a legacy character set: name_files.py FOLDER CHARSET NAME...
Each file holds "data of " and its name in UTF-8; files and the folders
made for them are dated 2024-03-05 10:20:30 UTC."""
import os
import sys

folder, charset, names = sys.argv[1], sys.argv[2], sys.argv[3:]
for n in names:
    path = os.path.join(folder.encode(), n.encode(charset))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, 'wb').write(b'data of ' + n.encode() + b'\n')
    os.utime(path, (1709634030, 1709634030))
    os.utime(os.path.dirname(path), (1709634030, 1709634030))
