#!/usr/bin/env bash
# Gradescope runs this once, as root, on its Ubuntu image (24.04 or later:
# the build needs cmake 3.25) while it builds the autograder: it installs
# what sinais-check needs, builds sinais from the source shipped beside this
# script in the autograder's zip (sinais/), and installs it into /usr/local,
# where run_autograder finds sinais-check on the PATH.
set -euo pipefail
here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# The build, and what sinais-check runs: the compilers it builds a
# submission with, strace and bubblewrap for its sandbox.
apt-get install -y -qq --no-install-recommends cmake make g++ gcc libc6-dev nlohmann-json3-dev strace bubblewrap

build=$(mktemp -d)
trap 'rm -rf -- "$build"' EXIT
cmake -S "$here/sinais" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build "$build" -j "$(nproc)"
cmake --install "$build" --prefix /usr/local
sinais-check --version
