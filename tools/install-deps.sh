#!/usr/bin/env bash
# Installs what building and testing Quorvel needs on a Debian machine.
# Quick when everything is there already: apt is asked only for what is missing.
# Usage: bash tools/install-deps.sh [--fuzz] [--python]
#   --fuzz    adds clang for the fuzz targets
#   --python  adds what installing the Python module with pip needs (venv, pip,
#             setuptools, wheel); building and testing it is in the main list
set -euo pipefail

packages=(g++ cmake make libgtest-dev libbenchmark-dev time
  # quorvel-metrics: options, gzip input, and the browser its figure test renders in
  libcli11-dev zlib1g-dev chromium fonts-dejavu-core
  # the Python module, built and tested by the release preset with Debian's /usr/bin/python3
  python3-dev python3-pybind11 python3-numpy python3-pandas python3-pytest)
for option in "$@"; do
  case "$option" in
    --fuzz) packages+=(clang-14 libclang-rt-14-dev) ;;
    --python) packages+=(python3-venv python3-pip python3-setuptools python3-wheel) ;;
    *) echo "install-deps.sh: unknown option $option (known: --fuzz, --python)" >&2; exit 2 ;;
  esac
done

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
