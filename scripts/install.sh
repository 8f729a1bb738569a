#!/usr/bin/env bash
# Installs the applications, or the ones named, for the current user:
#     LV2 bundles        ~/.lv2/<Product>.lv2
#     VST3 bundles       ~/.vst3/<Product>.vst3
#     programs           ~/.local/bin/<application>
#     desktop entries    ~/.local/share/applications/example.tindra-audio.<application>.desktop
#     icons              ~/.local/share/icons/hicolor/128x128/apps/example.tindra-audio.<application>.png
# With --prefix DIR, system-wide under DIR instead (DIR/lib/lv2, DIR/lib/vst3, DIR/bin,
# DIR/share/applications, DIR/share/icons/hicolor). --uninstall removes them again.
#
# Usage: scripts/install.sh [application...] [--uninstall] [--prefix DIR]
#                           [--build-dir DIR] [--no-build]
# The applications are built first (scripts/build.sh, into build/ unless --build-dir
# says otherwise); --no-build installs what that folder already holds.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
all_applications=(halvorn siltane brennick vantrel quarnel)

applications=()
uninstall=false
prefix=
build_dir="$root/build"
build=true
while [ $# -gt 0 ]; do
    case "$1" in
        --uninstall) uninstall=true ;;
        --prefix) prefix="${2:?--prefix needs a folder}"; shift ;;
        --build-dir) build_dir="${2:?--build-dir needs a folder}"; shift ;;
        --no-build) build=false ;;
        -h|--help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "unknown option $1 (see --help)" >&2; exit 2 ;;
        *)
            if [[ ! " ${all_applications[*]} " == *" ${1,,} "* ]]; then
                echo "no application named $1; there are: ${all_applications[*]}" >&2
                exit 2
            fi
            applications+=("${1,,}") ;;
    esac
    shift
done
[ ${#applications[@]} -gt 0 ] || applications=("${all_applications[@]}")

if [ -n "$prefix" ]; then
    mkdir -p "$prefix"
    prefix="$(cd "$prefix" && pwd)"
    lv2_dir="$prefix/lib/lv2"
    vst3_dir="$prefix/lib/vst3"
    bin_dir="$prefix/bin"
    share_dir="$prefix/share"
    top="$prefix"
else
    lv2_dir="$HOME/.lv2"
    vst3_dir="$HOME/.vst3"
    bin_dir="$HOME/.local/bin"
    share_dir="$HOME/.local/share"
    top="$HOME"
fi
desktop_dir="$share_dir/applications"
icon_dir="$share_dir/icons/hicolor/128x128/apps"

# Every path one application installs, in the layout above.
installed_paths() {
    local application="$1" product="${1^}" id="example.tindra-audio.$1"
    echo "$lv2_dir/$product.lv2"
    echo "$vst3_dir/$product.vst3"
    echo "$bin_dir/$application"
    echo "$desktop_dir/$id.desktop"
    echo "$icon_dir/$id.png"
}

# Removes the folders a path lies in while they are empty, up to the top one.
remove_empty_parents() {
    local folder
    folder="$(dirname "$1")"
    while [ "$folder" != "$top" ] && [ "$folder" != / ] && rmdir "$folder" 2> /dev/null; do
        folder="$(dirname "$folder")"
    done
}

if $uninstall; then
    for application in "${applications[@]}"; do
        while read -r path; do
            if [ -e "$path" ]; then
                rm -rf "$path"
                echo "removed $path"
            fi
            remove_empty_parents "$path"
        done < <(installed_paths "$application")
    done
    exit 0
fi

if $build; then
    targets=()
    for application in "${applications[@]}"; do
        targets+=("${application^}_Standalone" "${application^}_LV2" "${application^}_VST3")
    done
    "$root/scripts/build.sh" "$build_dir" "${targets[@]}"
fi

# CMake's install rules (cmake/SuiteInstall.cmake) lay each application out in a
# staging folder as a system install; from there it goes where it belongs.
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
for application in "${applications[@]}"; do
    cmake --install "$build_dir" --prefix "$stage" --component "${application^}" > /dev/null
    id="example.tindra-audio.$application"

    sources=("lib/lv2/${application^}.lv2" "lib/vst3/${application^}.vst3" "bin/$application"
             "share/applications/$id.desktop" "share/icons/hicolor/128x128/apps/$id.png")
    mapfile -t destinations < <(installed_paths "$application")
    for i in "${!sources[@]}"; do
        destination="${destinations[$i]}"
        mkdir -p "$(dirname "$destination")"
        rm -rf "$destination"
        cp -a "$stage/${sources[$i]}" "$destination"
        echo "installed $destination"
    done

    # The menu starts the program by its full path: ~/.local/bin need not be on PATH.
    sed -i "s|^Exec=.*|Exec=$bin_dir/$application|" "$desktop_dir/$id.desktop"
done
