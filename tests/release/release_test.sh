#!/usr/bin/env bash
# The sample released (quillkit release) once, and each thing made checked
# as Debian's tools, a player and a game site would:
#   - the .deb: lintian finds no error; its desktop entry passes
#     desktop-file-validate and its metainfo `appstreamcli validate --no-net`;
#     unpacked with dpkg -x into a scratch root, its launcher plays the
#     sample's walkthrough headless to its end (the options pass through);
#   - the portable folder: with nothing in the environment but HOME and
#     PATH=/usr/bin:/bin, its AppRun plays the walkthrough; ldd finds every
#     library of its engine but the C library's inside the folder;
#   - the web zip: index.html at its root, titled with the game's name and
#     showing its icon; unpacked, served on the loopback address and played
#     in headless Chromium by tests/web/web_sample_test.py.
# Usage: release_test.sh BUILD_DIR SOURCE_DIR WEB_ENGINE_DIR
# Exit status 77: skipped (a tool missing; a part that can run still runs first).
set -uo pipefail
build=$(cd "${1:?build folder}" && pwd)
src=$(cd "${2:?source folder}" && pwd)
web_engine=${3:?web engine folder}
id=org.quillmoor.KeepersLamp
command=keeperslamp

skipped=()
fail() {
  echo "FAILED: $*"
  exit 1
}
for tool in dpkg-deb dpkg-shlibdeps patchelf strip; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: no $tool"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
arch=$(dpkg --print-architecture)
stem="$id-1.0.0-$arch"

# --- the release, made once ---
web=(--web-engine "$web_engine")
if [ ! -f "$web_engine/quillmoor.js" ] || [ ! -f "$web_engine/quillmoor.wasm" ]; then
  web=(--no-web)
  skipped+=("the web zip (no web engine in $web_engine)")
fi
t0=$SECONDS
"$build/quillkit" release "$src/games/sample" "$work/out" "${web[@]}" -j 2 >"$work/release.log" 2>&1 ||
  fail "quillkit release: $(cat "$work/release.log")"
echo "released in $((SECONDS - t0)) s: $(ls "$work/out" | tr '\n' ' ')"
deb="$work/out/${id}_1.0.0_$arch.deb"
[ -f "$deb" ] || fail "no $deb"

