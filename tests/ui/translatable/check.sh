#!/usr/bin/env bash
# The check for texts outside qsTr: on its fixtures it reports exactly the places in expected.txt and
# fails, passes on the fixture written the translatable way, and passes on the interface's own QML.
# Usage: check.sh CHECKER FIXTURE_FOLDER SOURCE_FOLDER
set -euo pipefail
checker=$1 fixtures=$2 sources=$3
(
  cd "$fixtures"
  if reported=$("$checker" Flagged.qml); then
    echo "the check passed a file it must fail"
    exit 1
  fi
  diff -u expected.txt <(cut -d: -f1,2 <<<"$reported")
  "$checker" Clean.qml
)
mapfile -t files < <(find "$sources" -name '*.qml' | sort)
"$checker" "${files[@]}"
