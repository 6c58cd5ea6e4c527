#!/usr/bin/env bash
# The real window shows the same picture as a headless run. Under Xvfb:
#  - qmvideowindow draws a known picture through the video layer (zoom 1,
#    zoom 2, smoothing on); the window's pixels, grabbed from the X display,
#    must equal the headless screenshot (scaled by the zoom);
#  - quillmoor plays the sample game (its hall, entered by its boot script,
#    with the door opened) in a framed window at zoom 1 (style 3) and full
#    screen (style 1, a borderless window over the desktop): the window at
#    frame 150, and the full screen (the picture three times as large on the
#    1920x1440 screen), must equal the headless --screenshot of frame 150;
#  - the pointer over the window shows the game's own cursor, in colour;
#  - a click made with xdotool on the lamp walks the keeper to it and lights it;
#  - a pad (SDL's virtual pad) moves the pointer, jumps it to a hotspot and
#    shows the marks with their names in the window, as a headless run does;
#  - a close request asks the quit question once, in the game's window:
#    Escape answers No, Return Yes;
#  - the boxes in the window (their pictures kept in BUILD_DIR/xvfb-boxes/):
#    P shows the pause box, centred across the window; its Options..., the
#    window check box and OK switch the full screen to a framed window; P
#    again closes the pause box; N shows the input box, and the name typed
#    into it (over a full box, selected) reaches the game's script;
#  - a second copy of the game shows a box, and the running game comes to the
#    front; left unanswered, the box closes itself and the copy ends; the
#    play-test notice of diedie.die at start-up closes itself too;
#  - under openbox (skipped without it): Shift+F5 to full screen fills the
#    screen with the picture, Alt+F4 asks once, a second copy's box opens
#    above the full screen, F11 goes back to the framed window, which the
#    player sizes: the picture fits it;
#  - a game that names itself titles the window with its name (the window's
#    class stays Quillmoor);
#  - a play recorded in the window (--record) replays headless to the same
#    variables and picture;
#  - the inspector's panels (--inspect) over the window leave the game's
#    screenshot as its headless replay's, and F12 hides them (the window's
#    picture is kept in BUILD_DIR/xvfb-boxes/inspector.png).
#  - live reload (--watch): the hall's picture changed in the game's sources
#    shows in the window within seconds, where the game was; a broken
#    manifest leaves the game running with quillkit's error shown over the
#    window (kept in BUILD_DIR/xvfb-boxes/reload-error.png), until the
#    manifest is mended; a script that stops the game with an error leaves
#    the window up with the error over it, and mended, the game goes on
#    where it was.
#  - on a 1280x800 screen: full screen shows the picture at 1067x800 (the
#    largest fit, the whole scale of 1 filling too little of it), sharp, and a
#    click lands where the picture shows it; the game (its frames and its
#    clock) stands still while another window has the focus, and goes on
#    when it comes back (and runs on with PauseWhenInactive=0); a recorded
#    run leaves the time without the focus out; the framed window sized by
#    the player fits the picture to it, F11 and Alt+Return switch full screen
#    and back, and the window's size is kept in the settings.
# With --idle-cpu it also reports the processor share of quillmoor idling at
# 60 frames a second in the window, over 10 seconds (a report, not a check).
#
# Usage: tests/platform/xvfb_test.sh [BUILD_DIR] [--idle-cpu] [--part=N]
# --part=1 runs the picture, full screen and click checks, 2 the quit, pause
# and input boxes, 3 the second copy and the window manager, 4 the author's
# workbench (recording, inspector), 5 live reload, 6 the 1280x800 screen
# (each on its own X server, so that the test command runs them side by
# side); without it, each part in turn.
# Exits 77 (skipped) when Xvfb or the X tools are missing.
set -uo pipefail

# No sound card under Xvfb: SDL's dummy driver plays the game's sound into nothing.
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=""
idle_cpu=0
inside=0
part=""
for a in "$@"; do
  case "$a" in
    --idle-cpu) idle_cpu=1 ;;
    --inside) inside=1 ;;
    --part=*) part=${a#--part=} ;;
    *) build=$a ;;
  esac
done
build=$(cd "${build:-$source_dir/build}" && pwd)

if [ "$inside" = 0 ]; then
  for tool in xvfb-run xwd xwininfo xdotool xlogo convert compare identify; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIP: $tool is missing (scripts/deps.sh installs xvfb, x11-apps, x11-utils, xdotool and imagemagick)"
      exit 77
    fi
  done
  for program in quillmoor quillkit qmvideowindow; do
    if [ ! -x "$build/$program" ]; then
      echo "SKIP: $build/$program is not built"
      exit 77
    fi
  done
  if [ -z "$part" ]; then
    status=0
    for p in 1 2 3 4 5 6; do
      flags=("$build" --part="$p")
      [ "$idle_cpu" = 1 ] && flags+=(--idle-cpu)
      "$0" "${flags[@]}"
      rc=$?
      [ "$rc" = 0 ] || [ "$rc" = 77 ] || status=1
    done
    exit "$status"
  fi
  args=("$build" --inside --part="$part")
  [ "$idle_cpu" = 1 ] && args+=(--idle-cpu)
  # A screen large enough for the zoom-2 window wherever it is placed (part
  # 6: a laptop's, on which the picture does not fit twice); the parts look
  # for free display numbers from different places.
  screen=1920x1440
  [ "$part" = 6 ] && screen=1280x800
  exec xvfb-run -a -n $((90 + 10 * part)) -s "-screen 0 ${screen}x24 -nolisten tcp" "$0" "${args[@]}"
fi

work=$(mktemp -d /tmp/qmxvfb-XXXXXX)
pids=()
pid=""
# True when the section of part $1 is to run.
in_part() { [ -z "$part" ] || [ "$part" = "$1" ]; }
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
passed=0
failed=0
ok() { echo "ok: $1"; passed=$((passed + 1)); }
bad() { echo "FAILED: $1"; failed=$((failed + 1)); }

# Waits until a file exists (or a line appears in it), 30 s at most.
wait_for() {
  local file=$1 text=${2:-}
  for _ in $(seq 300); do
    if [ -z "$text" ] && [ -s "$file" ]; then return 0; fi
    if [ -n "$text" ] && grep -q "$text" "$file" 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  return 1
}

# The window titled Quillmoor, once it is $2 by $3 pixels (the size is set
# after the window is made), grabbed from the X display into $1.
grab_window() {
  for _ in $(seq 100); do
    if xwd -name Quillmoor -silent 2>/dev/null | convert xwd:- "$1" 2>/dev/null &&
      [ "$(identify -format '%wx%h' "$1")" = "$2x$3" ]; then
      sleep 0.5  # the window draws itself again after the change of size
      xwd -name Quillmoor -silent | convert xwd:- "$1"
      return
    fi
    sleep 0.1
  done
  return 1
}

# The same picture with the keeper's cel blacked out: he blinks and talks on
# his own time, so a grab taken a few frames after a screenshot may catch
# another step of his animation (his feet are at 256, 450; his cels 32 x 80).
without_keeper() {
  convert "$1" -fill black -draw "rectangle 236,366 276,454" "$2"
}

# The rectangle (WxH+X+Y) of what is not black in picture $1: the picture on
# its bars (a black border first, so that a picture's own edge of one colour
# is not cut off as a border).
shown_rect() {
  convert "$1" -bordercolor black -border 1 -trim -format '%w %h %X %Y' info:- 2>/dev/null |
    awk '{printf "%dx%d+%d+%d", $1, $2, $3 - 1, $4 - 1}'
}

