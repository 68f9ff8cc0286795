#!/usr/bin/env bash
# Runs a command in the tests' own environment (tests/test-env.sh: a private home and runtime
# folder, no bus, no display, C.UTF-8) and removes the private folders afterwards. The unit tests
# run through it; tests/x11/with-xvfb.sh sets the same environment and adds an X server.
#
#   with-test-env.sh COMMAND [ARGS...]
set -u

workdir="$(mktemp -d "${TMPDIR:-/tmp}/qv-test.XXXXXX")"
trap 'rm -rf "$workdir"' EXIT
trap 'exit 130' INT TERM
# shellcheck source=tests/test-env.sh
. "$(dirname "$(readlink -f "$0")")/test-env.sh"
qv_test_env "$workdir"
"$@"
exit $?
