#!/bin/sh
# Regenerates engine/codecs/qxtr/qxtr_lsf_data.cpp from speech that
# espeak-ng makes (fixed voices, rates and texts, so the run repeats).
# Usage: engine/codecs/qxtr/tools/train_lsf.sh BUILD_DIR
set -eu
build=${1:?build directory}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --build "$build" --target qxtr_train_lsf >/dev/null
n=0
for voice in en en-us en+f3 en+m3 de fr es it nl; do
  for speed in 130 170; do
    n=$((n + 1))
    espeak-ng -v "$voice" -s "$speed" -w "$work/s$n.wav" -f "$here/training_text.txt"
    sox -D "$work/s$n.wav" -r 16000 -b 16 -c 1 -e signed-integer -t raw "$work/s$n.raw"
  done
done
"$build/bin/qxtr_train_lsf" "$work"/s*.raw > "$here/../qxtr_lsf_data.cpp"