# Prints the number of pixels that differ between two pictures of one size ("size" when the sizes differ).
differing() {
  local a b
  a=$(identify -format '%wx%h' "$1") b=$(identify -format '%wx%h' "$2")
  [ "$a" = "$b" ] || { echo "size $a vs $b"; return; }
  compare -metric AE "$1" "$2" null: 2>&1
}

if in_part 1; then
# --- the video layer's picture ---
window_check() {
  local zoom=$1 smooth=$2 name="picture at zoom $1${2:+ with smoothing}"
  local dir="$work/window-$zoom$smooth"
  mkdir -p "$dir"
  local flags=(--zoom "$zoom")
  [ -n "$smooth" ] && flags+=(--smooth)
  "$build/qmvideowindow" --headless "${flags[@]}" --ini "$dir/h.ini" --screenshot "$dir/headless.png" >/dev/null ||
    { bad "$name: headless run"; return; }
  "$build/qmvideowindow" "${flags[@]}" --ini "$dir/w.ini" --screenshot "$dir/window.png" --hold 60 \
    >"$dir/out.txt" 2>"$dir/err.txt" &
  local pid=$!
  pids+=("$pid")
  if ! wait_for "$dir/out.txt" shown; then
    bad "$name: the window never showed ($(cat "$dir/err.txt"))"
    return
  fi
  grab_window "$dir/grab.png" $((640 * zoom)) $((480 * zoom)) || { bad "$name: no window to grab"; return; }
  kill "$pid" 2>/dev/null
  convert "$dir/headless.png" -scale "$((zoom * 100))%" "$dir/expected.png"
  local d
  d=$(differing "$dir/grab.png" "$dir/expected.png")
  [ "$d" = 0 ] && ok "$name: the window shows the headless picture" ||
    bad "$name: the window differs from the headless picture ($d pixels)"
  d=$(differing "$dir/window.png" "$dir/headless.png")
  [ "$d" = 0 ] && ok "$name: the window's own screenshot equals the headless one" ||
    bad "$name: the screenshots differ ($d pixels)"
}

window_check 1 ""
window_check 2 ""
window_check 1 1

fi

# --- the program on the sample game ---
# Its boot script enters the hall at sixty frames a second; by frame 150 the
# door is open and the lamp lit, and nothing more changes.
"$build/quillkit" pack "$source_dir/tests/games/hall" "$work/GAME" >"$work/pack.txt" 2>&1 ||
  bad "packing the sample: $(cat "$work/pack.txt")"
