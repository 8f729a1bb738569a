#!/usr/bin/env bash
# The tests of scripts/install.sh and of the Debian package (ctest -L install).
# Usage: packaging/test-install.sh PerUser|Prefix|Safety|DebianPackage <build-dir> <Product>...
set -euo pipefail

mode="$1"
build_dir="$2"
shift 2
products=("$@")
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# shellcheck source=packaging/checks.sh
source "$(dirname "$(readlink -f "$0")")/checks.sh"

version="$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
uri() { echo "https://tindra-audio.example/plugins/${1,,}"; }
id() { echo "example.tindra-audio.${1,,}"; }
applications=("${products[@],,}")

# The installed binaries of one product under <lv2> <vst3> <bin>: stripped, at most
# 3.5 MB each, and the plug-ins load no library the program alone needs (ALSA).
check_binaries() {
    local lv2="$1" vst3="$2" bin="$3" product="$4" binary size
    for binary in "$lv2/$product.lv2/lib$product.so" "$vst3/$product.vst3/Contents/x86_64-linux/$product.so" \
        "$bin/${product,,}"; do
        size="$(stat -c %s "$binary")"
        check "${binary#"$work"/} is stripped" bash -c '! readelf -S "$1" | grep -q "\.symtab"' _ "$binary"
        check "${binary#"$work"/} is at most 3.5 MB ($size bytes)" test "$size" -le 3500000
    done
    for binary in "$lv2/$product.lv2/lib$product.so" "$vst3/$product.vst3/Contents/x86_64-linux/$product.so"; do
        check "${binary#"$work"/} does not load ALSA" bash -c '! readelf -d "$1" | grep -q "NEEDED.*libasound"' _ "$binary"
    done
}

# The layout under one root: <lv2> <vst3> <bin> <share> <vst3 presets>.
check_layout() {
    local lv2="$1" vst3="$2" bin="$3" share="$4" vst3_presets="$5" product
    for product in "${products[@]}"; do
        check "$product LV2 bundle" test -f "$lv2/$product.lv2/manifest.ttl" -a -f "$lv2/$product.lv2/lib$product.so"
        check "$product VST3 bundle" test -f "$vst3/$product.vst3/Contents/x86_64-linux/$product.so"
        check "$product program" test -x "$bin/${product,,}"
        check_binaries "$lv2" "$vst3" "$bin" "$product"
        check "$product icon" test -s "$share/icons/hicolor/128x128/apps/$(id "$product").png"

        local entry
        entry="$share/applications/$(id "$product").desktop"
        check "$product desktop entry is valid" desktop-file-validate "$entry"
        check "$product desktop entry starts the installed program" grep -qx "Exec=$bin/${product,,}" "$entry"
        check "$product desktop entry names the window class" grep -qx "StartupWMClass=$product" "$entry"
        check "$product desktop entry says what it does" grep -q "^Comment=..........*" "$entry"
        if [ "$product" = Siltane ]; then
            check_siltane_data "$share/tindra-audio/siltane" "$share/tindra-audio/siltane"
        else
            check_factory_presets "$lv2/$product.lv2" "$vst3_presets/Tindra Audio/$product"
        fi

        # Without a display or an audio device, as in a terminal on a server.
        local printed
        printed="$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$bin/${product,,}" --version 2>&1)"
        check "$product --version prints its version ($printed)" test "$printed" = "$product $version"
        check "$product --help prints its usage" \
            bash -c 'env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$1" --help | grep -q "^Usage: $2 "' _ "$bin/${product,,}" "${product,,}"
    done

    local listed
    listed="$(LV2_PATH="$lv2" lv2ls)"
    for product in "${products[@]}"; do
        check "lv2ls lists $product" grep -qx "$(uri "$product")" <<< "$listed"
    done
}

# Siltane's factory sounds and presets in `folder`, the presets naming the sounds in
# `installed` (where `folder` is once the package is installed).
check_siltane_data() {
    local folder="$1" installed="$2"
    check "Siltane's seven factory sounds" test "$(ls "$folder"/sounds/*.flac 2> /dev/null | wc -l)" -eq 7
    check "Siltane's seven factory presets" test "$(ls "$folder"/presets/*.xml 2> /dev/null | wc -l)" -eq 7
    check "Siltane's presets name the installed sounds" \
        grep -aq "path=\"$installed/sounds/choir-aah.flac\"" "$folder/presets/Choir Aah.xml"
}

