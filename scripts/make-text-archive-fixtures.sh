#!/usr/bin/env bash
# Makes the fixtures of mail messages and encoded files under
# tests/archive_extract/fixtures/text/, with what the peer that reads each
# wrote from it (uudecode, uudeview, Python's email package), so that a
# test holds ours against it:
#
# mail/: messages with attachments, each with its folder
# mail/expected/<message>/ of the files Python's email package takes from
# it (every part that names a file or is an attachment):
#   python-email.eml       written by Python's email package (EmailMessage,
#                          add_attachment): a body and five attachments, one
#                          of a Russian name (RFC 2231 form), one of a long
#                          name outside ASCII, which it continues over
#                          numbered parameters, and two texts (as they are,
#                          quoted-printable)
#   mailer-layouts.eml     the header layouts of desktop and web mailers:
#                          type, disposition and encoding in that order with
#                          the name in both (the desktop mailers' order), the
#                          name as an encoded word folded onto its own line,
#                          RFC 2231 on a folded disposition, a name in the
#                          type alone, a token name, Content-ID and
#                          X-Attachment-Id among the fields, an encoded name
#                          in KOI8-R split over two words, and an attachment
#                          that names no file
#   text-attachments.eml   text attached as it is (7bit, 8bit, no encoding
#                          said) and quoted-printable, a forwarded message
#                          whose own attachment is read, and a body in two
#                          forms that names no file;
#                          text-attachments-crlf.eml the same with carriage
#                          returns before the line feeds
#   content-type-between.txt, headers-in-mailer-order.eml,
#   folded-disposition.eml the reproducers of fields in another order than
#                          encoding then disposition, and of a folded one
#
# modes/: files of every mode uuencode writes, made by uuencode (sharutils)
# of files given that mode, and checked by uudecode, which writes them back
# (uudeview for the xxencoded one) into modes/expected/<file>/:
#   read-only-444.uue      a file of mode 444, as uuencode writes any
#                          read-only file
#   second-file-444.uue    a file of mode 644, then one of mode 444
#   mode-0.uue             a file of mode 000 ("begin 0 name")
#   base64-444.b64         uuencode -m of a file of mode 444
#   xx-444.xxe             uuenview -x of a file of mode 444 (ro-data.bin)
#   after-prose.uue        a file after 40 KB of prose
#   prose-begin.txt        prose with lines that begin with "begin" and a
#                          number, which start no file
# Run from anywhere; the outputs are committed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/tests/archive_extract/fixtures/text"
repro=/work/shared/repro
work=$(mktemp -d)
trap 'chmod -R u+rw "$work"; rm -rf "$work"' EXIT
export TZ=UTC LC_ALL=C.UTF-8

rm -rf "$out/mail" "$out/modes"
mkdir -p "$out/mail/expected" "$out/modes"

python3 - "$out/mail" <<'PY'
import base64, os, sys
from email.message import EmailMessage
from email import policy

mail = sys.argv[1]

def data(seed, n):
    """Bytes of a file, the same on every run."""
    return bytes((seed * 131 + i * 7 + (i >> 3)) & 0xFF for i in range(n))

msg = EmailMessage()
msg['From'] = 'a@example.org'
msg['To'] = 'b@example.org'
msg['Subject'] = 'files'
msg.set_content('Five files attached.\n')
msg.add_attachment(data(1, 300), maintype='application', subtype='octet-stream', filename='report.bin')
msg.add_attachment(data(2, 200), maintype='application', subtype='pdf', filename='Отчёт за май.pdf')
msg.add_attachment(data(3, 100), maintype='application', subtype='octet-stream',
                   filename='Übersicht der Jahresabschlüsse und Prüfberichte für das Geschäftsjahr.bin')
# Text, which it writes as it is (7bit) or quoted-printable.
msg.add_attachment('some notes\nline two\n', filename='notes.txt')
msg.add_attachment('Grüße aus Köln, ' * 8 + '\n', filename='gruesse.txt', cte='quoted-printable')
open(os.path.join(mail, 'python-email.eml'), 'wb').write(msg.as_bytes(policy=policy.default))

def b64(raw):
    text = base64.b64encode(raw).decode()
    return '\n'.join(text[i:i + 76] for i in range(0, len(text), 76))

def word(text, charset, form='B'):
    raw = text.encode(charset)
    if form == 'B':
        return '=?%s?B?%s?=' % (charset, base64.b64encode(raw).decode())
    return '=?%s?Q?%s?=' % (charset, ''.join(chr(b) if 48 <= b < 123 and chr(b).isalnum() else '=%02X' % b
                                               for b in raw))

