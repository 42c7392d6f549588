#!/bin/sh
# Installs the Debian packages the build, the show and the tests need: with
# apt-get when run as root, else it prints the one command to run.
set -e
PACKAGES="g++ cmake make pkg-config libsdl2-dev libpng-dev zlib1g-dev googletest libgtest-dev libgmock-dev
  libbenchmark-dev libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
  imagemagick ffmpeg xvfb x11-apps tmux valgrind"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "Installing:$missing"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
else
  echo "Some packages are missing. Run:" >&2
  echo "  sudo apt-get install -y$missing" >&2
  exit 1
fi
