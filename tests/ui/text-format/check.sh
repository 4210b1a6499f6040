#!/usr/bin/env bash
# The label check: on its fixtures it reports exactly the places in expected.txt and fails, passes
# on the fixtures written the safe way, and passes on the interface's own QML.
# Usage: check.sh CHECKER FIXTURE_FOLDER SOURCE_FOLDER
set -euo pipefail
checker=$1 fixtures=$2 sources=$3
(
  cd "$fixtures"
  reported=$("$checker" *.qml | cut -d: -f1,2 || true)
  diff -u <(sort expected.txt) <(sort <<<"$reported")
  if "$checker" Flagged.qml StyledButton.qml Picker.qml >/dev/null; then
    echo "the check passed a file it must fail"
    exit 1
  fi
  "$checker" Clean.qml OwnButton.qml
)
mapfile -t files < <(find "$sources" -name '*.qml' | sort)
"$checker" "${files[@]}"
