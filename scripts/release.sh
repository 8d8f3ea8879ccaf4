#!/usr/bin/env bash
# Releases on Linux: a signed archive of the installed tree, and its installation into an
# install root that self-updates switch with one rename.
#
#   scripts/release.sh package --base-url URL [--build DIR] [--out DIR] [--key SECRET_KEY] [--version V]
#       Makes OUT/korimel-desktop-<version>-<platform>.tar.gz and its minisign signature (.minisig,
#       whose trusted comment names the version), and prints the manifest entry for it, whose
#       download is URL/<archive name>: URL is where the archive will be served, and must be
#       https (the updater refuses any other download address).
#       The key defaults to the build's own pair (DIR/updater/korimel.key), which a build made
#       without KORIMEL_UPDATER_PUBLIC_KEY generated; a release build passes the real one.
#
#   scripts/release.sh install ARCHIVE [--root DIR] [--pub PUBLIC_KEY] [--unsigned] [--no-desktop]
#       Checks ARCHIVE's signature (ARCHIVE.minisig) with the public key (--pub, default the
#       build's) and takes the version from its trusted comment; without both it refuses, unless
#       --unsigned is given, which takes the version from the file name. Unpacks ARCHIVE into a
#       folder of its own, ROOT/versions/<version> (<version>~<n> when that name is taken, so the
#       tree `current` names is never touched), switches ROOT/current to it, and installs the
#       desktop entry and icons for this user (XDG_DATA_HOME). ROOT defaults to
#       ~/.local/lib/korimel. The program drops the versions `current` no longer names when it
#       next starts from `current`.
#
# The installed layout (see docs/architecture.md):
#   ROOT/current -> versions/<version>
#   ROOT/versions/<version>/bin/korimel-desktop
#   ROOT/versions/<version>/share/korimel/{executor,legal}/…
#   ROOT/versions/<version>/share/icons/hicolor/<size>/apps/com.korimel.desktop.png
#   ROOT/versions/<version>/share/applications/com.korimel.desktop.desktop
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)

app_id=com.korimel.desktop
icon_sizes=(16 24 32 48 64 128 256 512)

die() { echo "release.sh: $*" >&2; exit 1; }

platform() {
  case "$(uname -m)" in
    x86_64|amd64) echo linux-x86_64 ;;
    aarch64|arm64) echo linux-aarch64 ;;
    *) echo "linux-$(uname -m)" ;;
  esac
}

package_version() { node -p "require('$source_dir/web/package.json').version"; }

# The icon at one size from the program's SVG: gdk-pixbuf renders it (its SVG loader is part of
# the GTK stack the program needs anyway).
render_icon() {
  local size=$1 out=$2
  mkdir -p "$(dirname "$out")"
  gdk-pixbuf-thumbnailer -s "$size" "$source_dir/web/public/korimel.svg" "$out"
}

desktop_entry() {
  local exec_path=$1
  cat <<EOF
[Desktop Entry]
Type=Application
Name=Korimel
GenericName=AI assistant for 3D and VFX
Comment=Korimel Desktop: AI assistant for professional 3D and VFX workflows
Exec="$exec_path" %U
Icon=$app_id
Terminal=false
Categories=Graphics;3DGraphics;
StartupWMClass=$app_id
StartupNotify=true
EOF
}

cmd_package() {
  local build=build out="" key="" version="" base_url=""
  while [ $# -gt 0 ]; do
    case "$1" in
      --base-url) base_url=${2%/}; shift 2 ;;
      --build) build=$2; shift 2 ;;
      --out) out=$2; shift 2 ;;
      --key) key=$2; shift 2 ;;
      --version) version=$2; shift 2 ;;
      *) die "unknown option $1" ;;
    esac
  done
  case "$base_url" in
    https://?*) ;;
    *) die "--base-url must name the https address the archive will be served from (the updater refuses any other)" ;;
  esac
  build=$(cd "$build" && pwd)
  out=${out:-$build/release}
  key=${key:-$build/updater/korimel.key}
  version=${version:-$(package_version)}
  [ -x "$build/bin/korimel-desktop" ] || die "no program in $build/bin (build it first)"
  [ -f "$key" ] || die "no secret key at $key"

  local stage
  stage=$(mktemp -d)
  trap 'rm -rf "$stage"' RETURN
  chmod 755 "$stage"  # the tree's top is the version folder once unpacked
  mkdir -p "$stage/bin" "$stage/share/korimel" "$stage/share/applications"
  cp "$build/bin/korimel-desktop" "$stage/bin/"
  # The resource folder as the build has it: the executor program and the legal texts.
  cp -a "$build/share/korimel/." "$stage/share/korimel/"
  cp "$source_dir/legal/"*.txt "$stage/"
  for size in "${icon_sizes[@]}"; do
    render_icon "$size" "$stage/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  done
  mkdir -p "$stage/share/icons/hicolor/scalable/apps"
  cp "$source_dir/web/public/korimel.svg" "$stage/share/icons/hicolor/scalable/apps/$app_id.svg"
  # The entry inside the tree names the program by its place in the tree; install rewrites it.
  desktop_entry "korimel-desktop" >"$stage/share/applications/$app_id.desktop"

  mkdir -p "$out"
  local name archive
  name="korimel-desktop-$version-$(platform).tar.gz"
  archive="$out/$name"
  tar --sort=name --owner=0 --group=0 --numeric-owner -czf "$archive" -C "$stage" .
  # The trusted comment binds the signature to the version: the updater refuses a signature
  # that names another.
  minisign -S -s "$key" -m "$archive" -x "$archive.minisig" \
    -t "timestamp:$(date +%s) file:$name version:$version" </dev/null >/dev/null
  echo "Release: $archive" >&2
  # The manifest's entry for this platform.
  printf '{"version":"%s","platforms":{"%s":{"url":"%s","signature":"%s"}}}\n' \
    "$version" "$(platform)" "$base_url/$name" "$(base64 -w0 "$archive.minisig")"
}

