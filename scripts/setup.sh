#!/bin/sh
# Installs the Debian packages one use of the project needs: with apt-get
# when run as root, else it prints the one command to run.
#   scripts/setup.sh show    the build and the show (make run)
#   scripts/setup.sh web     the web page (make web, make serve)
#   scripts/setup.sh dos     the show as DOS programs (make dos)
#   scripts/setup.sh test    the show, the page, the DOS programs, their tests and benchmarks (make test)
set -e
SHOW="g++ cmake make pkg-config libsdl2-dev libx11-dev libxext-dev libpng-dev zlib1g-dev libavcodec-dev libavformat-dev libavutil-dev libchafa-dev"
WEB="g++ cmake make clang-16 lld-16 wasi-libc libc++-16-dev-wasm32 libclang-rt-16-dev-wasm32 binaryen python3"
DOS="g++ cmake make g++-multilib"
TEST="$SHOW $WEB g++-multilib dosbox googletest libgtest-dev libgmock-dev libbenchmark-dev imagemagick ffmpeg xvfb x11-apps xdotool tmux valgrind
  xterm xfonts-base chromium-headless-shell libgl1-mesa-dri libglx-mesa0 universal-ctags"
case "${1:-test}" in
  show) PACKAGES=$SHOW ;;
  web) PACKAGES=$WEB ;;
  dos) PACKAGES=$DOS ;;
  test) PACKAGES=$TEST ;;
  *) echo "usage: scripts/setup.sh show|web|dos|test" >&2; exit 2 ;;
esac
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "Installing:$missing"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
else
  echo "Some packages are missing. Run:" >&2
  echo "  sudo apt-get install -y$missing" >&2
  exit 1
fi