# An effect's factory presets: listed in its LV2 bundle, and as VST3 preset files.
check_factory_presets() {
    local bundle="$1" folder="$2"
    check "$(basename "$bundle") lists its factory presets" grep -q "pset:Preset" "$bundle/manifest.ttl"
    check "$(basename "$bundle") holds its presets" test -s "$bundle/presets.ttl"
    check "VST3 presets in $folder" test "$(ls "$folder"/*.vstpreset 2> /dev/null | wc -l)" -ge 8
}

# What is left under a folder, which must be no file: folders stay, as the standard
# ones an install may have made must (~/.lv2, ~/.local/bin, ...).
check_empty() {
    local left
    left="$(find "$1" -mindepth 1 ! -type d | head -20)"
    check "uninstalling leaves no file in $1${left:+: $left}" test -z "$left"
}

install_script() { "$root/scripts/install.sh" --no-build --build-dir "$build_dir" "$@" > "$work/install.log"; }

case "$mode" in
    PerUser)
        home="$work/home"
        mkdir -p "$home"
        HOME="$home" install_script "${applications[@]}"
        check_layout "$home/.lv2" "$home/.vst3" "$home/.local/bin" "$home/.local/share" "$home/.vst3/presets"

        # The installed program starts (here without a sound card or JACK server, so
        # with no audio device): it shows its window and quits when interrupted. Its
        # settings go to another HOME. The check bounds its own waits; the time-out
        # around it catches a display server that never comes up.
        mkdir -p "$work/run"
        status=0
        HOME="$work/run" timeout -k 5 90 xvfb-run -a "$root/packaging/check-startup.sh" \
            "$home/.local/bin/${applications[0]}" "${products[0]}" "${products[0]}" > "$work/run.log" 2>&1 || status=$?
        check "${products[0]} starts, shows its window and quits when interrupted (exit $status)" test "$status" -eq 0
        [ "$status" -eq 0 ] || cat "$work/run.log" >&2

        HOME="$home" install_script --uninstall "${applications[@]}"
        check_empty "$home"
        check "uninstalling removes the company's empty VST3 preset folder" test ! -e "$home/.vst3/presets/Tindra Audio"
        ;;

    Prefix)
        prefix="$work/usr/local"
        install_script --prefix "$prefix" "${applications[@]}"
        check_layout "$prefix/lib/lv2" "$prefix/lib/vst3" "$prefix/bin" "$prefix/share" "$prefix/share/vst3/presets"
        install_script --prefix "$prefix" --uninstall "${applications[@]}"
        check_empty "$prefix"
        ;;

    Safety)
        # The Debian package's place is refused. The install is given no build, so
        # that a script which failed to refuse would still stop before writing there.
        status=0
        "$root/scripts/install.sh" --no-build --build-dir "$work/no-build" --prefix /usr "${applications[0]}" \
            > "$work/usr.log" 2>&1 || status=$?
        check "--prefix /usr is refused (exit $status)" test "$status" -eq 2
        check "the refusal says where the package goes" grep -q "Debian package" "$work/usr.log"

        # What the install did not put there stays: the standard folders, another
        # plug-in, the user's own program, and a file the user added to a bundle.
        home="$work/safe-home"
        mkdir -p "$home/.lv2/Other.lv2" "$home/.local/bin"
        echo other > "$home/.lv2/Other.lv2/manifest.ttl"
        echo mine > "$home/.local/bin/mytool"
        HOME="$home" install_script "${applications[@]:0:2}"
        echo notes > "$home/.lv2/${products[0]}.lv2/notes.txt"
        before="$(cd "$home" && find . -type f -print0 | sort -z | xargs -0 sha256sum)"

        # A build folder without the products stops the install before anything
        # installed is replaced.
        status=0
        HOME="$home" "$root/scripts/install.sh" --no-build --build-dir "$work/no-build" "${applications[@]:0:2}" \
            > "$work/missing.log" 2>&1 || status=$?
        check "a missing build stops the install (exit $status)" test "$status" -ne 0
        check "a missing build leaves the installed files as they were" \
            test "$(cd "$home" && find . -type f -print0 | sort -z | xargs -0 sha256sum)" = "$before"

        HOME="$home" install_script --uninstall "${applications[@]:0:2}"
        for folder in .lv2 .vst3 .local/bin .local/share/applications .local/share/icons/hicolor/128x128/apps; do
            check "uninstalling keeps the standard folder ~/$folder" test -d "$home/$folder"
        done
        check "uninstalling keeps another plug-in" test "$(cat "$home/.lv2/Other.lv2/manifest.ttl")" = other
        check "uninstalling keeps the user's own program" test "$(cat "$home/.local/bin/mytool")" = mine
        check "uninstalling keeps a file the user put in a bundle" test -f "$home/.lv2/${products[0]}.lv2/notes.txt"
        left="$(cd "$home" && find . -type f ! -path ./.lv2/Other.lv2/manifest.ttl ! -path ./.local/bin/mytool \
            ! -path "./.lv2/${products[0]}.lv2/notes.txt")"
        check "uninstalling removes every file it installed${left:+: left $left}" test -z "$left"

        # Root does not build in a folder that belongs to someone else.
        if [ "$(command id -u)" -eq 0 ] && command id nobody > /dev/null 2>&1; then
            theirs="$work/theirs"
            mkdir -p "$theirs" && chown nobody "$theirs"
            status=0
            HOME="$home" "$root/scripts/install.sh" --build-dir "$theirs/build" "${applications[0]}" \
                > "$work/root.log" 2>&1 || status=$?
            check "as root, building in another user's folder is refused (exit $status)" test "$status" -eq 1
            check "the refusal says how to build as that user" grep -q "Build as nobody first" "$work/root.log"
            check "the refusal leaves nothing in their folder" test -z "$(ls -A "$theirs")"
        else
            echo "skipped: the root checks (not running as root)"
        fi

        # install-deps.sh with stand-ins for dpkg-query, id, sudo (which drops the
        # environment, as sudo does) and apt-get: a half-installed package is missing,
        # and apt-get runs non-interactive.
        fake="$work/fake-bin"
        mkdir -p "$fake"
        cat > "$fake/dpkg-query" << 'STUB'