cmd_install() {
  local archive="" root="$HOME/.local/lib/korimel" pub="" desktop=1 unsigned=0
  while [ $# -gt 0 ]; do
    case "$1" in
      --root) root=$2; shift 2 ;;
      --pub) pub=$2; shift 2 ;;
      --unsigned) unsigned=1; shift ;;
      --no-desktop) desktop=0; shift ;;
      -*) die "unknown option $1" ;;
      *) archive=$1; shift ;;
    esac
  done
  [ -f "$archive" ] || die "no archive given"
  pub=${pub:-build/updater/korimel.pub}
  local version trusted
  if [ "$unsigned" = 1 ]; then
    version=$(basename "$archive" | sed -E 's/^korimel-desktop-(.+)-linux-[^-]+\.tar\.gz$/\1/')
    [ "$version" != "$(basename "$archive")" ] || die "cannot read the version from $archive"
  else
    [ -f "$archive.minisig" ] || die "$archive has no signature ($archive.minisig); --unsigned installs it without one"
    [ -f "$pub" ] || die "no public key at $pub to check the signature with (--pub)"
    # The version is the one the signature vouches for: a file name can be changed by anyone.
    trusted=$(minisign -V -Q -p "$pub" -m "$archive" -x "$archive.minisig") || die "the archive's signature does not verify"
    version=$(tr ' ' '\n' <<<"$trusted" | sed -n 's/^version://p')
  fi
  [[ "$version" =~ ^[0-9A-Za-z][0-9A-Za-z.+-]*$ ]] || die "no version to install as (read \"$version\")"

  mkdir -p "$root/versions"
  root=$(cd "$root" && pwd)
  local incoming="$root/versions/.incoming-$version-$$"
  rm -rf "$incoming"
  mkdir "$incoming"
  tar -xzf "$archive" -C "$incoming" --no-same-owner
  [ -x "$incoming/bin/korimel-desktop" ] || { rm -rf "$incoming"; die "the archive holds no bin/korimel-desktop"; }
  sync -f "$incoming"
  # A folder of its own: the tree `current` names stays whole until the link is switched.
  local name=$version n=1
  while [ -e "$root/versions/$name" ] || [ -L "$root/versions/$name" ]; do
    n=$((n + 1))
    name="$version~$n"
  done
  mv -T "$incoming" "$root/versions/$name"
  # One rename switches versions: a new link beside `current`, moved over it.
  ln -sfn "versions/$name" "$root/.current.new"
  mv -T "$root/.current.new" "$root/current"
  sync -f "$root"

  if [ "$desktop" = 1 ]; then
    local data="${XDG_DATA_HOME:-$HOME/.local/share}"
    mkdir -p "$data/applications"
    cp -r "$root/current/share/icons" "$data/"
    desktop_entry "$root/current/bin/korimel-desktop" >"$data/applications/$app_id.desktop"
    command -v update-desktop-database >/dev/null && update-desktop-database -q "$data/applications" || true
    command -v gtk-update-icon-cache >/dev/null && gtk-update-icon-cache -q -t "$data/icons/hicolor" || true
  fi
  echo "Installed $version: $root/current/bin/korimel-desktop"
}

case "${1:-}" in
  package) shift; cmd_package "$@" ;;
  install) shift; cmd_install "$@" ;;
  *) sed -n '2,28p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
esac
