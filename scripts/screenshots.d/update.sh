#!/usr/bin/env bash
# The update dialog (new version offered, downloading, package-managed install), drawn by its tests
# against the local HTTPS update server. Needs a tree built with the tests.
set -euo pipefail
test=$KESTREL_BUILD/tests/gui/update/tests_gui_update
if [[ ! -x "$test" ]]; then
    echo "update: $test not built (a tree with KESTREL_BUILD_TESTS=ON); skipped"
    exit 0
fi
KESTREL_SCREENSHOTS=$KESTREL_SCREENSHOTS xvfb-run -a "$test" --gtest_filter='UpdateDialogTest.*' >/dev/null
ls "$KESTREL_SCREENSHOTS"/update-*.png
