#!/usr/bin/env bash
# Draws every PNG icon of the web folder from web/icons/icon.svg.
# Run it after changing the SVG and commit the results; the build does not
# need it. Needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../web/icons"

render() { rsvg-convert --width "$2" --height "$2" --output "$3" "$1"; }

render icon.svg 32 favicon-32.png
render icon.svg 180 apple-touch-icon.png
render icon.svg 192 icon-192.png
render icon.svg 512 icon-512.png

# The maskable icon fills its whole square and keeps the mark inside the
# central safe zone, so any mask shape the desktop applies leaves it whole.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
inner=$(sed -e '1d' -e '$d' -e '/<title>/d' -e 's/ rx="112"//' icon.svg)
cat > "$work/maskable.svg" <<SVG
<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512" width="512" height="512">
  <rect width="512" height="512" fill="#073F38"/>
  <g transform="translate(76.8 76.8) scale(0.7)">$inner</g>
</svg>
SVG
render "$work/maskable.svg" 512 maskable-512.png
