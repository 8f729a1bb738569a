#!/usr/bin/env bash
# Installs the applications, or the ones named, for the current user:
#     LV2 bundles        ~/.lv2/<Product>.lv2
#     VST3 bundles       ~/.vst3/<Product>.vst3
#     programs           ~/.local/bin/<application>
#     desktop entries    ~/.local/share/applications/example.tindra-audio.<application>.desktop
#     icons              ~/.local/share/icons/hicolor/128x128/apps/example.tindra-audio.<application>.png
#     AppStream data     ~/.local/share/metainfo/example.tindra-audio.<application>.metainfo.xml
#     manual pages       ~/.local/share/man/man1/<application>.1.gz
#     VST3 presets       ~/.vst3/presets/Tindra Audio/<Product>  (LV2 presets are in the bundles)
#     Siltane's sounds   ~/.local/share/tindra-audio/siltane/{sounds,presets}
# With --prefix DIR, system-wide under DIR instead (DIR/lib/lv2, DIR/lib/vst3, DIR/bin,
# DIR/share/applications, DIR/share/icons/hicolor, DIR/share/vst3/presets,
# DIR/share/tindra-audio); /usr is the Debian package's and
# is refused. Every file installed is listed in <share>/tindra-audio/<application>.files;
# --uninstall removes those files (and the folders it made for them once empty) and
# nothing else: never a standard folder, never a file it did not install.
#
# Usage: scripts/install.sh [application...] [--uninstall] [--prefix DIR]
#                           [--build-dir DIR] [--no-build]
# The applications are built first (scripts/build.sh, into build/ unless --build-dir
# says otherwise); --no-build installs what that folder already holds. As root, build
# as yourself first and install with --no-build: root does not build in your folders.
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
        -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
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
    prefix="$(cd "$prefix" && pwd -P)"
    if [ "$prefix" = /usr ]; then
        echo "/usr is the Debian package's place (cpack -G DEB in the build folder); install under /usr/local or another prefix" >&2
        exit 2
    fi
    lv2_dir="$prefix/lib/lv2"
    vst3_dir="$prefix/lib/vst3"
    bin_dir="$prefix/bin"
    share_dir="$prefix/share"
    vst3_preset_dir="$prefix/share/vst3/presets/Tindra Audio"
else
    lv2_dir="$HOME/.lv2"
    vst3_dir="$HOME/.vst3"
    bin_dir="$HOME/.local/bin"
    share_dir="$HOME/.local/share"
    vst3_preset_dir="$HOME/.vst3/presets/Tindra Audio"
fi
desktop_dir="$share_dir/applications"
icon_dir="$share_dir/icons/hicolor/128x128/apps"
record_dir="$share_dir/tindra-audio"

# Every path one application installs, in the layout above.
installed_paths() {
    local application="$1" product="${1^}" id="example.tindra-audio.$1"
    echo "$lv2_dir/$product.lv2"
    echo "$vst3_dir/$product.vst3"
    echo "$bin_dir/$application"
    echo "$desktop_dir/$id.desktop"
    echo "$icon_dir/$id.png"
    echo "$share_dir/metainfo/$id.metainfo.xml"
    echo "$share_dir/man/man1/$application.1.gz"
    if [ "$application" = siltane ]; then
        echo "$share_dir/tindra-audio/siltane"
    else
        echo "$vst3_preset_dir/$product"
    fi
}

record_of() { echo "$record_dir/$1.files"; }

# Removes what the record of an application lists: its files, then the folders it
# made for them (listed after their contents) when nothing else is in them.
remove_recorded() {
    local record path
    record="$(record_of "$1")"
    [ -f "$record" ] || return 0
    while IFS= read -r path; do
        if [ -L "$path" ] || [ -f "$path" ]; then
            rm -f "$path"
        elif [ -d "$path" ]; then
            rmdir "$path" 2> /dev/null || echo "kept $path: it holds files this install did not put there"
        fi
    done < "$record"
    rm -f "$record"
    rmdir "$record_dir" 2> /dev/null || true
    # The company's folder of VST3 presets, shared by the applications, goes with the
    # last of them; the standard ~/.vst3/presets above it stays.
    rmdir "$vst3_preset_dir" 2> /dev/null || true
    echo "removed ${1^}"
}

if $uninstall; then
    for application in "${applications[@]}"; do
        if [ -f "$(record_of "$application")" ]; then
            remove_recorded "$application"
        else
            echo "${application^} is not installed here (no $(record_of "$application"))"
        fi
    done
    exit 0
