#!/usr/bin/env bash
# Checks what a user installs. Builds the .deb (tools/package.sh), then:
#  - validates the desktop entry and the AppStream metadata, alone and as installed, and the
#    systemd user unit of --watch;
#  - checks the package's fields, that its Depends name every package the app needs at run
#    time (each library the binary links, the TLS and X11 plugins, the CA certificates and the
#    run-time group of tools/deps.sh), its Recommends, and its exact file list;
#  - checks the binary's hardening (PIE, BIND_NOW, RELRO, stack protector, _FORTIFY_SOURCE);
#  - unpacks it and runs the unpacked app: --self-test, --version, the window under Xvfb
#    with its WM_CLASS (the desktop entry's StartupWMClass), title and icon, and the window as
#    a Wayland client of a headless weston (screenshot: <build-dir>/wayland-screenshot.png).
# Nothing leaves this machine: the window's shop is a closed port on 127.0.0.1.
# Usage: tools/check-package.sh [build-dir]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build-package}

"$top/tools/deps.sh" --packaging
deb=$("$top/tools/package.sh" "$dir" | tail -n 1)

passed=0
failed=0
pass() { echo "PASS: $*"; passed=$((passed + 1)); }
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
check() { # check <description> <command...>
  local what=$1; shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

work=$(mktemp -d)
xvfb_pid=
app_pid=
weston_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
desktop=$(ls "$dir"/packaging/*.desktop)
id=$(basename "$desktop" .desktop)
metainfo="$dir/packaging/$id.metainfo.xml"
echo "package: $deb (id $id, version $version)"

# The data files, as made by the build.
check "desktop entry is valid" desktop-file-validate "$desktop"
check "AppStream metadata is valid" appstreamcli validate --no-net "$metainfo"

# The package's fields.
field() { dpkg-deb -f "$deb" "$1"; }
check "Package is abholscout" test "$(field Package)" = abholscout
check "Version is the project's $version" test "$(field Version)" = "$version"
check "Maintainer, Section and Description are set" \
  test -n "$(field Maintainer)" -a -n "$(field Section)" -a -n "$(field Description)"
depends=$(field Depends)
echo "Depends: $depends"
# Package names of the Depends line, one a line.
names=$(echo "$depends" | tr ',|' '\n\n' | sed 's/(.*)//; s/[[:space:]]//g' | grep -v '^$')
depends_on() { grep -qx "$1" <<<"$names"; }
for p in $( (echo ca-certificates; "$top/tools/deps.sh" --list runtime) | sort -u); do
  check "Depends names $p" depends_on "$p"
done
recommends=$(field Recommends)
echo "Recommends: $recommends"
for p in $("$top/tools/deps.sh" --list recommended); do
  check "Recommends names $p" grep -qE "(^|, )$p( |,|$)" <<<"$recommends"
done
for pattern in 'libqt6core6' 'libqt6gui6' 'libqt6widgets6' 'libqt6network6' 'libqt6svg6' \
               'libicu[0-9]+'; do
  check "Depends names $pattern" grep -qxE "$pattern" <<<"$names"
done

# Unpacked, the package is what it installs.
root="$work/root"
dpkg-deb -x "$deb" "$root"
exe="$root/usr/bin/abholscout"
# The package that owns a file of this machine (as named, resolved, with or without /usr:
# Debian 12 has merged /lib into /usr/lib, but packages name either).
owner() {
  local path
  for path in "$1" "$(readlink -f "$1")"; do
    for path in "$path" "${path#/usr}" "/usr$path"; do
      dpkg -S "$path" 2>/dev/null | head -n 1 | cut -d: -f1 && return
    done
  done
}
# Each library the binary links directly (its NEEDED entries, where ldd finds them), and the
# files it loads at run time without linking them.
needed_files=$(objdump -p "$exe" | awk '$1 == "NEEDED" { print $2 }' |
               while read -r soname; do
                 ldd "$exe" | awk -v n="$soname" '$1 == n && $3 ~ /^\// { print $3 }'
               done)
plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null ||
          echo /usr/lib/x86_64-linux-gnu/qt6/plugins)
needed_files+=$'\n'"$plugins/tls/libqopensslbackend.so" # HTTPS
needed_files+=$'\n'"$plugins/platforms/libqxcb.so"      # the window on X11
needed_files+=$'\n'"/usr/share/ca-certificates"         # what /etc/ssl/certs is made from
missing=()
for f in $needed_files; do
  package=$(owner "$f")
  if [ -z "$package" ]; then
    missing+=("$f (no package owns it)")
  elif ! depends_on "$package"; then
    missing+=("$f ($package)")
  fi
done
check "Depends covers every library and plugin the app loads${missing:+: missing ${missing[*]}}" \
  test ${#missing[@]} -eq 0
# apt resolves the Depends against this machine's packages (simulated: nothing is installed).
apt_can_install() { apt-get install --simulate -qq "$deb" >/dev/null; }
check "apt can install the package here" apt_can_install

# The exact file list: the app and its data, nothing of the tests, benchmarks or build tools.
expected=(./usr/bin/abholscout
          "./usr/share/applications/$id.desktop"
          "./usr/share/metainfo/$id.metainfo.xml"
          "./usr/share/icons/hicolor/scalable/apps/$id.svg"
          ./usr/lib/systemd/user/abholscout-watch.service)
for size in 16 22 24 32 48 64 128 256 512; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
[ -f "$top/data/DuoProduct.png" ] && expected+=(./usr/share/abholscout/DuoProduct.png)
listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
echo "files:"; sed 's/^/  /' <<<"$listed"
check "file list is the app and its data" \
  test "$listed" = "$(printf '%s\n' "${expected[@]}" | sort)"
check "binary is installed executable by root" \
  test "$(dpkg-deb -c "$deb" | awk '$6 == "./usr/bin/abholscout" { print $1, $2 }')" = \
       "-rwxr-xr-x root/root"
check "binary is stripped" grep -q ', stripped' <<<"$(file -L "$exe")"
# The usual hardening: position independent, relocations resolved at start and then read-only,
# the stack protector and the checked libc calls of _FORTIFY_SOURCE.
dynamic=$(readelf -dW "$exe")
program_headers=$(readelf -lW "$exe")
dynamic_symbols=$(readelf --dyn-syms -W "$exe")
grep -E '\(FLAGS(_1)?\)' <<<"$dynamic" | sed 's/^ */  /' || true
check "binary is PIE" grep -qE 'FLAGS_1.*PIE' <<<"$dynamic"
check "binary is linked with BIND_NOW" grep -qE '\(FLAGS\).*BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic"
check "binary has a read-only relocation segment (GNU_RELRO)" grep -q GNU_RELRO <<<"$program_headers"
check "binary uses the stack protector (__stack_chk_fail)" grep -q '__stack_chk_fail' <<<"$dynamic_symbols"
check "binary uses checked libc calls (_FORTIFY_SOURCE: __*_chk)" \
  grep -qE ' __[a-z0-9_]+_chk(@|$)' <<<"$dynamic_symbols"
check "installed tree validates (metadata, desktop entry, icon)" \
  appstreamcli validate-tree --no-net "$root"
check "installed desktop entry is valid" \
  desktop-file-validate "$root/usr/share/applications/$id.desktop"
# The user unit of --watch: runs the installed binary; systemd reads it without a complaint
# (checked with ExecStart pointed at the unpacked binary, in a copy).
unit="$root/usr/lib/systemd/user/abholscout-watch.service"
check "user unit starts /usr/bin/abholscout --watch" \
  grep -qx 'ExecStart=/usr/bin/abholscout --watch' "$unit"
unit_check() {
  local copy="$work/unit/abholscout-watch.service"
  mkdir -p "$work/unit"
  sed "s|^ExecStart=/usr/bin/abholscout|ExecStart=$root/usr/bin/abholscout|" "$unit" >"$copy"
  local said
  said=$(systemd-analyze verify "$copy" 2>&1) && test -z "$said"
}
check "user unit is valid (systemd-analyze verify)" unit_check

# The unpacked app runs.
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
# No session bus: a running Abholscout of the user's would take this start as its second one.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
mkdir -m 700 -p "$HOME" "$XDG_RUNTIME_DIR"
# https, so that the app also looks whether this machine can speak TLS (it can).
export ABHOLSCOUT_SHOP_URL=https://127.0.0.1:9
self_test=$("$exe" --self-test 2>&1) || true
sed 's/^/  /' <<<"$self_test"
check "--self-test prints its PASS line" grep -q '^PASS: ' <<<"$self_test"
# --version prints exactly "abholscout X.Y.Z" with the package's version.
version_out=$(timeout 5 "$exe" --version 2>/dev/null) || true
check "--version is \"abholscout $version\"" test "$version_out" = "abholscout $version"

# The window on a real X server: its class is the desktop entry's StartupWMClass, its title
# the app's name, and it carries our icon.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1400x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
"$exe" >"$work/app.log" 2>&1 &
app_pid=$!
window=
for _ in $(seq 100); do
  window=$(xwininfo -root -tree 2>/dev/null |
           awk '/"Abholscout": \(/ && $0 !~ /\(\)/ { print $1; exit }') || true
  [ -n "$window" ] && break
  sleep 0.1
done
check "the window opens" test -n "$window"
if [ -n "$window" ]; then
  wm_class=$(xprop -id "$window" WM_CLASS | sed 's/.*= //')
  echo "WM_CLASS: $wm_class"
  startup_class=$(sed -n 's/^StartupWMClass=//p' "$root/usr/share/applications/$id.desktop")
  check "WM_CLASS class is the desktop entry's StartupWMClass ($startup_class)" \
    grep -qE ", \"$startup_class\"$" <<<"$wm_class"
  check "window title is Abholscout" \
    grep -qF '"Abholscout"' <<<"$(xprop -id "$window" _NET_WM_NAME)"
  icons=$(xprop -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ')
  echo "_NET_WM_ICON: $icons"
  check "window carries the icon at 16 and 128 px" \
    grep -q 'Icon (16 x 16).*Icon (128 x 128)' <<<"$icons"
fi
kill "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
app_pid=
check "the app found nothing missing for HTTPS" \
  test -z "$(grep '^abholscout: ' "$work/app.log" || true)"
kill "$xvfb_pid" 2>/dev/null || true
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=
unset DISPLAY

# The same app as a Wayland client of a real compositor (weston, headless, drawing in memory):
# it starts, refreshes and saves its cache, and draws its window (client-side decorations).
# The screenshot must show the window's own background over a large part of the screen.
wayland_home="$work/wayland-home"
mkdir -p "$wayland_home"
export XDG_RUNTIME_DIR="$work/wayland-run"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
weston --backend=headless-backend.so --use-pixman --socket=abholscout-check --debug \
  --width=1400 --height=1000 --idle-time=0 >"$work/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/abholscout-check" ] && break; sleep 0.1; done
check "weston runs headless" test -S "$XDG_RUNTIME_DIR/abholscout-check"
export WAYLAND_DISPLAY=abholscout-check
HOME="$wayland_home" QT_QPA_PLATFORM=wayland ABHOLSCOUT_SHOP_URL=http://127.0.0.1:9 \
  "$exe" >"$work/wayland-app.log" 2>&1 &
app_pid=$!
cache="$wayland_home/.local/share/Abholscout/stores-v2.json"
for _ in $(seq 100); do [ -f "$cache" ] && break; sleep 0.1; done
check "under Wayland the app refreshes and saves its cache" test -f "$cache"
sleep 1 # the first frames after the refresh
shot=
if (cd "$work" && timeout 10 weston-screenshooter >/dev/null 2>&1); then
  shot=$(ls "$work"/wayland-screenshot-*.png 2>/dev/null | head -n 1)
fi
check "weston takes a screenshot" test -n "$shot"
if [ -n "$shot" ]; then
  # 0.955, 0.966, 0.982 in sRGB: the window's background; about a third of a 1400x1000 screen.
  share=$(convert "$shot" -fill black +opaque 'srgb(244,246,250)' -fill white \
            -opaque 'srgb(244,246,250)' -format '%[fx:mean]' info:)
  echo "Wayland screenshot: $shot (window background on $share of the screen)"
  check "under Wayland the window is drawn" awk -v s="$share" 'BEGIN { exit !(s > 0.15) }'
  cp "$shot" "$dir/wayland-screenshot.png"
fi
check "the app is still running under Wayland" kill -0 "$app_pid"
check "the app loaded Qt's Wayland plugin" \
  test -z "$(grep -iE 'could not (load|find) the qt platform plugin' "$work/wayland-app.log" || true)"
kill "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
app_pid=
kill "$weston_pid" 2>/dev/null || true
wait "$weston_pid" 2>/dev/null || true
weston_pid=
unset WAYLAND_DISPLAY

echo "check-package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
