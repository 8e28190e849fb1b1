#!/usr/bin/env bash
# Installs every system and npm package the project needs, when it is missing.
# Idempotent and non-interactive; run as root (or with sudo available) on Debian 12.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

APT_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libsimdjson-dev libssl-dev libcurl4-openssl-dev libicu-dev libbrotli-dev
  libre2-dev uuid-dev libglib2.0-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev libfontconfig-dev fonts-dejavu-core webkit2gtk-driver
  xvfb xauth x11-utils libx11-dev libxtst-dev imagemagick
  clang libclang-rt-14-dev lld
  nodejs npm
  chromium fonts-noto-cjk fonts-noto-color-emoji
  ripgrep cloc universal-ctags hyperfine
  libmd4c-dev libmd4c-html0-dev libzip-dev libxml2-dev libqpdf-dev libharfbuzz-dev libpng-dev
  fonts-dejavu-core fonts-wqy-microhei epubcheck poppler-utils pandoc
  # The PDF's TrueType faces for Japanese, Korean and Traditional Chinese books.
  fonts-migmix fonts-nanum fonts-arphic-uming
  # Real code for the symbol-extraction accuracy test (C, Rust, Go, Java).
  libxcrypt-source librust-regex-dev librust-itertools-dev librust-serde-dev
  golang-github-google-go-cmp-dev golang-github-pkg-errors-dev golang-github-stretchr-testify-dev
  bsh-src
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    # node/npm may come from elsewhere (e.g. a preinstalled toolchain); accept a working binary.
    case "$p" in
      nodejs) command -v node >/dev/null 2>&1 && continue ;;
      npm) command -v npm >/dev/null 2>&1 && continue ;;
    esac
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm packages of the user interface and of the end-to-end tests.
install_npm() {
  local dir="$1"
  [ -f "$dir/package.json" ] || return 0
  local stamp="$dir/node_modules/.qv-lock-stamp"
  local want
  want="$(sha256sum "$dir/package.json" "$dir/package-lock.json" 2>/dev/null | sha256sum | cut -c1-64)"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then return 0; fi
  echo "setup: npm install in ${dir#$here/}"
  if [ -f "$dir/package-lock.json" ]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  else
    (cd "$dir" && npm install --no-audit --no-fund --loglevel=error)
  fi
  echo "$want" >"$stamp"
}
install_npm "$here/ui"
install_npm "$here/tests/e2e"
install_npm "$here/tests/peers"
