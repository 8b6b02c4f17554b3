#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need,
# and the German locale that the tests run under.
# Does nothing when they are all present already.
set -euo pipefail
PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache git
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-tools-dev qt6-tools-dev-tools
  qt6-l10n-tools qt6-translations-l10n qt6-gtk-platformtheme
  libcrypto++-dev libexiv2-dev libturbojpeg0-dev libjpeg62-turbo-dev libzip-dev libcurl4-openssl-dev lld
  fonts-material-design-icons-iconfont libgl-dev libxkbcommon-dev
  openssl zip unzip xvfb xauth locales util-linux
)
# (One query for all of them: a query each took seconds of every test run.)
declare -A installed=()
while IFS=$'\t' read -r name status; do
  if [ "$status" = "install ok installed" ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package}\t${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${PACKAGES[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi
# The tests run under a German locale (see scripts/test.sh): generate
# de_DE.UTF-8 where the system lacks it.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "Generating the locale de_DE.UTF-8"
  if grep -q '^# *de_DE\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  else
    echo 'de_DE.UTF-8 UTF-8' >>/etc/locale.gen
  fi
  locale-gen </dev/null
fi