# The walkthrough to its end, with every expectation of it (status 3 when one
# fails), by a program of the release (the options after it pass through:
# the page it prints lands in --print-to's folder, as under quillkit test),
# in a home of its own: the settings are where the engine keeps them, in the
# game's section, as for the game played from a build tree.
walkthrough() {
  local what=$1 isolated=$2
  shift 2
  local home
  home=$(mktemp -d "$work/home-XXXXXX")
  local env=(env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$home")
  [ "$isolated" = isolated ] && env=(env -i HOME="$home" PATH=/usr/bin:/bin)
  (cd "$home" && "${env[@]}" "$@" --headless --frames 4200 --seed 0 --input "$src/games/sample/tests/walkthrough.txt" \
    --print-to "$home/prints" --dump-vars "$home/vars.txt") >"$home/log.txt" 2>&1 || fail "$what: the walkthrough failed: $(tail -20 "$home/log.txt")"
  grep -q . "$home/vars.txt" || fail "$what: the run wrote no variables"
  [ -n "$(ls -A "$home/prints" 2>/dev/null)" ] || fail "$what: the page the walkthrough prints is not in --print-to's folder"
  grep -q '^\[SAMPLE\]' "$home/.config/quillmoor/kzgames.ini" ||
    fail "$what: no [SAMPLE] section in ~/.config/quillmoor/kzgames.ini ($(find "$home" | head -20))"
  echo "$what: the walkthrough played to its end"
}

# --- the package ---
if command -v lintian >/dev/null; then
  lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 ||
    fail "lintian finds errors: $(cat "$work/lintian.txt")"
  echo "lintian: no error ($(grep -c '^[WIP]:' "$work/lintian.txt") warnings and notes)"
else
  skipped+=("lintian (not installed)")
fi
dpkg -x "$deb" "$work/root" || fail "dpkg -x $deb"
for f in "usr/games/$command" "usr/lib/$id/quillmoor" "usr/share/$id/SAMPLE.KZ0" "usr/share/$id/SAMPLE.png" \
  "usr/share/applications/$id.desktop" "usr/share/metainfo/$id.metainfo.xml" "usr/share/$id/screenshots/4.png" \
  "usr/share/icons/hicolor/16x16/apps/$id.png" "usr/share/icons/hicolor/512x512/apps/$id.png" \
  "usr/share/man/man6/$command.6.gz" "usr/share/doc/org.quillmoor.keeperslamp/copyright"; do
  [ -e "$work/root/$f" ] || fail "the package has no /$f"
done
dpkg-deb -f "$deb" Depends | grep -q "libsdl2" || fail "Depends names no SDL: $(dpkg-deb -f "$deb" Depends)"
if command -v desktop-file-validate >/dev/null; then
  out=$(desktop-file-validate "$work/root/usr/share/applications/$id.desktop" 2>&1)
  [ -z "$out" ] || fail "desktop-file-validate: $out"
  echo "desktop-file-validate: clean"
else
  skipped+=("desktop-file-validate (not installed)")
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$work/root/usr/share/metainfo/$id.metainfo.xml" >"$work/appstream.txt" 2>&1 ||
    fail "appstreamcli validate: $(cat "$work/appstream.txt")"
  echo "appstreamcli validate: passed"
else
  skipped+=("appstreamcli (not installed)")
fi
walkthrough "the package's launcher" shared "$work/root/usr/games/$command"

# --- the portable folder ---
dir="$work/out/$stem"
[ -x "$dir/AppRun" ] && [ -f "$dir/$id.desktop" ] && [ -f "$dir/$id.png" ] || fail "the folder lacks AppRun, its entry or its icon"
[ -f "$work/out/$stem.tar.gz" ] || fail "no $stem.tar.gz"
tar -tzf "$work/out/$stem.tar.gz" >"$work/tar.txt" || fail "cannot read $stem.tar.gz"
grep -qx "$stem/AppRun" "$work/tar.txt" || fail "the archive has no $stem/AppRun"
walkthrough "the portable folder" isolated "$dir/AppRun"
libs=0
while read -r name arrow path rest; do
  [ "$arrow" = "=>" ] || continue
  case "$name" in
    libc.so.*|libm.so.*|libmvec.so.*|libpthread.so.*|libdl.so.*|librt.so.*|libresolv.so.*|ld-linux*) continue ;;
  esac
  path=$(readlink -f "$path")
  [ "${path#"$(readlink -f "$dir")/usr/lib/"}" != "$path" ] || fail "ldd finds $name at $path, outside the folder"
  libs=$((libs + 1))
done < <(ldd "$dir/usr/bin/quillmoor")
((libs > 3)) || fail "the engine needs only $libs libraries of the folder?"
echo "ldd: the engine's $libs libraries but the C library's are the folder's"

# --- the web zip ---
zip="$work/out/$id-1.0.0-web.zip"
if [ "${web[0]}" != "--no-web" ]; then
  python3 -m zipfile -e "$zip" "$work/site" || fail "cannot unpack $zip"
  [ -f "$work/site/index.html" ] || fail "the zip has no index.html at its root"
  grep -q "<title>The Keeper&#39;s Lamp</title>\|<title>The Keeper's Lamp</title>" "$work/site/index.html" ||
    fail "the page is not titled with the game's name: $(grep -o '<title>.*</title>' "$work/site/index.html")"
  grep -q 'rel="icon"[^>]*href="game/SAMPLE.png"' "$work/site/index.html" || fail "the page shows no icon"
  [ -f "$work/site/game/SAMPLE.png" ] && [ -f "$work/site/screenshots/1.png" ] || fail "the zip lacks the icon or the screenshots"
  python3 "$src/tests/web/web_sample_test.py" --site "$work/site" --quillkit "$build/quillkit" \
    --engine "$build/quillmoor" --web-engine "$web_engine" --game "$src/games/sample"
  status=$?
  if ((status == 77)); then
    skipped+=("the page in Chromium")
  elif ((status != 0)); then
    fail "the web zip's page did not play the sample"
  fi
fi

if ((${#skipped[@]})); then
  printf 'SKIPPED: %s\n' "${skipped[@]}"
  exit 77
fi
echo "the release passed every check"
