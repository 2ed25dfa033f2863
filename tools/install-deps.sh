#!/usr/bin/env bash
# Installs what building and testing Quorvel needs on a Debian machine.
# Quick when everything is there already: apt is asked only for what is missing.
# Usage: bash tools/install-deps.sh [--fuzz] [--cluster] [--python]
#   --fuzz     adds clang for the fuzz targets
#   --cluster  adds Slurm, munge and GNU parallel for tests/cluster/slurm-test.sh
#   --python   adds what installing the Python module with pip needs (venv, pip,
#              setuptools, wheel); building and testing it is in the main list
set -euo pipefail

packages=(g++ cmake make libgtest-dev libbenchmark-dev
  # the scripts of bench/
  time hyperfine
  # exact rationals: the oracle of the geometry tests
  libgmp-dev
  # quorvel-metrics: options, gzip input; its figure drawn by cairo with text set by
  # Pango in DejaVu Sans, and the browser and PDF tools its figure tests open it with
  libcli11-dev zlib1g-dev libcairo2-dev libpango1.0-dev fonts-dejavu-core chromium poppler-utils
  # the R package (r/): R with its headers (compilers and make come from above),
  # its binding and its tests
  r-base-core r-cran-cpp11 r-cran-testthat
  # its help pages, made from the R sources (r/check.sh checks they are current)
  r-cran-roxygen2
  # the Python module, built and tested by the release preset with Debian's /usr/bin/python3
  python3-dev python3-pybind11 python3-numpy python3-pandas python3-pytest
  # the figures of plot_range_metrics in Python and R (optional for users, tested here)
  python3-matplotlib r-cran-ggplot2
  # the R package's vignette (knitr with markdown: no pandoc needed)
  r-cran-knitr r-cran-markdown)
for option in "$@"; do
  case "$option" in
    --fuzz) packages+=(clang-14 libclang-rt-14-dev) ;;
    --cluster) packages+=(slurmctld slurmd slurm-client munge parallel) ;;
    --python) packages+=(python3-venv python3-pip python3-setuptools python3-wheel) ;;
    *) echo "install-deps.sh: unknown option $option (known: --fuzz, --cluster, --python)" >&2; exit 2 ;;
  esac
done

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  # Daemon packages must not start their services (slurmctld, munged):
  # tests start their own. policy-rc.d answering 101 is Debian's way to
  # say so; one already there is left alone.
  policy=/usr/sbin/policy-rc.d
  if [[ ! -e $policy ]]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee "$policy" >/dev/null
    "${sudo_cmd[@]}" chmod 755 "$policy"
    trap '"${sudo_cmd[@]}" rm -f "$policy"' EXIT
  fi
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
