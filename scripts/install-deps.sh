#!/usr/bin/env bash
# Installs every Debian package that building, running and testing need.
# Quick when everything is there already: apt is only asked when a package is missing.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake pkg-config
  # the linker of the sanitized test build
  lld
  # GUI class library, fonts, file types, icons and the desktop's "open"
  qt6-base-dev libgl-dev fonts-liberation fonts-dejavu-core
  # the control pictures (U+2400...) the text view shows for control bytes
  fonts-freefont-ttf
  shared-mime-info adwaita-icon-theme xdg-utils
  # libraries called directly
  zlib1g-dev
  # whole-buffer inflate of small ZIP entries
  libdeflate-dev
  # the character-set detector that judges the code page of archive names
  libuchardet-dev
  # LAME under the MP3 encoder library's stream functions (the WAV to MP3 converter)
  libmp3lame-dev
  # JPEG 2000 under our own jas_* layer
  libopenjp2-7-dev
  zlib1g-dev libtiff-dev libjpeg62-turbo-dev libpng-dev
  # the PDF viewer (Poppler), the media players (Qt Multimedia over GStreamer,
  # with the plugins for MP3, WMA, WMV, MPEG-1, AVI, MIDI and RealMedia) and
  # the print dialog (Qt Print Support comes with qt6-base-dev)
  libpoppler-qt6-dev qt6-multimedia-dev
  # printing a PDF: Poppler's glib binding draws the pages onto cairo's PDF
  # surface, and CUPS takes the result to a printer
  libpoppler-glib-dev libcairo2-dev libcups2-dev
  # the print server and its administration tools: the print tests start a
  # server of their own with a queue that keeps each job's data (the
  # program needs neither to build or run)
  cups-daemon cups-client
  # qpdf's library decrypts encrypted PDF documents for the PDF text tool
  libqpdf-dev
  gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly gstreamer1.0-plugins-bad gstreamer1.0-libav
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-dev
  # a sound server: the sound-server test starts one of its own (a null
  # sink) and stops it, to see that the window never waits for it
  pulseaudio
  # a display for the real window
  xvfb xauth
  # tools that made fixtures and that benchmarks measure against
  netpbm xxd zip unzip p7zip-full fastjar
  # lhasa extracts LZH archives: the peer of the lzh_extract benchmark and the
  # reference of the LHA tests; unar reads the ZOO test archives back
  lhasa unar
  # unrtf reads the document of the rtf_load benchmark
  unrtf
  # rename is the peer of the rename_files benchmark
  rename
  # NTFS and FAT drives through FUSE, whose file systems refuse RENAME_NOREPLACE:
  # the rename tests mount small images of them when they run as root
  ntfs-3g fusefat dosfstools
  # ImageMagick writes the pictures of the decode benchmarks; its HDRI build
  # (convert-im6.q16hdri, not the default convert) keeps the values of
  # floating-point TIFF fixtures outside 0 to 1
  imagemagick imagemagick-6.q16hdri
  # GraphicsMagick, a peer of the public-suite check's pictures (peer-suites.sh)
  graphicsmagick
  # gifsicle and giflib's gifbuild write the GIF fixtures and the animation of
  # the gif_decode benchmark (netpbm's pamtogif and giftopnm and ImageMagick's
  # convert -coalesce the rest and the references); gifsicle also checks the
  # GIFs our writers make
  gifsicle giflib-tools
  # OpenJPEG's tools code and decode the picture of the jp2_decode benchmark
  libopenjp2-tools
  # libtiff, libjpeg-turbo and exiftool tools: TIFF and JPEG fixtures, djpeg as a peer
  libtiff-tools libjpeg-turbo-progs libimage-exiftool-perl
  # pdftotext reads back the text of printed PDF files in tests
  poppler-utils
  # the OLE container's converter of word-processor, spreadsheet and
  # presentation documents (LibreOffice headless, no display needed);
  # python3-uno writes the password-protected office fixtures
  libreoffice-core-nogui libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui
  python3-uno
  # the PDF, sound and video fixtures (pdftoppm of poppler-utils is the pdf_view
  # benchmark's peer)
  qpdf sox lame ffmpeg
  # gio trash, the peer of the shell_trash benchmark; gsettings and the desktop
  # background's schema, through which the image pane sets the wallpaper
  libglib2.0-bin gsettings-desktop-schemas
  # fig2dev writes the EMF fixtures of the image pane's tests
  fig2dev
  # Pillow reads the OS/2 BMP fixture the way its format says, for its reference;
  # NumPy compares the pictures matrix's readings pixel for pixel
  python3-pil python3-numpy
  # xdotool clicks through the real window in manual checks under Xvfb
  xdotool
  # the gzip, compress, TAR and text-archive fixtures and the peers of the
  # gzip_tar benchmark: gzip, compress/uncompress (ncompress), tar, bsdtar
  # (libarchive-tools), uuencode/uudecode (sharutils), uuenview/uudeview
  # (uudeview), mpack/munpack (mpack)
  gzip ncompress tar libarchive-tools sharutils uudeview mpack
  # cabinets are decoded by libmspack, RAR archives by libarchive, both
  # loaded while the program runs: their headers give the entry points'
  # types, and the libraries (libmspack0, libarchive13) come with them
  libmspack-dev libarchive-dev
  # the ARC, cabinet and RAR fixtures and the arc_cab_rar benchmark's peers:
  # arc and nomarch (ARC), gcab and cabextract (cabinets), bsdtar (RAR)
  # (bsdtar's libarchive-tools is listed above)
  arc nomarch gcab cabextract
  # arj writes the ARJ fixtures and is the peer of ARJ extraction's speed check
  arj
  # setfacl and setfattr give the peer matrices' trees the ACLs and extended
  # attributes that tar --acls --xattrs and bsdtar store
  acl attr
  # jlha writes the LHA archives of the names' and the extraction peer
  # matrices; ghostscript draws the PDF matrix's pages glyph by glyph (and
  # its ps2pdf writes some of them)
  jlha-utils ghostscript
  # groff's PDF device (gropdf) writes the manual pages of the PDF matrix,
  # which man finds; groff's PostScript through ps2pdf the manual of the
  # pdf_print benchmark, whose peer is pdftocairo (poppler-utils)
  groff man-db
  # GraphicsMagick is the pictures matrix's second peer of TIFF files and
  # writes some of them
  graphicsmagick
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
