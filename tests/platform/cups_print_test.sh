#!/usr/bin/env bash
# A printed Wiz image reaches a real CUPS queue. The test starts a CUPS
# scheduler of its own (its own configuration folder, a port on the loopback
# address) with one raw queue whose device is a file, builds a small game with
# quillkit whose boot script enters its room and runs print-wiz, plays it in a
# window (SDL's dummy video driver, portrait pages), and checks the file the
# queue stored: a PDF whose page, rendered back with pdftoppm, shows the
# picture centred and as wide as the page. It ends the scheduler it started.
#
# Usage: tests/platform/cups_print_test.sh [BUILD_DIR]
# Exits 77 (skipped) when cupsd, pdftoppm or ImageMagick is missing.
set -uo pipefail

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$source_dir/build}" && pwd)

cupsd=$(command -v cupsd || echo /usr/sbin/cupsd)
for tool in "$cupsd" pdftoppm convert; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is missing (scripts/deps.sh installs cups-daemon, poppler-utils and imagemagick)"
    exit 77
  fi
done
for program in quillmoor quillkit; do
  if [ ! -x "$build/$program" ]; then
    echo "SKIP: $build/$program is not built"
    exit 77
  fi
done

work=$(mktemp -d /tmp/qmcups-XXXXXX)
chmod 755 "$work"
cupsd_pid=""
finish() {
  if [ -n "$cupsd_pid" ]; then
    kill "$cupsd_pid" 2>/dev/null
    wait "$cupsd_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap finish EXIT
# A stopped test ends its scheduler too.
trap 'exit 1' INT TERM HUP
fail() {
  echo "FAIL: $*"
  for log in "$work"/log/error_log; do [ -f "$log" ] && tail -n 40 "$log"; done
  exit 1
}

# --- the scheduler: its own folders, a raw queue storing what it gets in a file ---
mkdir -p "$work/etc/ppd" "$work/spool/tmp" "$work/cache" "$work/run" "$work/log" "$work/out"
# The scheduler's job runs as its own user when started as root: the queue's file is written from there.
chmod 1777 "$work/out" "$work/spool/tmp"
page_file="$work/out/page.pdf"
# The scheduler's programs: the system's, and the queue's one filter, which
# stores the PDF as it came (a raw queue, without any filter, writes nothing
# to a file device).
mkdir -p "$work/serverbin/filter"
for part in backend daemon notifier; do ln -s "/usr/lib/cups/$part" "$work/serverbin/$part"; done
printf '#!/bin/sh\nif [ -n "$6" ]; then exec cat "$6"; else exec cat; fi\n' >"$work/serverbin/filter/qmpdfcopy"
chmod 755 "$work/serverbin/filter/qmpdfcopy"
cat >"$work/etc/ppd/qmtest.ppd" <<'EOF'
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "QMTEST.PPD"
*Manufacturer: "Quillmoor"
*Product: "(Quillmoor test queue)"
*ModelName: "Quillmoor PDF file"
*ShortNickName: "Quillmoor PDF file"
*NickName: "Quillmoor PDF file"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*cupsVersion: 2.4
*cupsFilter: "application/pdf 0 qmpdfcopy"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*DefaultImageableArea: A4
*ImageableArea A4/A4: "0 0 595 842"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
EOF
cat >"$work/etc/cups-files.conf" <<EOF
FileDevice Yes
ServerRoot $work/etc
RequestRoot $work/spool
TempDir $work/spool/tmp
CacheDir $work/cache
StateDir $work/run
ServerBin $work/serverbin
DataDir /usr/share/cups
AccessLog $work/log/access_log
ErrorLog $work/log/error_log
PageLog $work/log/page_log
EOF
cat >"$work/etc/printers.conf" <<EOF
<DefaultPrinter qmtest>
Info Quillmoor test queue
DeviceURI file://$page_file
State Idle
Accepting Yes
Shared No
</DefaultPrinter>
EOF
# A port on the loopback address: the first of a few that the scheduler can take.
port=""
for try in 1 2 3 4 5; do
  candidate=$((20000 + (RANDOM % 20000)))
  cat >"$work/etc/cupsd.conf" <<EOF
Listen 127.0.0.1:$candidate
LogLevel debug
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow from 127.0.0.1
</Location>
EOF
  "$cupsd" -f -c "$work/etc/cupsd.conf" -s "$work/etc/cups-files.conf" >"$work/log/cupsd.out" 2>&1 &
  cupsd_pid=$!
  # Ready when it answers on its port; gone when it could not take the port.
  for _ in $(seq 1 50); do
    kill -0 "$cupsd_pid" 2>/dev/null || break
    if (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
      port=$candidate
      break
    fi
    sleep 0.1
  done
  [ -n "$port" ] && break
  kill "$cupsd_pid" 2>/dev/null
  wait "$cupsd_pid" 2>/dev/null
  cupsd_pid=""
done
if [ -z "$port" ]; then
  cat "$work/log/cupsd.out"
  fail "the CUPS scheduler did not start"
fi
export CUPS_SERVER="127.0.0.1:$port"

# --- the game: the hall's picture as its room, the sample's painting as Wiz image 1 ---
mkdir -p "$work/game" "$work/run_folder"
cp "$source_dir/tests/games/hall/rooms/hall.png" "$source_dir/tests/games/hall/images/painting.png" "$work/game/"
cat >"$work/game/game.toml" <<'EOF'
[[rooms]]
number = 1
name = "hall"
picture = "hall.png"

[[scripts]]
number = 1
room = 1
source = "boot.asm"

[[images]]
number = 1
room = 1
wiz = "painting.png"
EOF
cat >"$work/game/boot.asm" <<'EOF'
    push-byte 1
    load-room
    push-byte 1
    print-wiz
    end-script
EOF
"$build/quillkit" pack "$work/game" "$work/run_folder/GAME" >"$work/pack.txt" 2>&1 || {
  cat "$work/pack.txt"
  fail "the game did not pack"
}
printf '[MyComputer]\nPrintOrientation=1\n' >"$work/run_folder/k.ini"

# --- played in a window that no one sees: the page goes to the default queue ---
(cd "$work/run_folder" && HOME="$work/run_folder" XDG_RUNTIME_DIR="$work/run_folder" SDL_VIDEODRIVER=dummy \
  SDL_AUDIODRIVER=dummy "$build/quillmoor" --frames 5 --game GAME.KZ0 --ini k.ini) >"$work/play.txt" 2>&1 || {
  cat "$work/play.txt"
  fail "the game's run failed"
}
# The queue writes the file once the job has run through it.
for _ in $(seq 1 300); do
  [ -s "$page_file" ] && tail -c 64 "$page_file" | grep -q '%%EOF' && break
  sleep 0.1
done
[ -s "$page_file" ] || fail "the queue stored no page"
head -c 5 "$page_file" | grep -q '%PDF-' || fail "the queue's file is not a PDF"

# --- the page rendered back: the picture is as wide as the page, centred down it ---
pdftoppm -r 72 -singlefile "$page_file" "$work/page" || fail "pdftoppm could not render the page"
read -r page_w page_h <<<"$(convert "$work/page.ppm" -format '%w %h' info:)"
# The bounding box of what is not white: WIDTHxHEIGHT+LEFT+TOP.
box=$(convert "$work/page.ppm" -fuzz 2% -format '%@' info:)
if ! [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]]; then fail "no picture on the page ($box)"; fi
w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} left=${BASH_REMATCH[3]} top=${BASH_REMATCH[4]}
echo "page ${page_w}x${page_h}, picture ${w}x${h} at ($left, $top)"
within() { local d=$(($1 - $2)); [ "${d#-}" -le "$3" ]; }
within "$w" "$page_w" 1 || fail "the picture is $w pixels wide on a page of $page_w"
within "$left" 0 1 || fail "the picture starts at x $left"
# 80 by 60 pixels keep their shape: three quarters of the page width high.
within "$h" $((page_w * 3 / 4)) 2 || fail "the picture is $h pixels high, not 3/4 of $page_w"
bottom_margin=$((page_h - top - h))
within "$top" "$bottom_margin" 2 || fail "the picture is not centred: $top above it, $bottom_margin below"
echo "PASS"