fi

# The folder the build writes in, and who owns it: root building there would leave
# files its owner cannot remove.
owner_of() { stat -c %U "$1"; }
build_owner="$(owner_of "$(if [ -d "$build_dir" ]; then echo "$build_dir"; else dirname "$build_dir"; fi)")"
if [ "$(id -u)" -eq 0 ] && [ "$build_owner" != root ] && $build; then
    cat >&2 << MESSAGE
As root, this would build in $build_dir, which belongs to $build_owner, and leave files
there that $build_owner cannot remove. Build as $build_owner first:
    $root/scripts/build.sh "$build_dir"
then install as root without building:
    $0 --no-build --build-dir "$build_dir"${prefix:+ --prefix "$prefix"} ${applications[*]}
MESSAGE
    exit 1
fi

if $build; then
    targets=()
    for application in "${applications[@]}"; do
        targets+=("${application^}_Standalone" "${application^}_LV2" "${application^}_VST3")
    done
    "$root/scripts/build.sh" "$build_dir" "${targets[@]}"
fi

# CMake's install rules (cmake/SuiteInstall.cmake) lay each application out in a
# staging folder as a system install. Every application is staged and checked before
# anything installed is replaced, so a missing build product changes nothing.
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
sources_of() {
    local application="$1" id="example.tindra-audio.$1"
    echo "lib/lv2/${application^}.lv2"
    echo "lib/vst3/${application^}.vst3"
    echo "bin/$application"
    echo "share/applications/$id.desktop"
    echo "share/icons/hicolor/128x128/apps/$id.png"
    echo "share/metainfo/$id.metainfo.xml"
    echo "share/man/man1/$application.1.gz"
    if [ "$application" = siltane ]; then
        echo "share/tindra-audio/siltane"
    else
        echo "share/vst3/presets/Tindra Audio/${application^}"
    fi
}
for application in "${applications[@]}"; do
    if ! cmake --install "$build_dir" --prefix "$stage/$application" --component "${application^}" > "$stage/$application.log" 2>&1; then
        cat "$stage/$application.log" >&2
        echo "${application^} is not built in $build_dir: nothing was installed or removed" >&2
        exit 1
    fi
    # Stripped as the Debian package strips them: the build folder keeps the symbols.
    cmake -DCPACK_TEMPORARY_INSTALL_DIRECTORY="$stage/$application" -P "$root/packaging/StripBinaries.cmake"
    while IFS= read -r source; do
        if [ ! -e "$stage/$application/$source" ]; then
            echo "${application^}'s build has no $source: nothing was installed or removed" >&2
            exit 1
        fi
    done < <(sources_of "$application")
done
# cmake --install lists what it installed in the build folder; as root, those lists
# go back to the folder's owner.
if [ "$(id -u)" -eq 0 ] && [ "$build_owner" != root ]; then
    find "$build_dir" -maxdepth 1 -name 'install_manifest*.txt' -user root -exec chown "$build_owner": {} +
fi

for application in "${applications[@]}"; do
    remove_recorded "$application" > /dev/null
    mkdir -p "$record_dir"
    id="example.tindra-audio.$application"
    mapfile -t sources < <(sources_of "$application")
    mapfile -t destinations < <(installed_paths "$application")
    record="$(record_of "$application")"
    : > "$record.new"
    for i in "${!sources[@]}"; do
        destination="${destinations[$i]}"
        mkdir -p "$(dirname "$destination")"
        rm -rf "$destination"
        cp -a "$stage/$application/${sources[$i]}" "$destination"
        # Siltane's presets name their sounds by absolute path: the staged ones name
        # the staging folder, so they are written again for where the sounds are now.
        if [ "$application" = siltane ] && [ -d "$destination/presets" ]; then
            python3 "$root/scripts/art/siltane_presets.py" --install "$destination/sounds" "$destination/presets" \
                "$root/siltane/assets/presets"
        fi
        # Contents before the folders that hold them, for the uninstall.
        find "$destination" -depth >> "$record.new"
        echo "installed $destination"
    done
    mv "$record.new" "$record"

    # The menu starts the program by its full path: ~/.local/bin need not be on PATH.
    sed -i "s|^Exec=.*|Exec=$bin_dir/$application|" "$desktop_dir/$id.desktop"
done