# Becomes quillmoor in $work with HOME and the XDG folders inside it: call it in a subshell or in the background.
run() {
  cd "$work" && HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work" \
    exec "$build/quillmoor" --game GAME.KZ0 --ini k.ini "$@"
}
printf '[GAME]\nMainWindowStyle=3\nMainWindowZoom=1\n' >"$work/k.ini"
if in_part 1; then
(run --headless --frames 150 --screenshot 150:headless.png >"$work/h.txt" 2>&1) || bad "headless run: $(cat "$work/h.txt")"
without_keeper "$work/headless.png" "$work/headless-still.png"
run --screenshot 150:window.png >"$work/w.txt" 2>&1 &
pid=$!
pids+=("$pid")
if wait_for "$work/window.png"; then
  if grab_window "$work/grab.png" 640 480; then
    without_keeper "$work/grab.png" "$work/grab-still.png"
    d=$(differing "$work/grab-still.png" "$work/headless-still.png")
    [ "$d" = 0 ] && ok "quillmoor: the window at frame 150 shows the hall as the headless run does (but for the keeper's animation)" ||
      bad "quillmoor: the window differs from the headless picture ($d pixels)"
  else
    bad "quillmoor: no window to grab"
  fi
  # The keeper's animation runs on the clock, which a late frame of the
  # window (a busy machine) moves on further than the headless run's.
  without_keeper "$work/window.png" "$work/window-still.png"
  d=$(differing "$work/window-still.png" "$work/headless-still.png")
  [ "$d" = 0 ] && ok "quillmoor: the window's screenshot of frame 150 equals the headless one (but for the keeper's animation)" ||
    bad "quillmoor: the screenshots of frame 150 differ ($d pixels)"
  # The game's own cursor (the sample's arrow, made in colour) over the window.
  if [ -x "$build/qmcursorgrab" ]; then
    xdotool mousemove --window "$(xdotool search --name '^Quillmoor$' | head -n 1)" 400 300
    sleep 0.5
    if out=$("$build/qmcursorgrab" "$source_dir/tests/games/hall/images/cursor.png" 1 1 2>&1); then
      ok "cursor: the pointer over the window is the game's cursor ($out)"
    else
      bad "cursor: the pointer over the window is not the game's cursor: $out"
    fi
  fi
  if [ "$idle_cpu" = 1 ]; then
    ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
    wakes() { awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$pid/status"; }
    t0=$(ticks) w0=$(wakes) s0=$(date +%s.%N)
    sleep 10
    t1=$(ticks) w1=$(wakes) s1=$(date +%s.%N)
    hz=$(getconf CLK_TCK)
    echo "idle: quillmoor used $(awk -v t=$((t1 - t0)) -v hz="$hz" -v s0="$s0" -v s1="$s1" -v w=$((w1 - w0)) \
      'BEGIN { printf "%.2f%% of one processor (%d ticks of %d Hz over %.1f s; it slept and woke %.0f times a second)", 100 * t / hz / (s1 - s0), t, hz, s1 - s0, w / (s1 - s0) }')"
  fi
else
  bad "quillmoor: frame 150 never came ($(cat "$work/w.txt"))"
fi

fi

if in_part 1; then
# --- full screen (style 1): a borderless window over the whole desktop, the
# picture centred in it, on a bare display that no window manager serves ---
kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
printf '[GAME]\nMainWindowStyle=1\nMainWindowZoom=1\n' >"$work/k.ini"
rm -f "$work/window.png"
run --screenshot 150:window.png >"$work/f.txt" 2>&1 &
pid=$!
pids+=("$pid")
if wait_for "$work/window.png"; then
  sleep 0.5
  geometry=$(xwininfo -name Quillmoor 2>/dev/null | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width/ {w=$2} /Height/ {h=$2} END {print x","y","w","h}')
  [ "$geometry" = "0,0,1920,1440" ] && ok "full screen: the window covers the desktop" ||
    bad "full screen: the window is at x,y,w,h $geometry, not 0,0,1920,1440"
  # Three times as large fills the screen: each pixel of the picture a sharp block of 3x3.
  xwd -root -silent | convert xwd:- "$work/full.png"
  convert "$work/headless.png" -sample 300% "$work/headless-3.png"
  convert "$work/full.png" -fill black -draw "rectangle 708,1098 830,1364" "$work/full-still.png"
  convert "$work/headless-3.png" -fill black -draw "rectangle 708,1098 830,1364" "$work/headless-3-still.png"
  d=$(differing "$work/full-still.png" "$work/headless-3-still.png")
  [ "$d" = 0 ] && ok "full screen: the hall fills the screen, each of its pixels a block of 3x3, as the headless run shows it" ||
    bad "full screen: the screen differs from the headless picture scaled three times ($d pixels)"
  kill "$pid" 2>/dev/null
else
  bad "full screen: frame 150 never came ($(cat "$work/f.txt"))"
fi

fi

if in_part 1; then
# --- a player's click, as real X input: a click on the lamp walks the keeper
# to it and lights it (the lamp's code leaves its state, 2, in global 111) ---
kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
printf '[GAME]\nMainWindowStyle=3\nMainWindowZoom=1\n' >"$work/k.ini"
rm -f "$work/window.png" "$work/vars.txt"
run --frames 600 --screenshot 100:window.png --dump-vars vars.txt >"$work/c.txt" 2>&1 &
pid=$!
pids+=("$pid")
if wait_for "$work/window.png"; then
  window=$(xdotool search --name '^Quillmoor$' | head -n 1)
  xdotool mousemove --window "$window" 560 250 click 1
  wait "$pid"
  lamp=$(awk '$1 == 111 {print $2}' "$work/vars.txt" 2>/dev/null)
  [ "$lamp" = 2 ] && ok "input: a click on the lamp in the window walks the keeper there and lights it" ||
    bad "input: after the click the lamp's state is '${lamp:-none}', not 2 ($(cat "$work/c.txt"))"
else
  bad "input: frame 100 never came ($(cat "$work/c.txt"))"
fi

fi

if in_part 1; then
# --- a pad in the window: SDL's virtual pad (QUILLMOOR_VIRTUAL_PAD=1) plays
# the input file's pad lines as a pad plugged in would; the stick moves the
# pointer, the right shoulder jumps it to the next hotspot (the keeper) and Y
# shows the marks with their names, in the window as in a headless run ---
# The pointer starts where the headless run's does, whatever the X pointer did before.
printf '100 move 104 56\n110 pad-axis LeftX 32767\n120 pad-axis LeftX 0\n130 pad-press RightShoulder\n132 pad-release RightShoulder\n140 pad-press Y\n142 pad-release Y\n' \
  >"$work/pad.txt"
printf '[GAME]\nMainWindowStyle=3\nMainWindowZoom=1\n' >"$work/k.ini"
(run --headless --input pad.txt --frames 200 --screenshot 200:pad-headless.png --dump-vars pad-hvars.txt \
  >"$work/ph.txt" 2>&1) || bad "pad: headless run: $(cat "$work/ph.txt")"
(export QUILLMOOR_VIRTUAL_PAD=1; run --input pad.txt --frames 260 --screenshot 200:pad-window.png \
  --dump-vars pad-vars.txt >"$work/p.txt" 2>&1) &
pid=$!
pids+=("$pid")
if wait_for "$work/pad-window.png"; then
  grab_window "$work/pad-grab.png" 640 480 || bad "pad: no window to grab"
  wait "$pid"
  grep -q "no virtual pad" "$work/p.txt" && bad "pad: SDL made no virtual pad: $(cat "$work/p.txt")"
  pointer=$(awk '$1 == 15 || $1 == 16 {printf "%s ", $2}' "$work/pad-vars.txt" 2>/dev/null)
  expected=$(awk '$1 == 15 || $1 == 16 {printf "%s ", $2}' "$work/pad-hvars.txt" 2>/dev/null)
  [ -n "$pointer" ] && [ "$pointer" = "$expected" ] &&
    ok "pad: the virtual pad's stick and shoulder take the pointer where the headless run's pad lines do ($pointer)" ||
    bad "pad: the pointer is at '${pointer:-none}', not '$expected' ($(cat "$work/p.txt"))"
  without_keeper "$work/pad-headless.png" "$work/pad-headless-still.png"
  for shot in pad-grab pad-window; do
    without_keeper "$work/$shot.png" "$work/$shot-still.png"
    d=$(differing "$work/$shot-still.png" "$work/pad-headless-still.png")
    [ "$d" = 0 ] && ok "pad: the marks the pad showed are in the window ($shot) as in the headless run" ||
      bad "pad: $shot differs from the headless picture with the marks ($d pixels)"
  done
  # The lamp's name above it: white letters in a black box.
  white=$(convert "$work/pad-grab.png" -crop 40x14+556+166 +repage -fill black +opaque white -colorspace gray \
    -format '%[fx:round(mean*w*h)]' info:- 2>/dev/null)
  [ "${white:-0}" -gt 20 ] && ok "pad: the lamp's mark shows its name in the window ($white light pixels)" ||
    bad "pad: no name over the lamp's mark in the window (${white:-no} light pixels)"
  cp "$work/pad-grab.png" "$build/xvfb-boxes/pad-marks.png" 2>/dev/null
else
  bad "pad: frame 200 never came ($(cat "$work/p.txt"))"
fi

fi

# --- the quit question, as a window manager's close button or Alt+F4 asks it
# (qmclosewindow sends the same request): one close, one question, drawn in
# the game's window; Escape answers No and the game goes on; Return answers
# Yes and the game ends ---

# The pixels of a box's face (Dear ImGui's light grey, #F0F0F0, which the
# sample's hall never shows) in the game's window.
box_pixels() {
  xwd -name Quillmoor -silent 2>/dev/null |
    convert xwd:- -fill black +opaque '#F0F0F0' -fill white -opaque '#F0F0F0' -format '%[fx:round(mean*w*h)]' info:- 2>/dev/null
}
# Waits until a box of more than $1 pixels shows in the game's window (30 s at most).
wait_in_window_box() {
  local n
  for _ in $(seq "${2:-300}"); do
    n=$(box_pixels)
    [ "${n:-0}" -gt "$1" ] && { sleep 0.3; return 0; }
    sleep 0.1
  done
  return 1
}
# Waits until no box shows in the game's window (30 s at most).
wait_no_box() {
  for _ in $(seq 300); do
    [ "$(box_pixels)" = 0 ] && return 0
    sleep 0.1
  done
  return 1
}
# Keys for the game's window (and the box in it).
keys_to_game() {
  timeout 10 xdotool windowfocus --sync "$(game_window)" 2>/dev/null
  xdotool key --delay 150 "$@"
}
# Keeps the window's picture with a box as $build/xvfb-boxes/$1.png.
keep_box() {
  mkdir -p "$build/xvfb-boxes"
  xwd -name Quillmoor -silent | convert xwd:- "$build/xvfb-boxes/$1.png"
}

# The id of a box of the running game's (a window named Quillmoor other than
# the game's window $1), once it shows on the screen; 30 s at most.
# (SDL names its boxes in UTF-8 only, which xdotool's search does not read.)
wait_box() {
  local id game
  game=$(printf '0x%x' "$1")
  for _ in $(seq 300); do
    for id in $(xwininfo -root -tree 2>/dev/null | awk '$2 == "\"Quillmoor\":" {print $1}'); do
      [ "$id" != "$game" ] && xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable' && { echo "$id"; return 0; }
    done
    sleep 0.1
  done
  return 1
}
# Presses a key in a box, as the player does with the box in front.
press_in_box() {
  timeout 10 xdotool windowfocus --sync "$1" 2>/dev/null
  xdotool key "$2"
}
# Waits until a process has ended (30 s at most); its exit status in $status ("running" if it has not ended).
ended() {
  status=running
  for _ in $(seq 300); do
    kill -0 "$1" 2>/dev/null || { wait "$1"; status=$?; return 0; }
    sleep 0.1
  done
}
# The game's window: the first window named Quillmoor.
game_window() { xdotool search --name '^Quillmoor$' 2>/dev/null | head -n 1; }

if in_part 2; then
kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
printf '[GAME]\nMainWindowStyle=3\nMainWindowZoom=1\n' >"$work/k.ini"
if [ ! -x "$build/qmclosewindow" ]; then
  echo "SKIP: the quit question ($build/qmclosewindow is not built)"
else
  rm -f "$work/q100.png" "$work/q300.png"
  run --screenshot 100:q100.png --screenshot 300:q300.png >"$work/q.txt" 2>&1 &
  pid=$!
  pids+=("$pid")
  if wait_for "$work/q100.png"; then
    window=$(game_window)
    "$build/qmclosewindow" "$window"
    if wait_in_window_box 1000; then
      keep_box quit
      keys_to_game Escape
      if wait_for "$work/q300.png"; then
        ok "quit: a close asks once, in the window, and Escape answers No: the game goes on"
      else
        bad "quit: after Escape in the question the game did not go on (a box shows: $(box_pixels) pixels)"
      fi
      "$build/qmclosewindow" "$window"
      if wait_in_window_box 1000; then
        keys_to_game Return
        ended "$pid"
        [ "$status" = 0 ] && ok "quit: Return answers Yes: the game ends with status 0" ||
          bad "quit: after Return in the question the game is '$status', not ended with status 0"
      else
        bad "quit: the second close asked nothing"
      fi
    else
      bad "quit: the close request asked no question ($(cat "$work/q.txt"))"
    fi
  else
    bad "quit: frame 100 never came ($(cat "$work/q.txt"))"
  fi
fi

fi

if in_part 2; then
# --- the pause box (P), over the full screen: a picture of it, centred across
# the window; Tab to Options..., Space: the options box (a picture of it);
# Space checks "Display in Window" and Return (OK) makes the window framed;
# the pause box is back, and Return (Play) lets the game go on ---
kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
printf '[GAME]\nMainWindowStyle=1\nMainWindowZoom=1\n' >"$work/k.ini"
rm -f "$work"/p*.png
run --screenshot 100:p100.png --screenshot 400:p400.png >"$work/p.txt" 2>&1 &
pid=$!
pids+=("$pid")
if wait_for "$work/p100.png"; then
  keys_to_game p
  if wait_in_window_box 1000; then
    keep_box pause
    # The box's face: as wide as the box, its left edge where the box is centred across the window.
    face=$(convert "$build/xvfb-boxes/pause.png" -fill black +opaque '#F0F0F0' -trim -format '%w %X' info:- 2>/dev/null)
    read -r fw fx <<<"$face"
    fx=${fx#+}
    [ -n "$fw" ] && [ $(((1920 - fw) / 2 - fx)) -ge -2 ] && [ $(((1920 - fw) / 2 - fx)) -le 2 ] &&
      ok "pause: P shows the pause box, centred across the window" ||
      bad "pause: the pause box's face is $fw wide at x $fx, not centred across 1920"
    keys_to_game Tab Tab Tab space
    if wait_in_window_box 30000; then
      keep_box options
      keys_to_game space Return
      geometry=""
      for _ in $(seq 100); do
        geometry=$(xwininfo -name Quillmoor 2>/dev/null | awk '/Width/ {w=$2} /Height/ {h=$2} END {print w"x"h}')
        [ "$geometry" = "640x480" ] && break
        sleep 0.1
      done
      [ "$geometry" = "640x480" ] && ok "options: the pause box's Options..., Display in Window and OK make the window framed" ||
        bad "options: after OK the window is $geometry, not 640x480"
      if wait_in_window_box 1000; then
        keys_to_game Return
        wait_for "$work/p400.png" && ok "pause: the pause box is back after the options box, and Play lets the game go on" ||
          bad "pause: after Play the game did not go on"
        # P pauses, and P again plays on.
        keys_to_game p
        if wait_in_window_box 1000; then
          keys_to_game p
          wait_no_box && ok "pause: P again closes the pause box" || bad "pause: P again left the pause box up"
        else
          bad "pause: P showed no pause box after Play"
        fi
      else
        bad "pause: the pause box did not come back after the options box"
      fi
    else
      bad "options: Tab Tab Tab Space in the pause box opened no options box"
    fi
  else
    bad "pause: P showed no pause box ($(cat "$work/p.txt"))"
  fi
else
  bad "pause: frame 100 never came ($(cat "$work/p.txt"))"
fi

fi

if in_part 2; then
# --- the input box (N): the name typed into it reaches the game's script,
# which keeps its length in global 120 and its first character in 121; the
# euro sign, outside the game's code page, is refused as it is typed; a box
# full to its 127 characters, all selected (Ctrl+A), is typed over ---
kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
printf '[GAME]\nMainWindowStyle=3\nMainWindowZoom=1\n' >"$work/k.ini"
rm -f "$work"/n*.png "$work/vars.txt"
run --screenshot 100:n100.png --frames 300 --dump-vars vars.txt >"$work/n.txt" 2>&1 &
pid=$!
pids+=("$pid")
if wait_for "$work/n100.png"; then
  keys_to_game n
  if wait_in_window_box 1000; then
    xdotool type --delay 15 "$(printf 'b%.0s' $(seq 130))"
    sleep 0.3
    xdotool key --delay 100 ctrl+a
    xdotool type --delay 150 "Zo€ë"
    sleep 0.5
    keep_box input
    keys_to_game Return
    ended "$pid"
    length=$(awk '$1 == 120 {print $2}' "$work/vars.txt" 2>/dev/null)
    first=$(awk '$1 == 121 {print $2}' "$work/vars.txt" 2>/dev/null)
    [ "$length" = 3 ] && [ "$first" = 90 ] && ok "input: the name typed over a full input box reaches the script (3 characters from Z, the euro refused)" ||
      bad "input: the script got a name of '${length:-none}' characters starting with '${first:-none}', not 3 from 90 ($(cat "$work/n.txt"))"
  else
    bad "input: N showed no input box ($(cat "$work/n.txt"))"
  fi
else
  bad "input: frame 100 never came ($(cat "$work/n.txt"))"
fi

fi

if in_part 3; then
# --- a second copy of the running game: a box tells the player, and once it
# is answered the running game's window comes to the front ---
kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
rm -f "$work/r100.png"
run --screenshot 100:r100.png >"$work/r.txt" 2>&1 &
pid=$!
pids+=("$pid")
if wait_for "$work/r100.png"; then
  window=$(game_window)
  # Another program's window over the game's, as when the player went elsewhere.
  xlogo -name cover -geometry 1920x1440+0+0 >/dev/null 2>&1 &
  cover=$!
  pids+=("$cover")
  # The game's window lies above the cover when xwininfo lists it first (top first).
  above() {
    xwininfo -root -children | awk -v game="$(printf '0x%x' "$window")" '
      $1 == game { print "game"; exit } /"cover"/ { print "cover"; exit }'
  }
  for _ in $(seq 100); do [ "$(above)" = cover ] && break; sleep 0.1; done
  (run) >"$work/second.txt" 2>&1 &
  second=$!
  pids+=("$second")
  if box=$(wait_box "$window"); then
    ok "second copy: a box tells the player"
    press_in_box "$box" Return
    ended "$second"
    [ "$status" = 0 ] && ok "second copy: it ends with status 0 once the box is answered" ||
      bad "second copy: it is '$status', not ended with status 0"
    for _ in $(seq 100); do [ "$(above)" = game ] && break; sleep 0.1; done
    [ "$(above)" = game ] && ok "second copy: the running game's window comes to the front" ||
      bad "second copy: the running game's window stays behind another"
    kill -0 "$pid" 2>/dev/null && ok "second copy: the running game goes on" || bad "second copy: the running game ended"
  else
    bad "second copy: no box ($(cat "$work/second.txt"))"
  fi
  kill "$cover" 2>/dev/null
  # A copy whose box nobody answers ends by itself all the same.
  started=$(date +%s)
  (run) >"$work/third.txt" 2>&1 &
  third=$!
  pids+=("$third")
  ended "$third"
  [ "$status" = 0 ] && [ $(($(date +%s) - started)) -le 15 ] &&
    ok "second copy: left unanswered, its box closes itself and the copy ends with status 0" ||
    bad "second copy: left unanswered it is '$status' after $(($(date +%s) - started)) s ($(cat "$work/third.txt"))"
else
  bad "second copy: frame 100 never came ($(cat "$work/r.txt"))"
fi
kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null

# --- the play-test exit file at start-up: the notice, shown before the
# game's window exists, closes itself after 5 s and the program ends with 0 ---
touch "$work/diedie.die"
started=$(date +%s)
(run) >"$work/die.txt" 2>&1 &
die=$!
pids+=("$die")
shown=""
# Looked for while the program runs (a loaded machine starts it slowly), 30 s at most.
for _ in $(seq 300); do
  for id in $(xwininfo -root -tree 2>/dev/null | awk '/"Vir Ora Vuz Eri":/ {print $1}'); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable' && shown=$id
  done
  [ -n "$shown" ] && break
  kill -0 "$die" 2>/dev/null || break
  sleep 0.1
done
if [ -n "$shown" ]; then
  ok "play-test: diedie.die at start-up shows the notice"
else
  bad "play-test: diedie.die at start-up showed no notice ($(cat "$work/die.txt"))"
fi
ended "$die"
[ "$status" = 0 ] && [ $(($(date +%s) - started)) -le 15 ] &&
  ok "play-test: the notice at start-up closes itself and the program ends with status 0" ||
  bad "play-test: with diedie.die at start-up the program is '$status' after $(($(date +%s) - started)) s"
rm -f "$work/diedie.die"

fi

if in_part 3; then
# --- under a window manager (openbox, when it is installed): Shift+F5 from
# the framed window to full screen leaves the picture centred on the screen
# (a manager that still counted the frame's title bar would place it higher);
# Alt+F4 in full screen asks the quit question once, and Escape answers No ---
if ! command -v openbox >/dev/null; then
  echo "SKIP: under a window manager (openbox is not installed)"
else
  openbox --sm-disable >"$work/openbox.txt" 2>&1 &
  manager=$!
  pids+=("$manager")
  for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
  printf '[GAME]\nMainWindowStyle=3\nMainWindowZoom=1\n' >"$work/k.ini"
  rm -f "$work"/m*.png
  run --screenshot 100:m100.png --screenshot 600:m600.png --screenshot 1200:m1200.png --screenshot 1800:m1800.png \
    >"$work/m.txt" 2>&1 &
  pid=$!
  pids+=("$pid")
  if wait_for "$work/m100.png"; then
    window=$(game_window)
    timeout 10 xdotool windowactivate --sync "$window" 2>/dev/null
    xdotool key shift+F5
    geometry=""
    for _ in $(seq 100); do
      geometry=$(xwininfo -id "$window" 2>/dev/null | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width/ {w=$2} /Height/ {h=$2} END {print x","y","w","h}')
      [ "$geometry" = "0,0,1920,1440" ] && break
      sleep 0.1
    done
    sleep 0.5  # the window draws itself again after the change of size
    # The hall's picture, whose edges are not black, on the black screen.
    xwd -root -silent | convert xwd:- "$work/wm-full.png"
    placed=$(shown_rect "$work/wm-full.png")
    [ "$geometry" = "0,0,1920,1440" ] && [ "$placed" = "1920x1440+0+0" ] &&
      ok "window manager: Shift+F5 to full screen covers the desktop with the picture, three times as large" ||
      bad "window manager: after Shift+F5 the window is at x,y,w,h $geometry and the picture at $placed, not 1920x1440+0+0"
    # The key goes to the focused window: under load the window manager may
    # not have given it back to the game yet after the change of size, and a
    # key pressed then is lost; pressed again after ten seconds with no box.
    asked=""
    for _ in 1 2 3; do
      timeout 10 xdotool windowactivate --sync "$window" 2>/dev/null
      xdotool key alt+F4
      next=$(for f in 600 1200 1800; do [ -e "$work/m$f.png" ] || { echo "$f"; break; }; done)
      wait_in_window_box 1000 100 && { asked=1; break; }
    done
    if [ -n "$asked" ]; then
      keys_to_game Escape
      if [ -n "$next" ] && wait_for "$work/m$next.png"; then
        ok "window manager: Alt+F4 in full screen asks once, and Escape answers No: the game goes on"
      else
        bad "window manager: after Escape in the question the game did not go on"
      fi
    else
      bad "window manager: Alt+F4 asked no question ($(cat "$work/m.txt"))"
    fi
    # A second copy's box opens in front of the game in full screen, which has the focus.
    timeout 10 xdotool windowactivate --sync "$window" 2>/dev/null
    (run) >"$work/m-second.txt" 2>&1 &
    second=$!
    pids+=("$second")
    if box=$(wait_box "$window"); then
      sleep 0.5
      # Bottom first, as xwininfo writes ids (0x and lower-case hex digits).
      stacking=$(xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null | sed 's/.*# //; s/, /\n/g')
      top=$(printf '%s\n' "$stacking" | tail -n 1)
      [ "$top" = "$box" ] &&
        ok "window manager: a second copy's box opens above the game's full screen" ||
        bad "window manager: the second copy's box $box is not the top window ($top): $(printf '%s ' $stacking)"
      press_in_box "$box" Return
      ended "$second"
    else
      bad "window manager: the second copy showed no box ($(cat "$work/m-second.txt"))"
    fi
    # F11: back to the framed window, which the player sizes through the
    # manager; the picture fits it, centred between bars.
    timeout 10 xdotool windowactivate --sync "$window" 2>/dev/null
    xdotool key F11
    for _ in $(seq 100); do
      geometry=$(xwininfo -id "$window" 2>/dev/null | awk '/Width/ {w=$2} /Height/ {h=$2} END {print w"x"h}')
      [ "$geometry" = "640x480" ] && break
      sleep 0.1
    done
    timeout 10 xdotool windowsize --sync "$window" 1000 700 2>/dev/null
    if [ "$geometry" = "640x480" ] && grab_window "$work/wm-sized.png" 1000 700; then
      placed=$(shown_rect "$work/wm-sized.png")
      [ "$placed" = "933x700+33+0" ] &&
        ok "window manager: F11 goes back to the window, and sized to 1000x700 it shows the picture at 933x700" ||
        bad "window manager: in the window sized to 1000x700 the picture is at $placed, not 933x700+33+0"
    else
      bad "window manager: after F11 the window is $geometry, and it did not take the size 1000x700"
    fi
  else
    bad "window manager: frame 100 never came ($(cat "$work/m.txt"))"
  fi
  kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  kill "$manager" 2>/dev/null && wait "$manager" 2>/dev/null
fi

# --- a game that names itself ([GameOptions] GameName of its .inf): the
# window is titled with its name, and found by the engine's window class ---
cp "$work/GAME.inf" "$work/GAME.inf.kept"
sed -i 's/^\[GameOptions\]/&\nGameName=The Hall of Tests/' "$work/GAME.inf"
rm -f "$work/t100.png"
run --screenshot 100:t100.png >"$work/t.txt" 2>&1 &
pid=$!
pids+=("$pid")
if wait_for "$work/t100.png"; then
  named=$(for id in $(xdotool search --class '^Quillmoor$' 2>/dev/null); do xdotool getwindowname "$id"; done | sort -u)
  [ "$named" = "The Hall of Tests" ] && ok "title: the window is titled with the game's name, its class the engine's" ||
    bad "title: the windows of class Quillmoor are named '$named', not 'The Hall of Tests'"
else
  bad "title: frame 100 never came ($(cat "$work/t.txt"))"
fi
kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
mv "$work/GAME.inf.kept" "$work/GAME.inf"

fi

if in_part 4; then
# --- the author's workbench: a play in the window recorded with --record
# (a click on the lamp made with xdotool) and replayed headless ends in the
# same state: the same variables and the same picture at the last frame ---
printf '[GAME]\nMainWindowStyle=3\nMainWindowZoom=1\n' >"$work/k.ini"
cp "$work/k.ini" "$work/rec.ini"
cp "$work/k.ini" "$work/play.ini"
rm -f "$work/rec100.png"
run --ini rec.ini --record rec.txt --frames 400 --screenshot 100:rec100.png --screenshot 400:rec.png \
  --dump-vars rec-vars.txt >"$work/r.txt" 2>&1 &
pid=$!
pids+=("$pid")
if wait_for "$work/rec100.png"; then
  xdotool mousemove --window "$(game_window)" 560 250 click 1
  wait "$pid"
  (run --headless --ini play.ini --input rec.txt --frames 400 --screenshot 400:play.png --dump-vars play-vars.txt \
    >"$work/p.txt" 2>&1) || bad "recording: the headless replay failed: $(cat "$work/p.txt")"
  lamp=$(awk '$1 == 111 {print $2}' "$work/rec-vars.txt" 2>/dev/null)
  if [ "$lamp" = 2 ] && grep -q ' press left$' "$work/rec.txt" && cmp -s "$work/rec-vars.txt" "$work/play-vars.txt"; then
    ok "recording: the window's play (the lamp lit) replayed headless ends with the same variables"
  else
    bad "recording: lamp '${lamp:-none}', variables $(diff "$work/rec-vars.txt" "$work/play-vars.txt" | tr '\n' ' ') ($(cat "$work/r.txt"); $(cat "$work/rec.txt" | tr '\n' ' '))"
  fi
  d=$(differing "$work/rec.png" "$work/play.png")
  [ "$d" = 0 ] && ok "recording: the replay's picture at frame 400 equals the window's" ||
    bad "recording: the pictures at frame 400 differ ($d pixels)"
else
  bad "recording: frame 100 never came ($(cat "$work/r.txt"))"
fi
kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null

# --- the inspector (--inspect): its panels and the walk boxes over the
# window, while the game's own picture (its screenshot) stays as its replay's;
# F12 hides them again ---
cp "$work/k.ini" "$work/i.ini"
cp "$work/k.ini" "$work/ih.ini"
rm -f "$work/insp.png" "$work/insp900.png"
# A recorded run: its replay shows the same pictures, to the pixel.
run --ini i.ini --inspect --record insp-rec.txt --seed 4 --frames 100000 --screenshot 150:insp.png \
  --screenshot 900:insp900.png >"$work/i.txt" 2>&1 &
pid=$!
pids+=("$pid")
if wait_for "$work/insp.png" && grab_window "$work/insp-grab.png" 640 480; then
  (run --headless --ini ih.ini --frames 150 --input insp-rec.txt --screenshot 150:insp-headless.png \
    >"$work/ih.txt" 2>&1) || bad "inspector: the headless replay failed: $(cat "$work/ih.txt")"
  mkdir -p "$build/xvfb-boxes"
  cp "$work/insp-grab.png" "$build/xvfb-boxes/inspector.png"
  d=$(differing "$work/insp.png" "$work/insp-headless.png")
  [ "$d" = 0 ] && ok "inspector: the game's screenshot under the panels equals its headless replay's" ||
    bad "inspector: the screenshot with the panels up differs from its headless replay's ($d pixels)"
  d=$(differing "$work/insp-grab.png" "$work/insp-headless.png")
  [ "${d:-0}" -gt 20000 ] 2>/dev/null && ok "inspector: the window shows the panels over the picture ($d pixels differ)" ||
    bad "inspector: the window shows no panels ($d pixels differ from the game's picture)"
  # Hidden: the window shows the game's picture alone (a later frame's, the text gone by then).
  keys_to_game F12
  if wait_for "$work/insp900.png" && grab_window "$work/insp-hidden.png" 640 480; then
    without_keeper "$work/insp-hidden.png" "$work/insp-hidden-still.png"
    without_keeper "$work/insp900.png" "$work/insp900-still.png"
    d=$(differing "$work/insp-hidden-still.png" "$work/insp900-still.png")
  else
    d="no frame 900"
  fi
  [ "$d" = 0 ] && ok "inspector: F12 hides the panels, and the window shows the game's picture alone" ||
    bad "inspector: after F12 the window differs from the game's picture ($d pixels)"
else
  bad "inspector: frame 150 never came ($(cat "$work/i.txt"))"
fi
kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
fi

if in_part 5; then
# --- live reload (--watch): the game's sources are a copy of the hall's (tests/games/hall);
# its hall is redrawn with another sky (the hall's own picture script with
# other colours), and the window shows the hall of the new pack where the
# game was. Then a broken manifest: the game goes on, quillkit's error shown
# over the window; mended, the error goes and the game is the new one again ---
printf '[GAME]\nMainWindowStyle=3\nMainWindowZoom=1\n' >"$work/k.ini"
cp -r "$source_dir/tests/games/hall" "$work/src"
# The hall of the new pack, headless, for the picture the window must come to.
mkdir -p "$work/newsrc" && cp -r "$source_dir/tests/games/hall/." "$work/newsrc/"
new_sky() {
  sed -i 's/^SKY = ramp(25, 8, (40, 70, 140), (150, 190, 235))/SKY = ramp(25, 8, (150, 40, 60), (250, 170, 120))/' \
    "$1/make_pictures.py" && python3 "$1/make_pictures.py" >/dev/null
}
new_sky "$work/newsrc"
"$build/quillkit" pack "$work/newsrc" "$work/new/GAME" >"$work/newpack.txt" 2>&1 ||
  bad "live reload: packing the changed hall: $(cat "$work/newpack.txt")"
cp "$work/k.ini" "$work/new.ini"
# (At frame 300 the keeper still speaks; by frame 1200 the hall stands still but for his blinking.)
(run --headless --ini new.ini --game new/GAME.KZ0 --frames 1200 --screenshot 300:new300.png \
  --screenshot 1200:new1200.png >"$work/n.txt" 2>&1) ||
  bad "live reload: the headless run of the changed hall: $(cat "$work/n.txt")"
without_keeper "$work/new300.png" "$work/new300-still.png"
without_keeper "$work/new1200.png" "$work/new1200-still.png"
# The window's picture, grabbed, against $1 (the keeper left out), until they are equal (60 s at most).
window_comes_to() {
  local d=""
  for _ in $(seq 120); do
    if xwd -name Quillmoor -silent 2>/dev/null | convert xwd:- "$work/reload-grab.png" 2>/dev/null; then
      without_keeper "$work/reload-grab.png" "$work/reload-grab-still.png"
      d=$(differing "$work/reload-grab-still.png" "$1")
      [ "$d" = 0 ] && return 0
    fi
    sleep 0.5
  done
  echo "$d"
  return 1
}
shots=()
for f in $(seq 600 300 9000); do shots+=(--screenshot "$f:late$f.png"); done
run --ini k.ini --watch src --seed 3 --screenshot 300:w300.png "${shots[@]}" >"$work/watch.txt" 2>&1 &
pid=$!
pids+=("$pid")
if wait_for "$work/w300.png"; then
  without_keeper "$work/w300.png" "$work/w300-still.png"
  d=$(differing "$work/w300-still.png" "$work/new300-still.png")
  [ "$d" != 0 ] || bad "live reload: the changed sky does not show in the picture (the check would prove nothing)"
  new_sky "$work/src"
  if d=$(window_comes_to "$work/new1200-still.png"); then
    ok "live reload: the hall redrawn in the sources shows in the window, where the game was"
  else
    mkdir -p "$build/xvfb-boxes"
    cp "$work/reload-grab.png" "$build/xvfb-boxes/reload-failed.png" 2>/dev/null
    bad "live reload: the window never showed the new hall ($d pixels differ; $(tr '\n' ' ' <"$work/watch.txt"))"
  fi
  grep -q 'goes on from frame' "$work/watch.txt" || bad "live reload: no replay was reported ($(cat "$work/watch.txt"))"
  # A broken manifest: quillkit's error over the window, and the game goes on.
  cp "$work/src/game.toml" "$work/game.toml.good"
  printf '\n[[rooms]\nname = \n' >>"$work/src/game.toml"
  if wait_for "$work/watch.txt" 'failed; the game goes on'; then
    shown=""
    for _ in $(seq 60); do
      xwd -name Quillmoor -silent 2>/dev/null | convert xwd:- "$work/reload-error.png" 2>/dev/null
      without_keeper "$work/reload-error.png" "$work/reload-error-still.png"
      shown=$(differing "$work/reload-error-still.png" "$work/new1200-still.png")
      [ "${shown:-0}" -gt 5000 ] 2>/dev/null && break
      sleep 0.5
    done
    mkdir -p "$build/xvfb-boxes"
    cp "$work/reload-error.png" "$build/xvfb-boxes/reload-error.png"
    [ "${shown:-0}" -gt 5000 ] 2>/dev/null && ok "live reload: a broken manifest shows quillkit's error over the window ($shown pixels)" ||
      bad "live reload: no error shown over the window ($shown pixels differ from the game's picture)"
    next=$(for f in $(seq 600 300 9000); do [ -e "$work/late$f.png" ] || { echo "$f"; break; }; done)
    if [ -n "$next" ] && wait_for "$work/late$next.png" && kill -0 "$pid" 2>/dev/null; then
      ok "live reload: after the failed pack the game goes on (frame $next came)"
    else
      bad "live reload: after the failed pack the game did not go on ($(tr '\n' ' ' <"$work/watch.txt"))"
    fi
    cp "$work/game.toml.good" "$work/src/game.toml"
    if d=$(window_comes_to "$work/new1200-still.png"); then
      ok "live reload: the mended manifest packs again, and the error is gone from the window"
    else
      bad "live reload: after mending the manifest the window still differs ($d pixels)"
    fi
  else
    bad "live reload: the broken manifest was not reported ($(cat "$work/watch.txt"))"
  fi
  # A change that packs but stops the game as it replays: the error's box, then
  # the window stays with the error over it; mended, the game is back where it was.
  cp "$work/src/scripts/boot.quill" "$work/boot.good"
  printf '\nload_room(250)\n' >>"$work/src/scripts/boot.quill"
  if wait_for "$work/watch.txt" '^Error: ' && wait_in_window_box 1000; then
    keys_to_game Return
    shown=""
    for _ in $(seq 60); do
      xwd -name Quillmoor -silent 2>/dev/null | convert xwd:- "$work/reload-stopped.png" 2>/dev/null
      shown=$(differing "$work/reload-stopped.png" "$work/new1200.png")
      [ "${shown:-0}" -gt 5000 ] 2>/dev/null && [ "$(box_pixels)" = 0 ] && break
      sleep 0.5
    done
    cp "$work/reload-stopped.png" "$build/xvfb-boxes/reload-stopped.png"
    kill -0 "$pid" 2>/dev/null && [ "${shown:-0}" -gt 5000 ] 2>/dev/null &&
      ok "live reload: a game that stops with an error keeps its window, the error shown over it" ||
      bad "live reload: after the error the window is gone or shows nothing ($shown pixels; $(tr '\n' ' ' <"$work/watch.txt"))"
    # Its Dismiss button (the notice's last line, at the bottom left) takes it away.
    gone=""
    for i in $(seq 20); do
      # Clicked again every two seconds: on a busy machine the first click
      # can come before the notice has taken the pointer's move.
      [ $((i % 4)) = 1 ] && xdotool mousemove --window "$(game_window)" 44 454 sleep 0.3 click 1 2>/dev/null
      sleep 0.5
      xwd -name Quillmoor -silent 2>/dev/null | convert xwd:- "$work/reload-dismissed.png" 2>/dev/null
      gone=$(differing "$work/reload-dismissed.png" "$work/reload-stopped.png")
      [ "${gone:-0}" -gt 5000 ] 2>/dev/null && break
    done
    [ "${gone:-0}" -gt 5000 ] 2>/dev/null && kill -0 "$pid" 2>/dev/null &&
      { cp "$work/reload-dismissed.png" "$build/xvfb-boxes/reload-dismissed.png"; ok "live reload: Dismiss takes the notice away, and the program waits on"; } ||
      { cp "$work/reload-dismissed.png" "$build/xvfb-boxes/reload-not-dismissed.png" 2>/dev/null
        bad "live reload: Dismiss left the notice ($gone pixels changed)"; }
    cp "$work/boot.good" "$work/src/scripts/boot.quill"
    if d=$(window_comes_to "$work/new1200-still.png"); then
      ok "live reload: the mended script starts the game again where it was"
    else
      bad "live reload: after mending the script the window still differs ($d pixels; $(tr '\n' ' ' <"$work/watch.txt"))"
    fi
  else
    bad "live reload: the script's error never showed ($(tr '\n' ' ' <"$work/watch.txt"))"
  fi
else
  bad "live reload: frame 300 never came ($(cat "$work/watch.txt"))"
fi
kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
fi

if in_part 6; then
# --- a 1280x800 screen: twice the picture does not fit, and once would fill
# only 60 % of its height; full screen shows it at 1067x800, the largest fit,
# sharp (nearest neighbour: no colour that the picture has not), and a click
# lands where the picture shows it ---
printf '[GAME]\nMainWindowStyle=1\nMainWindowZoom=1\n' >"$work/k.ini"
(run --headless --frames 150 --screenshot 150:h150.png >"$work/h6.txt" 2>&1) || bad "headless run: $(cat "$work/h6.txt")"
# The picture, where its sampled pixels are compared, without the keeper (see without_keeper).
keeper_out() { convert "$1" -fill black -draw "rectangle 236,366 276,454" "$2"; }
# The number of colours in a picture.
colours() { convert "$1" -unique-colors -format '%w' info:- 2>/dev/null; }
rm -f "$work/vars.txt"
run --frames 700 --screenshot 150:f150.png --dump-vars vars.txt >"$work/f6.txt" 2>&1 &
pid=$!
pids+=("$pid")
if wait_for "$work/f150.png"; then
  sleep 0.5
  xwd -root -silent | convert xwd:- "$work/f6-grab.png"
  placed=$(shown_rect "$work/f6-grab.png")
  [ "$placed" = "1067x800+106+0" ] &&
    ok "1280x800: full screen shows the picture at 1067x800 in the middle, 1.67 times as large" ||
    bad "1280x800: full screen shows the picture at $placed, not 1067x800+106+0"
  # Each pixel of the picture, sampled at its middle, is the headless picture's.
  convert "$work/f6-grab.png" -crop 1067x800+106+0 +repage -sample 640x480! "$work/f6-sampled.png"
  keeper_out "$work/f6-sampled.png" "$work/f6-sampled-still.png"
  keeper_out "$work/h150.png" "$work/h150-still.png"
  d=$(differing "$work/f6-sampled-still.png" "$work/h150-still.png")
  n=$(colours "$work/f6-grab.png")
  [ "$d" = 0 ] && [ "${n:-999}" -le 256 ] &&
    ok "1280x800: the picture is the headless one, scaled sharp ($n colours)" ||
    bad "1280x800: the scaled picture differs from the headless one in $d pixels, with $n colours"
  # The lamp at (560, 250) of the picture is at (1040, 417) of the screen.
  xdotool mousemove 1040 417 click 1
  wait "$pid"
  lamp=$(awk '$1 == 111 {print $2}' "$work/vars.txt" 2>/dev/null)
  [ "$lamp" = 2 ] && ok "1280x800: a click on the lamp where the scaled picture shows it lights it" ||
    bad "1280x800: after the click the lamp's state is '${lamp:-none}', not 2 ($(cat "$work/f6.txt"))"
else
  bad "1280x800: frame 150 never came ($(cat "$work/f6.txt"))"
fi
kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null

# --- the focus: while another program's window (a second X client) has it,
# the game stands still, its frames and its clock; it goes on when the
# focus comes back. The clock is the jiffy counter (60 a second) of the run
# against one that kept the focus. ---
printf '[GAME]\nMainWindowStyle=3\nMainWindowZoom=1\n' >"$work/k.ini"
xlogo -name thief -geometry 200x200+1000+500 >/dev/null 2>&1 &
thief_pid=$!
pids+=("$thief_pid")
thief=""
for _ in $(seq 100); do
  thief=$(xdotool search --name '^thief$' 2>/dev/null | head -n 1)
  [ -n "$thief" ] && break
  sleep 0.1
done
# Runs the game for 400 frames; with $1, another window has the focus from
# frame 100 for five seconds. Sets $jiffies, and $held to whether frame 300
# waited for the focus.
focus_run() {
  local name=$1 steal=$2
  shift 2
  rm -f "$work/$name"*.png "$work/$name-vars.txt"
  run --frames 400 --screenshot 100:"$name"100.png --screenshot 300:"$name"300.png --dump-vars "$name-vars.txt" \
    "$@" >"$work/$name.txt" 2>&1 &
  local p=$!
  pids+=("$p")
  held=""
  if ! wait_for "$work/${name}100.png"; then
    bad "focus: frame 100 never came ($(cat "$work/$name.txt"))"
    return
  fi
  timeout 10 xdotool windowfocus --sync "$(game_window)" 2>/dev/null
  if [ -n "$steal" ]; then
    timeout 10 xdotool windowfocus --sync "$thief"
    sleep 5
    [ -e "$work/${name}300.png" ] && held=no || held=yes
    timeout 10 xdotool windowfocus --sync "$(game_window)" 2>/dev/null
  fi
  ended "$p"
  jiffies=$(awk '$1 == 60 {print $2}' "$work/$name-vars.txt" 2>/dev/null)
}
if [ -z "$thief" ]; then
  bad "focus: the second window never showed"
else
  focus_run kept ""
  kept=$jiffies
  focus_run stolen 1
  [ "$held" = yes ] && ok "focus: no frame runs while another window has the focus" ||
    bad "focus: frames ran on while another window had the focus ('$held')"
  [ -n "$kept" ] && [ -n "$jiffies" ] && [ "$jiffies" -lt $((kept + 150)) ] &&
    ok "focus: the game's clock stood still without the focus ($jiffies sixtieths against $kept)" ||
    bad "focus: the game's clock went on without the focus ($jiffies sixtieths against $kept over 400 frames; $(cat "$work/stolen.txt"))"
  # A recorded run's clock (steady, for its replay) leaves that time out too: no frame is late by it.
  focus_run recorded 1 --record rec6.txt
  longest=$(awk '$2 == "late" && $3 > m {m = $3} END {print m + 0}' "$work/rec6.txt" 2>/dev/null)
  [ "$held" = yes ] && [ "${longest:-5000}" -lt 2000 ] &&
    ok "focus: a recorded run stands still too, and no frame of it is late by the time without the focus" ||
    bad "focus: in a recorded run, frames held '$held', the latest frame late by ${longest:-?} ms"
  # PauseWhenInactive=0: the game goes on.
  printf '[GAME]\nMainWindowStyle=3\nMainWindowZoom=1\nPauseWhenInactive=0\n' >"$work/k.ini"
  focus_run running 1
  [ "$held" = no ] && ok "focus: with PauseWhenInactive=0 the game runs on without the focus" ||
    bad "focus: with PauseWhenInactive=0 the game stood still ('$held')"
fi
kill "$thief_pid" 2>/dev/null && wait "$thief_pid" 2>/dev/null

# --- the framed window sized by the player (no window manager: xdotool asks
# the X server itself): the picture fits it, smooth with ScaleFilter=1; F11
# goes to full screen and Alt+Return back to the window at its size; moved,
# the window's place and size are kept for the next run ---
printf '[GAME]\nMainWindowStyle=3\nMainWindowZoom=1\nScaleFilter=1\n' >"$work/k.ini"
rm -f "$work/s100.png"
run --screenshot 100:s100.png >"$work/s6.txt" 2>&1 &
pid=$!
pids+=("$pid")
geometry_of() {
  xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width/ {w=$2} /Height/ {h=$2} END {print x","y","w","h}'
}
# Waits until window $1's geometry is $2 (10 s at most); prints the last one seen.
wait_geometry() {
  local g=""
  for _ in $(seq 100); do
    g=$(geometry_of "$1")
    [ "$g" = "$2" ] && break
    sleep 0.1
  done
  echo "$g"
}
if wait_for "$work/s100.png"; then
  window=$(game_window)
  # Moved first, so that the whole window is on the screen (a grab takes only what is).
  timeout 10 xdotool windowmove --sync "$window" 50 60 2>/dev/null
  timeout 10 xdotool windowsize --sync "$window" 1000 700 2>/dev/null
  if grab_window "$work/s6-grab.png" 1000 700; then
    placed=$(shown_rect "$work/s6-grab.png")
    n=$(colours "$work/s6-grab.png")
    [ "$placed" = "933x700+33+0" ] && [ "${n:-0}" -gt 1000 ] &&
      ok "sized window: the picture fits the window the player made 1000x700, smooth with ScaleFilter=1 ($n colours)" ||
      bad "sized window: the picture is at $placed with $n colours, not 933x700+33+0, smooth"
  else
    bad "sized window: the window did not take the size 1000x700"
  fi
  keys_to_game F11
  g=$(wait_geometry "$window" "0,0,1280,800")
  [ "$g" = "0,0,1280,800" ] && ok "sized window: F11 makes it full screen" ||
    bad "sized window: after F11 the window is at $g"
  keys_to_game alt+Return
  g=$(wait_geometry "$window" "50,60,1000,700")
  [ "$g" = "50,60,1000,700" ] &&
    ok "sized window: Alt+Return makes it a window again, where the player put it and at the size they gave it" ||
    bad "sized window: after Alt+Return the window is at $g, not 50,60,1000,700"
  sleep 0.5
  "$build/qmclosewindow" "$window"
  wait_in_window_box 1000 && keys_to_game Return
  ended "$pid"
  printf -v want 'WindowX=50 WindowY=60 WindowWidth=1000 WindowHeight=700 MainWindowStyle=3'
  kept=$(for k in WindowX WindowY WindowWidth WindowHeight MainWindowStyle; do grep "^$k=" "$work/k.ini"; done | tr '\n' ' ')
  [ "$kept" = "$want " ] && ok "sized window: its place and size are kept in the settings" ||
    bad "sized window: the settings keep '$kept', not '$want'"
  rm -f "$work/s100.png"
  run --screenshot 100:s100.png >"$work/s6b.txt" 2>&1 &
  pid=$!
  pids+=("$pid")
  if wait_for "$work/s100.png"; then
    g=$(wait_geometry "$(game_window)" "50,60,1000,700")
    [ "$g" = "50,60,1000,700" ] && ok "sized window: the next run opens it there, at that size" ||
      bad "sized window: the next run opens it at $g, not 50,60,1000,700"
  else
    bad "sized window: the next run's frame 100 never came ($(cat "$work/s6b.txt"))"
  fi
else
  bad "sized window: frame 100 never came ($(cat "$work/s6.txt"))"
fi
kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