koi8 = 'Смета на ремонт.xls'.encode('koi8-r')
parts = [
    # The desktop mailers' order: type, disposition, encoding.
    'Content-Type: application/octet-stream; name="tb.bin"\n'
    'Content-Disposition: attachment; filename="tb.bin"\n'
    'Content-Transfer-Encoding: base64\n\n' + b64(data(4, 120)),
    # An encoded-word name, folded onto its own line.
    'Content-Type: application/pdf;\n\tname="%s"\n'
    'Content-Description: %s\n'
    'Content-Disposition: attachment;\n\tfilename="%s"; size=90;\n'
    '\tcreation-date="Mon, 01 Jun 2026 10:00:00 GMT"\n'
    'Content-Transfer-Encoding: base64\n\n' % ((word('Счёт.pdf', 'utf-8'),) * 3) + b64(data(5, 90)),
    # RFC 2231 on a folded disposition.
    'Content-Type: text/plain; charset=UTF-8;\n name="=?UTF-8?Q?gr=C3=BCn.txt?="\n'
    'Content-Disposition: attachment;\n filename*=UTF-8\'\'gr%C3%BCn.txt\n'
    'Content-Transfer-Encoding: base64\n\n' + b64('grün\n'.encode()),
    # The name in the type alone, and fields a web mailer adds.
    'Content-Type: image/png; name="photo.png"\n'
    'Content-Transfer-Encoding: base64\n'
    'Content-ID: <f_1>\n'
    'X-Attachment-Id: f_1\n\n' + b64(data(6, 64)),
    # A token name, on a folded disposition after the encoding.
    'Content-Transfer-Encoding: base64\n'
    'Content-Disposition: attachment;\n\tfilename=notes.txt\n'
    'Content-Type: text/plain;\n\tx-unix-mode=0644;\n\tname="notes.txt"\n\n' + b64(b'some notes\n'),
    # A KOI8-R name in two encoded words, split inside the name.
    'Content-Type: application/vnd.ms-excel;\n name="=?koi8-r?B?%s?=\n =?koi8-r?B?%s?="\n'
    'Content-Transfer-Encoding: base64\n'
    'Content-Disposition: attachment\n\n' % (base64.b64encode(koi8[:7]).decode(), base64.b64encode(koi8[7:]).decode())
    + b64(data(7, 50)),
    # An attachment that names no file.
    'Content-Type: application/octet-stream\n'
    'Content-Transfer-Encoding: base64\n'
    'Content-Disposition: attachment\n\n' + b64(data(8, 40)),
]
body = ('From: a@example.org\nTo: b@example.org\nSubject: layouts\nMIME-Version: 1.0\n'
        'Content-Type: multipart/mixed; boundary="------------b0undary"\n\n'
        'This is a multi-part message in MIME format.\n'
        '--------------b0undary\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 7bit\n\n'
        'See the files.\n\n')
for p in parts:
    body += '--------------b0undary\n' + p + '\n\n'
body += '--------------b0undary--\n'
open(os.path.join(mail, 'mailer-layouts.eml'), 'w').write(body)

# Attachments written as they are and quoted-printable, as desktop mailers
# attach text, beside a forwarded message whose own attachment is read as
# a part, and a body in two forms that names no file; once with line feeds
# and once with the carriage returns of a mailer on Windows.
qp = ('Stra=C3=9Fe und Pr=C3=BCfung: eine lange Zeile, die der Mailer mit einem weichen Umbruch=\n'
      ' teilt, und ein Gleichheitszeichen =3D hier.  \nletzte Zeile\n')
text = ('From: a@example.org\nTo: b@example.org\nSubject: text files\nMIME-Version: 1.0\n'
        'Content-Type: multipart/mixed; boundary="outer"\n\n'
        '--outer\nContent-Type: multipart/alternative; boundary="alt"\n\n'
        '--alt\nContent-Type: text/plain; charset=UTF-8\n\nHello\n\n'
        '--alt\nContent-Type: text/html; charset=UTF-8\n\n<p>Hello</p>\n\n--alt--\n\n'
        '--outer\nContent-Type: text/plain; charset=UTF-8; name="notes.txt"\n'
        'Content-Disposition: attachment; filename="notes.txt"\nContent-Transfer-Encoding: 7bit\n\n'
        'first line\n\nthird line after an empty one\n\n'
        '--outer\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: quoted-printable\n'
        'Content-Disposition: attachment; filename="qp.txt"\n\n' + qp + '\n'
        '--outer\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n'
        'Content-Disposition: attachment; filename="utf8.txt"\n\nGrüße, Привет\n'
        '--outer\nContent-Disposition: attachment; filename="no-encoding.txt"\n\nsaid nothing of its encoding\n\n'
        '--outer\nContent-Type: message/rfc822\nContent-Disposition: attachment; filename="forwarded.eml"\n\n'
        'From: c@example.org\nSubject: inner\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary="inner"\n\n'
        '--inner\nContent-Type: text/plain\n\ninner body\n\n'
        '--inner\nContent-Type: application/octet-stream; name="inner.bin"\nContent-Transfer-Encoding: base64\n\n'
        + b64(data(9, 30)) + '\n--inner--\n\n'
        '--outer--\n')
