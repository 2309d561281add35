#!/usr/bin/env bash
# Vault figures: key-derivation time (median) and snapshot save time. Builds the bench program
# in the given build directory (default: build) and runs it; arguments go to vault-bench.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${VELMORA_BUILD_DIR:-build}
cmake --build "$BUILD_DIR" --target vault-bench >/dev/null
exec "$BUILD_DIR/bin/vault-bench" "$@"
