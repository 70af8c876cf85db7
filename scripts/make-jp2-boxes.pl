#!/usr/bin/perl
# Wraps a JPEG 2000 code stream in the boxes of a JP2 file: the signature,
# the file type, a header box of image header, colour specification by
# enumerated colour space and, when asked, channel definitions, then the
# code stream. For fixtures whose colour space or channel roles no encoder
# here writes (scripts/make-image-fixtures.sh runs it).
#
# Usage: scripts/make-jp2-boxes.pl [--ihdr=WIDTH,HEIGHT,NC,BPC] [--pclr=DEPTHS/ENTRIES] CODESTREAM OUT.jp2 ENUMCS [CHANNEL:TYPE:ASSOCIATION...]
#   --ihdr: image header fields written in place of the code stream's (an
#   empty field keeps it), for a header that contradicts its code stream
#   --pclr: a palette box and a component mapping box that makes each of
#   its columns of the code stream's first component: DEPTHS the columns'
#   bit depths, comma-separated, "s" before a signed one (8,8,s1);
#   ENTRIES the entries, semicolon-separated, each its columns' values,
#   comma-separated, written in as many bytes as the column's depth takes,
#   a negative one as two's complement over them (a value beyond the depth
#   is written as it is given, for a damaged palette)
#   ENUMCS: 12 CMYK, 14 CIELab, 16 sRGB, 17 grey, 18 sYCC, 24 e-YCC; CIELab
#   may be followed by its parameters, 14/RL,OL,RA,OA,RB,OB,IL (IL the
#   illuminant's letters, D65), where without them the defaults hold
#   TYPE: 0 colour, 1 opacity, 2 premultiplied opacity; ASSOCIATION: 0 the
#   whole image, n the colour n
use strict;
use warnings;

my @given = ('', '', '', '');
my $palette = '';
while (@ARGV && $ARGV[0] =~ /^--(ihdr|pclr)=(.*)$/) {
    if ($1 eq 'ihdr') {
        @given = split(/,/, $2, -1);
        die "--ihdr=WIDTH,HEIGHT,NC,BPC\n" unless @given == 4;
    } else {
        $palette = $2;
    }
    shift @ARGV;
}
my ($in, $out, $enumcs, @channels) = @ARGV;
defined $enumcs or die "usage: $0 CODESTREAM OUT.jp2 ENUMCS [CHANNEL:TYPE:ASSOCIATION...]\n";
open(my $fh, '<:raw', $in) or die "$in: $!\n";
my $cs = do { local $/; <$fh> };
close $fh;
# The size marker: FF4F FF51, its length, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz,
# four tile fields, Csiz, then Ssiz, XRsiz, YRsiz for each component.
die "$in: no code stream\n" unless substr($cs, 0, 4) eq "\xFF\x4F\xFF\x51";
my ($xsiz, $ysiz, $xo, $yo) = unpack("N4", substr($cs, 8, 16));
my $csiz = unpack("n", substr($cs, 40, 2));
my @ssiz = map { ord(substr($cs, 42 + 3 * $_, 1)) } 0 .. $csiz - 1;
my $bpc = (grep { $_ != $ssiz[0] } @ssiz) ? 255 : $ssiz[0];

sub box { my ($type, $body) = @_; return pack("N", 8 + length($body)) . $type . $body; }

my @fields = ($xsiz - $xo, $ysiz - $yo, $csiz, $bpc);
$fields[$_] = $given[$_] for grep { $given[$_] ne '' } 0 .. 3;
my $ihdr = box('ihdr', pack("NNnCCCC", $fields[1], $fields[0], $fields[2], $fields[3], 7, 0, 0));
my ($number, $lab) = split(m{/}, $enumcs);
my $colr = pack("CCCN", 1, 0, 0, $number);
if (defined $lab) {
    my @p = split(/,/, $lab);
    die "CIELab parameters: RL,OL,RA,OA,RB,OB,IL\n" unless @p == 7;
    $colr .= pack("N6", @p[0 .. 5]) . pack("a4", "\0" . $p[6]);
}
$colr = box('colr', $colr);
my $pclr = '';
if ($palette ne '') {
    my ($depths, $entries) = split(m{/}, $palette, 2);
    my @columns = map { /^(s?)(\d+)$/ or die "--pclr: bad depth $_\n"; [$1 ? 1 : 0, $2] } split(/,/, $depths);
    my @rows = map { [split(/,/, $_)] } split(/;/, $entries);
    my $body = pack("nC", scalar @rows, scalar @columns) . join('', map { chr(($_->[0] << 7) | ($_->[1] - 1)) } @columns);
    for my $row (@rows) {
        die "--pclr: an entry of " . scalar(@$row) . " values for " . scalar(@columns) . " columns\n"
            unless @$row == @columns;
        for my $k (0 .. $#columns) {
            my $bytes = int(($columns[$k][1] + 7) / 8);
            my $v = $row->[$k];
            $v += 2 ** (8 * $bytes) if $v < 0;
            $body .= join('', map { chr(($v >> (8 * $_)) & 0xFF) } reverse 0 .. $bytes - 1);
        }
    }
    $pclr = box('pclr', $body) . box('cmap', join('', map { pack("nCC", 0, 1, $_) } 0 .. $#columns));
}
my $cdef = '';
if (@channels) {
    $cdef = box('cdef', pack("n", scalar @channels) . join('', map { pack("n3", split(/:/, $_)) } @channels));
}
open(my $o, '>:raw', $out) or die "$out: $!\n";
print $o box('jP  ', "\x0D\x0A\x87\x0A"), box('ftyp', 'jp2 ' . pack("N", 0) . 'jp2 '),
    box('jp2h', $ihdr . $colr . $pclr . $cdef), box('jp2c', $cs);
close $o;