open(os.path.join(mail, 'text-attachments.eml'), 'w').write(text)
open(os.path.join(mail, 'text-attachments-crlf.eml'), 'wb').write(text.replace('\n', '\r\n').encode())
PY
cp "$repro/mime-first-attachment-content-type-between.txt" "$out/mail/content-type-between.txt"
cp "$repro/mime-attachment-headers-in-mailer-order.eml" "$out/mail/headers-in-mailer-order.eml"
cp "$repro/mime-attachment-folded-disposition.eml" "$out/mail/folded-disposition.eml"

# The peer: every part Python's email package gives a file name, or takes
# for an attachment ("unnamed" where it names none, as we name it).
python3 - "$out/mail" <<'PY'
import email, os, sys
from email import policy
mail = sys.argv[1]
for f in sorted(os.listdir(mail)):
    path = os.path.join(mail, f)
    if not os.path.isfile(path):
        continue
    d = os.path.join(mail, 'expected', f)
    os.makedirs(d)
    # From the bytes: read through a file object, the package turns every
    # carriage return and line feed into a line feed before it parses.
    m = email.message_from_bytes(open(path, 'rb').read(), policy=policy.default)
    unnamed = 0
    for part in m.walk():
        if part.is_multipart():
            continue
        name = part.get_filename()
        if not name and part.get_content_disposition() == 'attachment':
            unnamed += 1
            name = 'unnamed' if unnamed == 1 else 'unnamed-%d' % unnamed
        if name:
            open(os.path.join(d, name), 'wb').write(part.get_payload(decode=True))
PY

# modes/
m="$out/modes"
printf 'read only\n' > "$work/ro.txt"
printf 'writable\n' > "$work/w.txt"
printf 'nobody may read this\n' > "$work/zero.bin"
# uudeview tells xxencoding from uuencoding only over a few lines of bytes.
python3 -c "import sys; sys.stdout.buffer.write(bytes((i * 97 + (i >> 4)) & 0xFF for i in range(3000)))" > "$work/ro-data.bin"
chmod 444 "$work/ro.txt" "$work/ro-data.bin"
chmod 000 "$work/zero.bin"
(cd "$work" && uuencode ro.txt ro.txt) > "$m/read-only-444.uue"
(cd "$work" && uuencode w.txt w.txt && uuencode ro.txt ro.txt) > "$m/second-file-444.uue"
(cd "$work" && uuencode zero.bin zero.bin) > "$m/mode-0.uue"
(cd "$work" && uuencode -m ro.txt ro.txt) > "$m/base64-444.b64"
(cd "$work" && uuenview -x ro-data.bin 2>/dev/null) > "$m/xx-444.xxe"
python3 - "$work/prose.txt" <<'PY'
import sys
words = 'the quick brown fox jumps over a lazy dog and keeps running far away'.split()
lines = [' '.join(words[(i + k) % len(words)] for k in range(9)) for i in range(700)]
open(sys.argv[1], 'w').write('\n'.join(lines) + '\n')
PY
(cat "$work/prose.txt"; cd "$work" && uuencode w.txt late.txt) > "$m/after-prose.uue"
printf 'Notes\nbegin 2 weeks before the trip\nbegin 10 minutes early\nmore notes\n' > "$m/prose-begin.txt"

# The peers read them back: uudecode writes every file with its mode.
chk=$(mktemp -d)
(cd "$chk" && uudecode "$m/read-only-444.uue" && cmp ro.txt "$work/ro.txt" && [ "$(stat -c %a ro.txt)" = 444 ])
(cd "$chk" && rm -f ro.txt && uudecode "$m/second-file-444.uue" && sed '1,/^end$/d' "$m/second-file-444.uue" | uudecode &&
  cmp ro.txt "$work/ro.txt" && cmp w.txt "$work/w.txt")
(cd "$chk" && uudecode "$m/mode-0.uue" && [ "$(stat -c %a zero.bin)" = 0 ] && chmod 600 zero.bin && cmp zero.bin "$work/zero.bin")
(cd "$chk" && rm -f ro.txt && uudecode "$m/base64-444.b64" && cmp ro.txt "$work/ro.txt")
(cd "$chk" && uudeview -i -q "$m/xx-444.xxe" >/dev/null 2>&1 && cmp ro-data.bin "$work/ro-data.bin")
(cd "$chk" && uudecode "$m/after-prose.uue" && cmp late.txt "$work/w.txt")
chmod -R u+rw "$chk"
rm -rf "$chk"
# What they wrote, for the tests (their modes are the start lines').
for f in read-only-444.uue second-file-444.uue mode-0.uue base64-444.b64 after-prose.uue; do
  mkdir -p "$m/expected/$f"
  (cd "$m/expected/$f" && uudecode "$m/$f" && if [ $f = second-file-444.uue ]; then sed '1,/^end$/d' "$m/$f" | uudecode; fi)
done
mkdir -p "$m/expected/xx-444.xxe"
(cd "$m/expected/xx-444.xxe" && uudeview -i -q "$m/xx-444.xxe" >/dev/null 2>&1)
chmod -R u+rw "$m/expected"
head -1 "$m"/*.uue "$m"/*.b64 "$m"/*.xxe | grep -a '^begin' >&2
