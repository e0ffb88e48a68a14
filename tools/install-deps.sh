#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages the build, the tests and the
# programs need and that this machine lacks. Needs root; a no-op when all are there.
set -euo pipefail
packages=(
  # build
  cmake ninja-build g++ clang-14 clang libclang-rt-14-dev ccache pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev libboost-context-dev
  libfreetype-dev libfontconfig-dev libpng-dev libpixman-1-dev libx11-dev
  # fonts for the text tests and the client
  fonts-dejavu-core fonts-liberation
  # real peers and readers that the tests start
  python3 python3-fonttools socat dante-server imagemagick netpbm valgrind
  # the X display tests: a virtual server, input, the clipboard, screenshots
  xvfb xdotool xclip x11-apps x11-xkb-utils
  # the clipboard formats tests: a second clipboard peer
  xsel
  # drags between programs: a GTK 3 window in python is the other program
  python3-gi gir1.2-gtk-3.0
  # the zone data python's zoneinfo reads in the server-time tests
  tzdata
  # giflib (its gifbuild and library) and stb_image: the viewer decoders' peers and anchors
  libgif-dev giflib-tools libstb-dev
  unrtf pandoc libreoffice-writer-nogui
  icu-devtools libsqlite3-dev
  # the word list of the main lexicon; hunspell is the spell engine's peer in tests and benchmarks
  wamerican hunspell hunspell-en-us libhunspell-dev
  # sound: ALSA for playback; sox makes WAVE inputs, python3 reads back what ALSA's file PCM recorded
  libasound2-dev sox
  # printing: cairo writes PDF and PostScript; ghostscript renders them back in tests, and
  # pdftotext reads back the text a printed window holds
  libcairo2-dev ghostscript poppler-utils
  # Dovecot's IMAP: the anchor of the message-reading and the login benchmarks
  dovecot-imapd
  # Postfix: with Dovecot, the anchor of the mail benchmark
  postfix
  # the nightly audit's test runs the server at a later date
  faketime
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" != 0 ]; then
  echo "install-deps: missing packages (run as root to install): ${missing[*]}" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Several builds may install at once: wait for the package lock instead of failing.
apt-get -o DPkg::Lock::Timeout=900 update -qq
apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