#!/bin/sh
for last; do :; done
case "$last" in jackd2) printf 'install reinstreq half-installed' ;; *) printf 'install ok installed' ;; esac
STUB
        printf '#!/bin/sh\necho 1000\n' > "$fake/id"
        printf '#!/bin/sh\nexec env -i PATH="$PATH" APT_LOG="$APT_LOG" "$@"\n' > "$fake/sudo"
        printf '#!/bin/sh\necho "DEBIAN_FRONTEND=$DEBIAN_FRONTEND $*" >> "$APT_LOG"\n' > "$fake/apt-get"
        chmod +x "$fake"/*
        APT_LOG="$work/apt.log" PATH="$fake:$PATH" "$root/scripts/install-deps.sh" > "$work/deps.log" 2>&1
        check "install-deps.sh installs a half-installed package" grep -q "install .*jackd2" "$work/apt.log"
        check "install-deps.sh installs only what is missing" test "$(grep -c "install .*-y" "$work/apt.log")" -eq 1 -a \
            -z "$(grep "install .*-y" "$work/apt.log" | sed 's/.*--no-install-recommends //' | tr ' ' '\n' | grep -vx jackd2)"
        check "apt-get runs with DEBIAN_FRONTEND=noninteractive through sudo" \
            test "$(grep -c '^DEBIAN_FRONTEND=noninteractive ' "$work/apt.log")" -eq 2
        ;;

    DebianPackage)
        (cd "$work" && cpack -G DEB --config "$build_dir/CPackConfig.cmake" > cpack.log) ||
            { cat "$work/cpack.log" >&2; exit 1; }
        deb="$(ls "$work"/*.deb)"
        files="$(dpkg-deb -c "$deb" | sed -E 's/^([^ ]+ +){5}//')"
        for product in "${products[@]}"; do
            for path in "usr/lib/lv2/$product.lv2/manifest.ttl" "usr/lib/lv2/$product.lv2/lib$product.so" \
                "usr/lib/vst3/$product.vst3/Contents/x86_64-linux/$product.so" "usr/bin/${product,,}" \
                "usr/share/applications/$(id "$product").desktop" \
                "usr/share/icons/hicolor/128x128/apps/$(id "$product").png"; do
                check "the package holds /$path" grep -qx "\./$path" <<< "$files"
            done
        done
        dpkg-deb -x "$deb" "$work/root"
        check_siltane_data "$work/root/usr/share/tindra-audio/siltane" /usr/share/tindra-audio/siltane
        for product in "${products[@]}"; do
            check_binaries "$work/root/usr/lib/lv2" "$work/root/usr/lib/vst3" "$work/root/usr/bin" "$product"
            [ "$product" = Siltane ] ||
                check_factory_presets "$work/root/usr/lib/lv2/$product.lv2" \
                    "$work/root/usr/share/vst3/presets/Tindra Audio/$product"
        done
        check "the package holds nothing outside /usr" test -z "$(grep -v '^\./usr/\|^\./$' <<< "$files")"

        check "the package is tindra-audio-suite" test "$(dpkg-deb -f "$deb" Package)" = tindra-audio-suite
        check "the package is for $(dpkg --print-architecture)" \
            test "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)"
        depends="$(dpkg-deb -f "$deb" Depends)"
        echo "Depends: $depends"
        # libc6 and the rest come from dpkg-shlibdeps; the X11 libraries the framework
        # opens at run time, and the font configuration its text needs, are declared
        # by hand.
        for library in libc6 libstdc++6 libasound2 libfreetype6 libjack liblo7 libfftw3-single3 \
            libx11-6 libxext6 libxcursor1 libxinerama1 libxrender1 libxrandr2 fontconfig-config; do
            check "the package depends on $library" grep -q "\b$library" <<< "$depends"
        done
        check "the package is Built-Using the framework's source ($(dpkg-deb -f "$deb" Built-Using))" \
            grep -q "^juce (= " <<< "$(dpkg-deb -f "$deb" Built-Using)"

        doc="$work/root/usr/share/doc/tindra-audio-suite"
        check "the package holds its copyright file" grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" "$doc/copyright"
        zcat "$doc/changelog.gz" > "$work/changelog" 2> /dev/null
        check "the package's changelog is for its version" \
            test "$(dpkg-parsechangelog -l "$work/changelog" -S Version 2> /dev/null)" = "$(dpkg-deb -f "$deb" Version)"
        for product in "${products[@]}"; do
            metainfo="$work/root/usr/share/metainfo/$(id "$product").metainfo.xml"
            check "$product's AppStream data is valid" appstreamcli validate --no-net "$metainfo"
            check "$product has a manual page" test -s "$work/root/usr/share/man/man1/${product,,}.1.gz"
        done

        # Lintian, as Debian checks a package: no error. Its warnings are printed.
        lintian --tag-display-limit 0 "$deb" > "$work/lintian.log" 2> /dev/null || true
        grep '^[WI]:' "$work/lintian.log" || true
        check "lintian finds no error$(grep '^E:' "$work/lintian.log" | head -5 | sed 's/^/; /' | tr -d '\n')" \
            test -z "$(grep '^E:' "$work/lintian.log")"

        # The entries in the package start the program found on PATH.
        for product in "${products[@]}"; do
            entry="$work/root/usr/share/applications/$(id "$product").desktop"
            check "the packaged $product entry is valid" desktop-file-validate "$entry"
            check "the packaged $product entry starts ${product,,}" grep -qx "Exec=${product,,}" "$entry"
        done
        ;;

    *)
        echo "unknown mode $mode" >&2
        exit 2
        ;;
esac

if [ "$failures" -gt 0 ]; then
    echo "$failures checks failed" >&2
    exit 1
fi
