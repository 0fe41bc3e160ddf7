#!/usr/bin/env bash
# Installs the Debian packages zelt's build, tests and tools need, when they are missing.
# Run as root (CI and a fresh machine); as another user it only reports what is missing.
set -euo pipefail
packages=(cmake ninja-build g++ make libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
          nlohmann-json3-dev python3 pkg-config faketime libboost-math-dev libeigen3-dev
          python3-numpy python3-pandas python3-scipy python3-pip python3-venv python3-dask
          python3-distributed libcpp-httplib-dev chromium chromium-driver python3-selenium wrk
          clang-format libquantlib0-dev python3-mypy)
packages+=(libreoffice-calc-nogui python3-uno libreoffice-script-provider-python libreoffice-dev)  # calc/
packages+=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing Debian packages (install them as root): ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
